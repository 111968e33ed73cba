// What the seam does alike for both readers: variation selectors kept out
// of the words, and the user's readings held only at the reader's own word
// boundaries, on one core and side by side (MeCab in its kana workers
// always, KAKASI in this process or in its workers).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/kakasi/kakasi_converter.hpp"
#include "app/core/mecab/mecab_reader.hpp"
#include "app/core/readers/readers.hpp"
#include "app/core/text/user_readings.hpp"
#include "app/core/text/utf8.hpp"
#include "app/tests/support/kana_segments.hpp"

namespace tavimo {
namespace {

constexpr std::string_view IVS = "\U000E0100";

struct Read {
  std::string originals;
  std::string readings;
  std::vector<KanaSegment> segments;
};

Read read_with(KanaReaderChoice reader, std::string_view text,
               std::span<const FixedReading> fixed = {}, unsigned cores = 1) {
  KanaReaderSetup setup;
  setup.kana_program = TAVIMO_KANA_PROGRAM;
  setup.dictionary = TAVIMO_MECAB_DICTIONARY;
  Read out;
  const auto kana = make_kana_reader(reader, setup, cores, {});
  EXPECT_TRUE(kana->read(text, fixed, {}, [&](std::vector<KanaSegment> segments) {
    for (KanaSegment& segment : segments) {
      out.originals += segment.original;
      out.readings += segment.reading;
      out.segments.push_back(std::move(segment));
    }
  }));
  return out;
}

std::string joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (const std::string_view part : parts) out += part;
  return out;
}

// 葛󠄀 (葛 with U+E0100) is read as 葛 within its word; the study sheet still
// shows the selector after its character.
TEST(BothReaders, ReadAWordWithAVariationSelectorAsTheWordWithout) {
  const std::string text = joined({"葛", IVS, "城市へ"});
  for (const KanaReaderChoice reader : {KanaReaderChoice::kakasi, KanaReaderChoice::mecab}) {
    SCOPED_TRACE(reader_row(reader).name);
    const Read read = read_with(reader, text);
    EXPECT_EQ(read.originals, text);
    EXPECT_THAT(read.readings, testing::StartsWith("かつらぎし"));
    EXPECT_THAT(read.readings, testing::Not(testing::HasSubstr(std::string(IVS))));
    EXPECT_THAT(read.segments.front().original, testing::StartsWith(joined({"葛", IVS, "城"})));
  }
}

// The user's 月見里 holds where both readers read 小鳥 and 遊, and 山田 in
// 山田様, but not in 富山田園, which both read as 富山 and 田園.
constexpr std::string_view ENTRIES = "月見里\tやまなし\n山田\tさんだ\n";
constexpr std::string_view PARAGRAPH = "月見里さんは富山田園へ。山田様と。\u3000";

TEST(BothReaders, HoldTheUsersReadingsOnlyAtTheirOwnWordBoundaries) {
  const UserReadings user = UserReadings::parse(ENTRIES);
  const std::vector<FixedReading> fixed = user.matches(PARAGRAPH);
  ASSERT_EQ(fixed.size(), 3U);
  for (const KanaReaderChoice reader : {KanaReaderChoice::kakasi, KanaReaderChoice::mecab}) {
    SCOPED_TRACE(reader_row(reader).name);
    const Read read = read_with(reader, PARAGRAPH, fixed);
    EXPECT_EQ(read.originals, PARAGRAPH);
    EXPECT_THAT(read.readings, testing::StartsWith("やまなし"));
    EXPECT_THAT(read.readings, testing::HasSubstr("とやま"));
    EXPECT_THAT(read.readings, testing::HasSubstr("でんえん"));
    EXPECT_THAT(read.readings, testing::HasSubstr("さんださま"));
    EXPECT_THAT(read.readings, testing::Not(testing::HasSubstr("つきみ")));
    // Without them, each reads as it always does.
    EXPECT_THAT(read_with(reader, PARAGRAPH).readings, testing::StartsWith("つきみ"));
  }
}

// A long text, read side by side (in the readers' kana workers), gives what
// it gives on one core, with the user's readings and the selectors where
// they stand.
TEST(BothReaders, ReadSideBySideWhatTheyReadInThisProcess) {
  const std::string text = test::repeated(joined({PARAGRAPH, "葛", IVS, "城市。"}));
  const UserReadings user = UserReadings::parse(ENTRIES);
  const std::vector<FixedReading> fixed = user.matches(text);
  for (const KanaReaderChoice reader : {KanaReaderChoice::kakasi, KanaReaderChoice::mecab}) {
    SCOPED_TRACE(reader_row(reader).name);
    const Read here = read_with(reader, text, fixed);
    const Read beside = read_with(reader, text, fixed, 2);
    EXPECT_EQ(beside.originals, text);
    EXPECT_EQ(beside.readings, here.readings);
    EXPECT_THAT(beside.readings, testing::HasSubstr("やまなし"));
    EXPECT_THAT(beside.readings, testing::Not(testing::HasSubstr("つきみ")));
  }
}

// MeCab in its kana workers reads a long text, with the user's readings,
// the author's, selectors and kanji its dictionary leaves to KAKASI, as the
// same reader read it on threads of this process: all its converter needs
// crosses the workers' pipes, the extra analysis for the user's readings
// happens there, and the seam's work stays here.
TEST(BothReaders, MecabReadsInItsWorkersWhatItReadOnThreadsHere) {
  const std::string text = test::repeated(joined({PARAGRAPH, "葛", IVS, "城市の嗤い。東京へ。"}));
  const UserReadings user = UserReadings::parse(ENTRIES);
  std::vector<FixedReading> fixed = user.matches(text);
  // An author's reading of each 東京 (ruby), which the user's never split.
  for (std::size_t at = text.find("東京"); at != std::string::npos; at = text.find("東京", at + 1))
    fixed.push_back({count_code_points(std::string_view(text).substr(0, at)), 2, "トーキョー"});
  std::sort(fixed.begin(), fixed.end(),
            [](const FixedReading& a, const FixedReading& b) { return a.start < b.start; });
  const auto here =
      make_stretch_reader("mecab",
                          mecab_reader_parts(shared_mecab_dictionary(TAVIMO_MECAB_DICTIONARY),
                                             MECAB_STRETCH, [] { return make_kakasi_converter(); }),
                          {}, 2, {});
  std::string expected;
  EXPECT_TRUE(here->read(text, fixed, {}, [&](std::vector<KanaSegment> segments) {
    expected += test::shown(segments);
  }));
  ASSERT_THAT(expected, testing::HasSubstr("とーきょー"));
  ASSERT_THAT(expected, testing::HasSubstr("やまなし"));
  for (const unsigned cores : {1U, 2U}) {
    std::string shown;
    for (const KanaSegment& segment :
         read_with(KanaReaderChoice::mecab, text, fixed, cores).segments)
      shown += test::shown({segment});
    EXPECT_TRUE(shown == expected) << cores << " cores";
  }
}

}  // namespace
}  // namespace tavimo
