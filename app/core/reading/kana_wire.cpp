/*
 * Turns stretches and segment lists into framed bytes and back, for the two ends of a worker's
 * connection. Each encoder has to write its fields in the very order the matching decoder reads
 * them: strings carry their own length, a flag byte says what follows it, and a stretch's text
 * comes last without a length, because it takes whatever is left. The decoders throw on flag bits
 * they do not know, so both ends must learn a new bit together.
 */
#include "app/core/reading/kana_wire.hpp"

#include <stdexcept>
#include <string>

namespace tavimo::kana_wire {
namespace {

constexpr unsigned char PAIRED = 1;
constexpr unsigned char HAS_ACCENT = 2;
constexpr unsigned char WHOLE_WORDS = 1;
// A fixed reading's start, length, reading's length and flags.
constexpr std::size_t FIXED_FIELDS = 13;

void append_string(std::string& out, std::string_view text) {
  frames::append_u32(out, text.size());
  out += text;
}

}  // namespace

std::string encode_text(std::string_view text, std::span<const FixedReading> fixed) {
  std::string payload;
  // The 4 is the count's own length. Five bytes of text with one fixed reading of 6 bytes make 4 +
  // 5 + 13 + 6 = 28.
  std::size_t size = 4 + text.size();
  for (const FixedReading& reading : fixed) size += FIXED_FIELDS + reading.reading.size();
  payload.reserve(size);
  frames::append_u32(payload, fixed.size());
  for (const FixedReading& reading : fixed) {
    frames::append_u32(payload, reading.start);
    frames::append_u32(payload, reading.length);
    append_string(payload, reading.reading);
    payload += static_cast<char>(reading.whole_words ? WHOLE_WORDS : 0);
  }
  payload += text;
  return frames::frame(TEXT, payload);
}

StretchText decode_text(std::string_view payload) {
  frames::PayloadReader in(payload, "a stretch is cut short");
  StretchText stretch;
  const std::uint32_t count = in.u32();
  // Each takes FIXED_FIELDS bytes at least: a count beyond that is garbage,
  // and is refused before anything is set aside for it.
  if (count > payload.size() / FIXED_FIELDS) throw std::runtime_error("a stretch is cut short");
  stretch.fixed.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    FixedReading reading;
    reading.start = in.u32();
    reading.length = in.u32();
    reading.reading = std::string(in.string());
    const unsigned char flags = in.byte();
    if ((flags & ~WHOLE_WORDS) != 0)
      throw std::runtime_error("a fixed reading has a flag this program does not know");
    reading.whole_words = (flags & WHOLE_WORDS) != 0;
    stretch.fixed.push_back(std::move(reading));
  }
  // `text` is a view, not a copy, so the payload's bytes have to outlive the StretchText.
  stretch.text = in.rest();
  return stretch;
}

std::string encode_segments(const std::vector<KanaSegment>& segments) {
  std::size_t size = 0;
  for (const KanaSegment& segment : segments) {
    // The 9 is two 4-byte lengths and the flag byte. The header goes out before the segments, so
    // this sum must match what the loop below appends: 私 read わたし, without an accent, takes 3 + 9
    // + 9 = 21 bytes.
    size += segment.original.size() + segment.reading.size() + 9;
    if (!segment.accent.empty()) size += 4 + segment.accent.size();
  }
  std::string out = header(SEGMENTS, size);
  out.reserve(HEADER_SIZE + size);
  for (const KanaSegment& segment : segments) {
    append_string(out, segment.original);
    append_string(out, segment.reading);
    // An empty accent is left out and its bit stays clear, and the decoder then leaves the field
    // empty, so "not known" survives the trip. A paired segment has flags 3 with an accent, 1
    // without.
    const bool accent = !segment.accent.empty();
    out += static_cast<char>((segment.paired ? PAIRED : 0) | (accent ? HAS_ACCENT : 0));
    if (accent) append_string(out, segment.accent);
  }
  return out;
}

std::vector<KanaSegment> decode_segments(std::string_view payload) {
  std::vector<KanaSegment> segments;
  // Counted first, so that a stretch's thousands of segments are not moved
  // from one growing vector to the next. What the count stops at, the
  // decoding below refuses.
  std::size_t count = 0;
  for (frames::PayloadReader ahead(payload, "a segment is cut short"); !ahead.done(); ++count) {
    (void)ahead.string();
    (void)ahead.string();
    if (ahead.done()) break;
    const unsigned char flags = ahead.byte();
    if ((flags & ~(PAIRED | HAS_ACCENT)) != 0) break;
    if ((flags & HAS_ACCENT) != 0) (void)ahead.string();
  }
  segments.reserve(count);
  frames::PayloadReader in(payload, "a segment is cut short");
  while (!in.done()) {
    KanaSegment segment;
    segment.original = std::string(in.string());
    segment.reading = std::string(in.string());
    // A payload may end between segments but not inside one; ending right after the reading gets a
    // message of its own.
    if (in.done()) throw std::runtime_error("a segment has no flags");
    const unsigned char flags = in.byte();
    if ((flags & ~(PAIRED | HAS_ACCENT)) != 0)
      throw std::runtime_error("a segment has a flag this program does not know");
    segment.paired = (flags & PAIRED) != 0;
    if ((flags & HAS_ACCENT) != 0) segment.accent = std::string(in.string());
    segments.push_back(std::move(segment));
  }
  return segments;
}

}  // namespace tavimo::kana_wire
