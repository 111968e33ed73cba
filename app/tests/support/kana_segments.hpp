#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/kakasi/kana_converter.hpp"

namespace tavimo::test {

// `paragraph` over and over, a few hundred KB: many stretches for a reader.
inline std::string repeated(std::string_view paragraph, std::size_t bytes = 300 * 1024) {
  std::string text;
  while (text.size() < bytes) text += paragraph;
  return text;
}

// Segments in one line that a failed comparison shows whole:
// "今日[きょう]|、[、]?|" (a "?" marks a segment that is not paired).
inline std::string shown(const std::vector<KanaSegment>& segments) {
  std::string out;
  for (const KanaSegment& segment : segments)
    out += segment.original + "[" + segment.reading + (segment.paired ? "]" : "]?") + "|";
  return out;
}

}  // namespace tavimo::test
