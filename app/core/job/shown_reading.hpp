#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/reading/kana_segment.hpp"

// What the documents made from the segments show of a segment's reading: its
// Hangul as hangul.docx says it, and its pitch accent where the reader knows
// it, marked with ꜜ after the mora where the pitch falls (and, in Hangul,
// after the syllable that holds that mora).
namespace tavimo {

// The mark after a mora where the pitch falls.
inline constexpr std::string_view DOWNSTEP = "\uA71C";

// The Hangul that hangul.docx shows for one segment's reading, as it stands
// over the segment: the same clean-up and table, so a segment that ends in
// the particle は or へ carries 와 or 에, without the pause that follows.
//   study_hangul("わたし") == "와타시"
//   study_hangul("は") == "와"
[[nodiscard]] std::string study_hangul(std::string_view reading);

// The segment's accent (KanaSegment::accent) when it is one of its reading:
// without its marks and spaces it is the reading, and each mark stands right
// after a mora. Empty otherwise: the reader knows none, or gave one that does
// not fit, which is its bug and no reason to show a wrong mark.
//   known_accent({"箸を", "はしを", true, " はꜜしを"}) == " はꜜしを"
//   known_accent({"箸を", "はしを", true, " はꜜしが"}) == ""
[[nodiscard]] std::string_view known_accent(const KanaSegment& segment);

// `accent`, a known accent, without the spaces before its phrases: the
// reading with its marks, as a ruby shows it over its word.
//   unspaced(" はꜜしを") == "はꜜしを"
[[nodiscard]] std::string unspaced(std::string_view accent);

// study_hangul of the reading of `accent`, a known accent, with ꜜ after each
// syllable that holds a mora where the pitch falls (a syllable that holds っ
// or ん holds the mora before it too), and one space before the syllable that
// begins each phrase but the first's at its start, which the caller places.
//   marked_hangul(" はꜜしを") == "하ꜜ시오"
//   marked_hangul("ほꜜんは") == "혼ꜜ와"
[[nodiscard]] std::string marked_hangul(std::string_view accent);

// The Hangul of the readings seen last, each computed once: the same few
// hundred readings make up most of a text. One slot for each hash, so a
// lookup costs one probe, where a map's chain of nodes costs a cache miss
// each.
class HangulCache {
 public:
  HangulCache();

  // study_hangul(reading) with `accent` empty, else marked_hangul(accent).
  // Valid until the next call.
  [[nodiscard]] const std::string& hangul(std::string_view reading, std::string_view accent);

 private:
  struct Slot {
    std::string key;
    std::string hangul;
    bool marked = false;
    bool used = false;
  };
  std::vector<Slot> slots_;
};

}  // namespace tavimo
