#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/process/frames.hpp"
#include "app/core/reading/kana_segment.hpp"
#include "app/core/text/fixed_reading.hpp"

// What the kana worker (tavimo-kana, started with the name of the reader
// whose converter it runs) and the pool that runs it say to each other over
// the worker's stdin and stdout, in frames (app/core/process/frames.hpp).
//   to the worker:   'T' and a stretch: the count of its fixed readings, each
//                    as its start and length (code points of the stretch),
//                    its reading (a string) and one byte of flags, of which
//                    bit 0 is `whole_words`; then the stretch's UTF-8 text
//   from the worker: 'S' and the stretch's segments, or 'E' and the message
//                    of the error the converter threw for it; one reply per
//                    stretch, in the order they came. A worker whose
//                    converter cannot be made says 'U' and why, and ends.
// Counts, starts and lengths are 4-byte lengths; a string is its length and
// its bytes. A segments payload holds, for each segment, the original and
// the reading (strings) and one byte of flags: bit 0 is `paired`, bit 1 says
// the accent follows (a string). A field that segments or fixed readings gain
// later gets a bit of its own, set when the field is there and its bytes
// follow the flags; a flag byte with a bit its reader does not know is
// refused as garbled.
namespace tavimo::kana_wire {

inline constexpr char TEXT = 'T';
inline constexpr char SEGMENTS = 'S';
inline constexpr char FAILURE = 'E';
inline constexpr char UNAVAILABLE = 'U';
inline constexpr std::size_t HEADER_SIZE = frames::HEADER_SIZE;

// The most a stretch's text may hold: the reader's cut rule keeps every
// stretch far below it.
inline constexpr std::size_t MOST_TEXT = std::size_t{1} << 20;
// The most an answer may hold: a stretch's segments and readings, with their
// lengths, take several times its bytes, never this many.
inline constexpr std::size_t MOST_ANSWER = std::size_t{32} << 20;
// The most a stretch's frame may hold, its fixed readings with it: as much
// as an answer, which holds those readings again, so that a longer length
// can only be garbage, and is refused before anything is set aside for it.
// (A stretch may hold a fixed reading at nearly every character, the user's
// entry of one kana, say, and each reading may be long.)
inline constexpr std::size_t MOST_STRETCH = MOST_ANSWER;

using frames::Frame;
using frames::FrameTooLong;
using frames::header;
using frames::payload_size;
using frames::take_frame;

// A stretch to read, as the worker takes it.
struct StretchText {
  std::string_view text;
  std::vector<FixedReading> fixed;
};

// The whole 'T' frame of a stretch, every field of its fixed readings.
[[nodiscard]] std::string encode_text(std::string_view text, std::span<const FixedReading> fixed);
// Throws std::runtime_error when the payload is no stretch.
[[nodiscard]] StretchText decode_text(std::string_view payload);

// The whole 'S' frame of a stretch's segments.
[[nodiscard]] std::string encode_segments(const std::vector<KanaSegment>& segments);
// Throws std::runtime_error when the payload is not a list of segments.
[[nodiscard]] std::vector<KanaSegment> decode_segments(std::string_view payload);

}  // namespace tavimo::kana_wire
