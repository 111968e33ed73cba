#include "app/core/reading/kana_wire.hpp"

#include <limits>
#include <stdexcept>
#include <string>

namespace tavimo::kana_wire {
namespace {

void append_length(std::string& out, std::size_t length) {
  if (length > std::numeric_limits<std::uint32_t>::max())
    throw std::length_error("a kana worker message cannot hold more than 4 GB");
  const char bytes[4] = {static_cast<char>(length & 0xFF), static_cast<char>((length >> 8) & 0xFF),
                         static_cast<char>((length >> 16) & 0xFF),
                         static_cast<char>((length >> 24) & 0xFF)};
  out.append(bytes, sizeof bytes);
}

std::uint32_t read_length(std::string_view bytes, std::size_t at) {
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i)
    length |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return length;
}

// The string at `at`, moving `at` past it.
std::string_view read_string(std::string_view payload, std::size_t& at) {
  if (payload.size() - at < 4) throw std::runtime_error("a segment is cut short");
  const std::uint32_t length = read_length(payload, at);
  at += 4;
  if (payload.size() - at < length) throw std::runtime_error("a segment is cut short");
  const std::string_view text = payload.substr(at, length);
  at += length;
  return text;
}

}  // namespace

std::string header(char kind, std::size_t payload_size) {
  std::string out(1, kind);
  append_length(out, payload_size);
  return out;
}

std::size_t payload_size(std::string_view header) { return read_length(header, 1); }

std::string encode_segments(const std::vector<KanaSegment>& segments) {
  std::size_t size = 0;
  for (const KanaSegment& segment : segments)
    size += segment.original.size() + segment.reading.size() + 9;
  std::string out = header(SEGMENTS, size);
  out.reserve(HEADER_SIZE + size);
  for (const KanaSegment& segment : segments) {
    append_length(out, segment.original.size());
    out += segment.original;
    append_length(out, segment.reading.size());
    out += segment.reading;
    out += segment.paired ? '\1' : '\0';
  }
  return out;
}

std::optional<Frame> take_frame(std::string_view bytes, std::size_t& used, std::size_t most) {
  if (bytes.size() < HEADER_SIZE) return std::nullopt;
  const std::uint32_t length = read_length(bytes, 1);
  if (length > most)
    throw FrameTooLong("a frame of " + std::to_string(length) + " bytes, more than " +
                       std::to_string(most));
  if (bytes.size() - HEADER_SIZE < length) return std::nullopt;
  used = HEADER_SIZE + length;
  return Frame{bytes[0], bytes.substr(HEADER_SIZE, length)};
}

std::vector<KanaSegment> decode_segments(std::string_view payload) {
  std::vector<KanaSegment> segments;
  // Counted first, so that a stretch's thousands of segments are not moved
  // from one growing vector to the next.
  std::size_t count = 0;
  for (std::size_t at = 0; at < payload.size(); ++count) {
    (void)read_string(payload, at);
    (void)read_string(payload, at);
    ++at;
  }
  segments.reserve(count);
  for (std::size_t at = 0; at < payload.size();) {
    KanaSegment segment;
    segment.original = std::string(read_string(payload, at));
    segment.reading = std::string(read_string(payload, at));
    if (at >= payload.size() || static_cast<unsigned char>(payload[at]) > 1)
      throw std::runtime_error("a segment has no pairing flag");
    segment.paired = payload[at++] == '\1';
    segments.push_back(std::move(segment));
  }
  return segments;
}

}  // namespace tavimo::kana_wire
