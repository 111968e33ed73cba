#pragma once

#include <cstddef>
#include <span>

// Raw deflate data (RFC 1951) made of streams compressed one by one and
// joined into one. A compressor of whole buffers ends every stream it makes
// with a final block and pads its last bits out to a byte, so two of its
// streams cannot simply follow one another: a reader stops at the first final
// block. The Word layer's own, for DeflatedPart.
namespace tavimo::docx {

// The room leave_open needs after a stream.
inline constexpr std::size_t LEAVE_OPEN_ROOM = 8;

// Turns the `size` bytes at the start of `buffer`, one whole raw deflate
// stream and nothing after it, into the start of a longer one: its final
// block is marked as not final, and an empty stored block after it (as
// zlib's Z_SYNC_FLUSH writes) takes the stream to a byte boundary, so that
// the bytes of another stream may follow. A reader of the joined bytes finds
// all the data of both, as one stream. Returns the stream's new size, at most
// 5 bytes more; `buffer` must hold LEAVE_OPEN_ROOM bytes after the stream,
// which it may write.
//
// Finding the final block means reading the stream's blocks through, symbol
// by symbol, without writing out what they hold. Throws DocxError when the
// bytes are not one whole deflate stream, std::invalid_argument when the
// room is missing.
//   deflate("ab") left open, then deflate("cd") == one stream of "abcd"
[[nodiscard]] std::size_t leave_open(std::span<unsigned char> buffer, std::size_t size);

}  // namespace tavimo::docx
