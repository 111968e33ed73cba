#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/reading/kana_converter.hpp"
#include "app/core/reading/kana_segment.hpp"
#include "app/core/text/fixed_reading.hpp"
#include "app/core/text/utf8.hpp"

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

// The non-empty readings of the segments of `text`, in order: what the
// job's listing takes of them, one a line.
inline std::vector<std::string> readings_of(KanaConverter& converter, std::string_view text) {
  std::vector<std::string> out;
  for (KanaSegment& segment : converter.segments(text))
    if (!segment.reading.empty()) out.push_back(std::move(segment.reading));
  return out;
}

// What an accent leaves once its spaces and falls (ꜜ) are gone: the reading
// it marks.
inline std::string unmarked(std::string_view accent) {
  constexpr std::string_view FALL = "ꜜ";
  std::string out;
  for (std::size_t at = 0; at < accent.size();) {
    if (accent.substr(at).starts_with(FALL)) {
      at += FALL.size();
    } else if (accent[at] == ' ') {
      ++at;
    } else {
      out += accent[at++];
    }
  }
  return out;
}

// A stand-in converter that gives only readings, as one that cannot tell
// which characters a reading belongs to: its segments are unpaired, and the
// whole text stands on the first of them. It takes no fixed readings.
class UnpairedConverter : public KanaConverter {
 protected:
  [[nodiscard]] virtual std::vector<std::string> readings(std::string_view text) = 0;

 private:
  std::vector<KanaSegment> convert(std::string_view text,
                                   std::span<const FixedReading> /*fixed*/) final {
    std::vector<KanaSegment> out;
    for (std::string& reading : readings(text)) out.push_back({"", std::move(reading), false});
    if (text.empty()) return out;
    if (out.empty()) out.push_back({"", "", false});
    out.front().original = std::string(text);
    return out;
  }
};

// A stand-in converter for a reader that knows the pitch accent: it knows
// `words`, each with its reading and accent, and makes each of them that the
// text holds a segment of its own (the longest where two begin at one
// place); what stands between them is one segment that reads as itself,
// without an accent. It takes no fixed readings.
class WordListConverter final : public KanaConverter {
 public:
  explicit WordListConverter(std::vector<KanaSegment> words) : words_(std::move(words)) {}

 private:
  std::vector<KanaSegment> convert(std::string_view text,
                                   std::span<const FixedReading> /*fixed*/) override {
    std::vector<KanaSegment> out;
    std::string between;
    const auto end_between = [&] {
      if (between.empty()) return;
      out.push_back({between, between});
      between.clear();
    };
    for (std::size_t at = 0; at < text.size();) {
      const KanaSegment* word = nullptr;
      for (const KanaSegment& known : words_)
        if (text.substr(at).starts_with(known.original) &&
            (word == nullptr || known.original.size() > word->original.size()))
          word = &known;
      if (word != nullptr && !word->original.empty()) {
        end_between();
        out.push_back(*word);
        at += word->original.size();
      } else {
        between += text[at++];
        // Whole characters only.
        while (at < text.size() && is_continuation_byte(static_cast<unsigned char>(text[at])))
          between += text[at++];
      }
    }
    end_between();
    return out;
  }

  std::vector<KanaSegment> words_;
};

}  // namespace tavimo::test
