#pragma once

#include <zlib.h>

#include <optional>
#include <string>
#include <string_view>

namespace tavimo::test {

// The content of a raw deflate stream (no zlib or gzip wrapper) as zlib
// reads it, the independent reader of the program's own deflate streams;
// none when the stream is broken, cut short, or followed by more bytes.
inline std::optional<std::string> raw_inflated(std::string_view stream) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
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
  if (!whole) return std::nullopt;
  return out;
}

}  // namespace tavimo::test
