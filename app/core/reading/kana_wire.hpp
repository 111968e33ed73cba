#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/reading/kana_segment.hpp"

// What the kana worker (tavimo-kana, started with the name of the reader
// whose converter it runs) and the pool that runs it say to each other over
// the worker's stdin and stdout. Every message is one frame: a kind byte, the
// payload's length as 4 bytes little-endian, the payload.
//   to the worker:   'T' and a stretch of UTF-8 text
//   from the worker: 'S' and the stretch's segments, or 'E' and the message
//                    of the error the converter threw for it; one reply per
//                    stretch, in the order they came
// A segments payload holds, for each segment, the original and the reading
// (each as a 4-byte length and the bytes) and one byte of flags, of which
// bit 0 is `paired`. A field that segments gain later gets a bit of its own,
// set when the field is there and its bytes follow the flags; a flag byte
// with a bit its reader does not know is refused as garbled.
namespace tavimo::kana_wire {

inline constexpr char TEXT = 'T';
inline constexpr char SEGMENTS = 'S';
inline constexpr char FAILURE = 'E';
inline constexpr std::size_t HEADER_SIZE = 5;

// The most a stretch may hold: the reader's cut rule keeps every stretch far
// below it, so that a longer length can only be garbage, and is refused
// before anything is set aside for it.
inline constexpr std::size_t MOST_TEXT = std::size_t{1} << 20;
// The most an answer may hold: a stretch's segments and readings, with their
// lengths, take several times its bytes, never this many.
inline constexpr std::size_t MOST_ANSWER = std::size_t{32} << 20;

// A frame announces a payload longer than its side takes.
struct FrameTooLong : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The frame's header: its kind and its payload's length.
[[nodiscard]] std::string header(char kind, std::size_t payload_size);

// The payload length a whole header (HEADER_SIZE bytes) gives.
[[nodiscard]] std::size_t payload_size(std::string_view header);

[[nodiscard]] std::string encode_segments(const std::vector<KanaSegment>& segments);

struct Frame {
  char kind = 0;
  std::string_view payload;
};

// The frame at the start of `bytes`, when all of it is there; `used` is then
// set to its whole size. Throws FrameTooLong as soon as the header announces
// more than `most` bytes.
[[nodiscard]] std::optional<Frame> take_frame(std::string_view bytes, std::size_t& used,
                                              std::size_t most);

// Throws std::runtime_error when the payload is not a list of segments.
[[nodiscard]] std::vector<KanaSegment> decode_segments(std::string_view payload);

}  // namespace tavimo::kana_wire
