// The Word layer on arbitrary package bytes, with its inflation cap and depth
// limit as they are. The reader takes a path, so the bytes go to a file first.
//
// Checked: opening either works or is a DocxError; a document that opened
// takes its own paragraph texts back, saves, and opens again with the same
// texts (less the characters XML cannot hold, with tabs and line ends as
// they are read back).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/docx.hpp"
#include "app/core/text_file.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

using tavimo::fuzz::fail;
using tavimo::fuzz::require;

// A paragraph text as the document gives it back after set_paragraph_text:
// CR LF and a lone CR read back as "\n", other control characters and
// U+FFFE/U+FFFF are left out.
std::string as_read_back(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += '\n';
    } else if (b == '\t' || b == '\n') {
      out += static_cast<char>(b);
    } else if (b < 0x20) {
      // left out
    } else if (b == 0xEF && i + 2 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) == 0xBF &&
               (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
      i += 2;
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path input = tavimo::fuzz::scratch_dir() / "input.docx";
  const std::filesystem::path saved = tavimo::fuzz::scratch_dir() / "saved.docx";
  tavimo::write_file(input, tavimo::fuzz::as_text(data, size));

  try {
    std::optional<tavimo::docx::Document> document;
    try {
      document.emplace(tavimo::docx::Document::open(input));
    } catch (const tavimo::docx::DocxError&) {
      return 0;  // not a document we read, and it says so
    }
    const std::vector<std::string> texts = document->paragraphs();
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      require(tavimo::fuzz::reference_valid(texts[i]), "a paragraph is not valid UTF-8", texts[i]);
      document->set_paragraph_text(i, texts[i]);
      expected.push_back(as_read_back(texts[i]));
    }
    require(document->paragraphs() == expected, "set_paragraph_text does not give its text back");
    try {
      document->save(saved);
    } catch (const tavimo::docx::DocxError&) {
      // A package whose other parts cannot be written again (a name twice,
      // say) is refused, not half written.
      return 0;
    }
    std::optional<tavimo::docx::Document> again;
    try {
      again.emplace(tavimo::docx::Document::open(saved));
    } catch (const tavimo::docx::DocxError& e) {
      fail("a document we saved does not open again", e.what());
    }
    require(again->paragraphs() == expected, "a saved document reads back differently");
  } catch (const std::exception& e) {
    fail("the Word layer failed with something other than DocxError", e.what());
  }
  return 0;
}
