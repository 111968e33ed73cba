// The study sheets' own deflate on arbitrary bytes, cut into pieces as the
// writer hands them over: the first byte of the input picks the piece size.
//
// Checked: zlib inflates the stream to exactly the input, ends where the
// stream ends, and finds nothing after it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/docx/markup_deflate.hpp"
#include "app/tests/support/raw_inflate.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // 1 to 256 bytes a piece, or the whole input at once.
  const std::size_t piece = data[0] == 0 ? size : std::size_t{data[0]};
  const std::string_view content = tavimo::fuzz::as_text(data + 1, size - 1);
  tavimo::docx::MarkupDeflater deflater;
  std::string stream;
  for (std::size_t at = 0; at < content.size(); at += piece)
    deflater.add(content.substr(at, piece), stream);
  deflater.finish(stream);
  const std::optional<std::string> inflated = tavimo::test::raw_inflated(stream);
  tavimo::fuzz::require(inflated.has_value(), "zlib does not read the stream as one whole stream");
  tavimo::fuzz::require(*inflated == content, "the stream does not inflate to its content");
  return 0;
}
