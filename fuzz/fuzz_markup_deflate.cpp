// The study sheets' own deflate on arbitrary bytes, cut into pieces as the
// writer hands them over: the first byte of the input picks the piece size.
//
// Checked: zlib inflates the stream to exactly the input, ends where the
// stream ends, and finds nothing after it.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/core/docx/markup_deflate.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

using tavimo::fuzz::require;

std::string inflated(const std::string& stream) {
  z_stream z{};
  require(inflateInit2(&z, -MAX_WBITS) == Z_OK, "zlib cannot start");
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  int result = Z_OK;
  while (result == Z_OK) {
    char chunk[1 << 14];
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    result = inflate(&z, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - z.avail_out);
  }
  const bool whole = result == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  require(whole, "zlib does not read the stream as one whole stream");
  return out;
}

}  // namespace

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
  require(inflated(stream) == content, "the stream does not inflate to its content");
  return 0;
}
