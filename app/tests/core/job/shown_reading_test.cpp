#include "app/core/job/shown_reading.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tavimo {
namespace {

// An accent fits its reading, or it is no accent of it: whatever does not fit
// is shown as no accent at all.
TEST(KnownAccent, IsTheAccentOnlyWhereItFitsTheReading) {
  struct Case {
    std::string_view reading, accent;
    bool known;
  };
  const Case cases[] = {
      {"はしを", " はꜜしを", true},
      {"とうきょうへ", " とうきょうへ", true},
      {"とうきょうだいがく", " とうきょう だꜜいがく", true},
      {"きょうは", "きょꜜうは", true},  // after a small kana, which ends its mora
      {"てんき", "てꜜんき", true},      // ん is a mora of its own
      {"こーひー", "こꜜーひー", true},  // and so is ー
      {"はしを", "", false},            // none known
      {"はしを", " はꜜしが", false},    // another reading
      {"はしを", " はꜜし", false},      // a part of it
      {"はしを", "ꜜはしを", false},     // a fall before any mora
      {"きょう", "きꜜょう", false},     // inside a mora
      {"はしを", "はꜜꜜしを", false},    // twice after one mora
      {"、はし", "、ꜜはし", false},     // after a mark, which is no mora
      {"はし", "は\xFFし", false},      // not UTF-8
  };
  for (const Case& c : cases) {
    const KanaSegment segment{"x", std::string(c.reading), true, std::string(c.accent)};
    EXPECT_EQ(known_accent(segment), c.known ? c.accent : "") << c.reading << " " << c.accent;
  }
}

// The Hangul of hangul.docx, with the fall after the syllable that holds its
// mora, also where that syllable holds っ or ん after it, or is a particle's.
TEST(MarkedHangul, MarksTheSyllableThatHoldsTheMora) {
  struct Case {
    std::string_view accent, hangul;
  };
  const Case cases[] = {
      {"はꜜしを", "하ꜜ시오"},
      {" はꜜしを", " 하ꜜ시오"},  // a phrase begins with the segment
      {"ほꜜんは", "혼ꜜ와"},      // ん in the syllable; the particle read 와
      {"てꜜんき", "텐ꜜ키"},
      {"ちょꜜっと", "촛ꜜ토"},  // っ as the final ㅅ
      {"きっꜜて", "킷ꜜ테"},    // the fall after っ itself
      {"きょꜜうは", "쿄ꜜ우와"},
      {"らꜜん", "라ꜜ은"},  // no key for らん: ん stands alone
      {"わたしはꜜ", "와타시와ꜜ"},
      {"はꜜ、", "와ꜜ、"},
      {"こꜜーひー", "코ꜜー히ー"},  // ー comes through, as in hangul.docx
      {"とうきょう だꜜいがく", "토우쿄우 다ꜜ이가쿠"},
      {"「 わꜜたし", "「 와ꜜ타시"},
      {"いった。", "잇타。"},
  };
  for (const Case& c : cases) EXPECT_EQ(marked_hangul(c.accent), c.hangul) << c.accent;
}

TEST(StudyHangul, IsWhatHangulDocxSaysForTheSegment) {
  struct Case {
    std::string_view reading, hangul;
  };
  const Case cases[] = {
      {"わたし", "와타시"}, {"は", "와"},         {"へ", "에"},     {"がくせい", "가쿠세이"},
      {"を", "오"},         {"ちょっと", "촛토"}, {"はな", "하나"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(study_hangul(c.reading), c.hangul) << c.reading;
}

// Whether the clean-up has something to do with a reading or not, the first
// time it is seen and again.
TEST(HangulCache, GivesTheStudyHangulOfEveryReading) {
  const std::vector<std::string> readings{
      "わたし", "は",       "ひとは",     "へ",     "はな", "を",       "ほんを", "です。",
      "、、、", "ちょっと", "まち\u3000", " かな ", "a\nb", "ちょっと", "ひとは", "わたし"};
  HangulCache cache;
  for (const std::string& reading : readings)
    EXPECT_EQ(cache.hangul(reading, ""), study_hangul(reading)) << reading;
}

TEST(HangulCache, GivesWhatItKeepsForEachReadingAndAccent) {
  HangulCache cache;
  EXPECT_EQ(cache.hangul("はしを", ""), "하시오");
  EXPECT_EQ(cache.hangul("はしを", "はꜜしを"), "하ꜜ시오");
  EXPECT_EQ(cache.hangul("はしを", ""), "하시오");
  EXPECT_EQ(unspaced(" とうきょう だꜜいがく"), "とうきょうだꜜいがく");
}

}  // namespace
}  // namespace tavimo
