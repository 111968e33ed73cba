// The text-file layer on arbitrary bytes: writing and reading a file back,
// the UTF-8 test the job makes, and the line ends.
//
// Checked: read_file gives back exactly what write_file wrote; a text file
// holds CR LF for each "\n"; is_valid_utf8 agrees with the plain reference;
// replace_line_ends turns CR LF, CR and LF each into one replacement and
// leaves no line end behind.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/core/text/cleanup_rules.hpp"
#include "app/core/text/text_file.hpp"
#include "app/core/text/utf8.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

using tavimo::fuzz::require;

// The job writes one ideographic space for every line end.
constexpr std::string_view IDEOGRAPHIC_SPACE = "\u3000";
constexpr std::size_t LONGEST_INPUT = 65536;

// The same replacement in three literal passes: CR LF to LF, the CRs left to
// LF, then every LF to `with`.
std::string line_ends_by_passes(std::string_view text, std::string_view with) {
  const std::string lf = tavimo::replace_all(tavimo::replace_all(text, "\r\n", "\n"), "\r", "\n");
  return tavimo::replace_all(lf, "\n", with);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > LONGEST_INPUT) return 0;
  const std::string_view input = tavimo::fuzz::as_text(data, size);
  const std::filesystem::path file = tavimo::fuzz::scratch_dir() / "input.txt";

  tavimo::write_file(file, input);
  const std::string bytes = tavimo::read_file(file);
  require(bytes == input, "read_file does not give back what write_file wrote");

  require(tavimo::is_valid_utf8(bytes) == tavimo::fuzz::reference_valid(bytes),
          "is_valid_utf8 disagrees with the reference");

  for (const std::string_view with :
       {IDEOGRAPHIC_SPACE, std::string_view(), std::string_view("\r\n")}) {
    const std::string replaced = tavimo::replace_line_ends(bytes, with);
    require(replaced == line_ends_by_passes(bytes, with),
            "replace_line_ends differs from plain passes");
  }
  const std::string spaced = tavimo::replace_line_ends(bytes, IDEOGRAPHIC_SPACE);
  require(spaced.find_first_of("\r\n") == std::string::npos, "replace_line_ends left a line end");

  tavimo::write_text_file(file, input);
  require(tavimo::read_file(file) == tavimo::replace_all(input, "\n", "\r\n"),
          "a text file does not hold CR LF for each line end");
  return 0;
}
