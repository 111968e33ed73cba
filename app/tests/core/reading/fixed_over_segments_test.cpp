#include "app/core/reading/fixed_over_segments.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/tests/support/kana_segments.hpp"

namespace tavimo {
namespace {

using test::shown;

// KAKASI's segments of 小鳥遊さんと富山田園へ: its own words, 小鳥遊 in two.
const std::vector<KanaSegment> SEGMENTS = {
    {"小鳥", "ことり"}, {"遊", "ゆう"},       {"さん", "さん"}, {"と", "と"},
    {"富山", "とやま"}, {"田園", "でんえん"}, {"へ", "へ"},
};
constexpr std::string_view TEXT = "小鳥遊さんと富山田園へ";

// `segments` through a FixedOverSegments over `fixed`, handed in handfuls
// of `handful`.
std::string over(std::vector<FixedReading> fixed, std::size_t handful,
                 std::vector<KanaSegment> segments = SEGMENTS) {
  FixedOverSegments splice(TEXT, fixed);
  std::string out;
  for (std::size_t from = 0; from < segments.size(); from += handful) {
    const auto end =
        segments.begin() + static_cast<std::ptrdiff_t>(std::min(segments.size(), from + handful));
    out += shown(splice.pass({segments.begin() + static_cast<std::ptrdiff_t>(from), end}));
  }
  return out + shown(splice.finish());
}

// A fixed reading holds where the segments begin and end with it, over one
// segment or several, and nowhere else: not inside a segment, not across
// the end of one. Whatever the handfuls, the segments come out alike.
TEST(FixedOverSegments, HoldOnlyWhereTheSegmentsBeginAndEndWithThem) {
  struct Case {
    const char* what;
    std::vector<FixedReading> fixed;
    std::string segments;
  };
  const std::string plain = shown(SEGMENTS);
  const Case cases[] = {
      {"over two segments",
       {{0, 3, "たかなし"}},
       "小鳥遊[たかなし]|さん[さん]|と[と]|富山[とやま]|田園[でんえん]|へ[へ]|"},
      {"over one",
       {{6, 2, "とみやま"}},
       "小鳥[ことり]|遊[ゆう]|さん[さん]|と[と]|富山[とみやま]|田園[でんえん]|へ[へ]|"},
      {"inside a longer word", {{7, 2, "やまだ"}}, plain},
      {"beginning inside one", {{1, 2, "x"}}, plain},
      {"ending inside one", {{0, 4, "x"}}, plain},
      {"beginning with one and ending inside the next", {{5, 2, "x"}}, plain},
      {"two, one of them held",
       {{0, 2, "あ"}, {7, 2, "やまだ"}, {10, 1, "え"}},
       "小鳥[あ]|遊[ゆう]|さん[さん]|と[と]|富山[とやま]|田園[でんえん]|へ[え]|"},
      {"its reading without control characters",
       {{5, 1, "\nど\x7f"}},
       "小鳥[ことり]|遊[ゆう]|さん[さん]|と[ど]|富山[とやま]|田園[でんえん]|へ[へ]|"},
      {"a reading of nothing but control characters", {{5, 1, "\t"}}, plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::size_t handful : {1, 2, 7}) EXPECT_EQ(over(c.fixed, handful), c.segments);
  }
}

// Over a segment the converter could not pair nothing is set: where its
// characters stand in the text is not known.
TEST(FixedOverSegments, LeaveSegmentsThatAreNotPairedAsTheyAre) {
  std::vector<KanaSegment> unpaired = SEGMENTS;
  unpaired[1].paired = false;
  std::vector<KanaSegment> nothing_placed = SEGMENTS;
  nothing_placed.insert(nothing_placed.begin() + 1, KanaSegment{"", "", false});
  for (const auto& segments : {unpaired, nothing_placed})
    for (const std::size_t handful : {1, 3})
      EXPECT_EQ(over({{0, 3, "たかなし"}}, handful, segments), shown(segments));
}

TEST(FixedOverSegments, RefuseReadingsThatDoNotFitTheText) {
  struct Case {
    std::vector<FixedReading> fixed;
    const char* message;
  };
  const Case cases[] = {
      {{{0, 0, "あ"}}, "a fixed reading covers no text"},
      {{{0, 2, "あ"}, {1, 2, "い"}}, "fixed readings overlap"},
      {{{10, 2, "あ"}}, "a fixed reading reaches past the end of the text"},
      {{{0, 1, "\xff"}}, "a fixed reading is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT([&] { FixedOverSegments(TEXT, c.fixed); },
                testing::ThrowsMessage<std::invalid_argument>(testing::StrEq(c.message)));
  }
}

}  // namespace
}  // namespace tavimo
