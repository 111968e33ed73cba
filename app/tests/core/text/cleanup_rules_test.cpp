#include "app/core/text/cleanup_rules.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace tavimo {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(CleanupRules, ReplaceAllGoesLeftToRightWithoutOverlapOrRescan) {
  EXPECT_EQ(replace_all("、、、、、", "、、", "、"), "、、、");
  EXPECT_EQ(replace_all("aaa", "a", "aa"), "aaaaaa");
  EXPECT_EQ(replace_all("", "x", "y"), "");
  // Matches at both ends, a text shorter than the pattern, near misses.
  EXPECT_EQ(replace_all("、、", "、、", "、"), "、");
  EXPECT_EQ(replace_all("は\nあは\n", "は\n", "は\u3000\n"), "は\u3000\nあは\u3000\n");
  EXPECT_EQ(replace_all("\n", "は\n", "-"), "\n");
  EXPECT_EQ(replace_all("ぱ\nほ\n", "は\n", "-"), "ぱ\nほ\n");
  EXPECT_EQ(replace_all("を。を", "を", "を\u3000"), "を\u3000。を\u3000");
  EXPECT_EQ(replace_all("abc", "", "y"), "abc");
}

// A run of n marks inside one segment's reading, n = 1..12.
TEST(CleanupRules, RunsOfMarksWithinOneSegmentShrink) {
  const std::size_t expected[] = {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 2, 2};
  for (const std::string_view mark : {"、", "。"}) {
    for (std::size_t n = 1; n <= 12; ++n) {
      const std::string text = apply_cleanup_rules("あ" + repeat(mark, n) + "\n");
      const std::string suffix = mark == "。" ? "。\u3000" : std::string(mark);
      EXPECT_EQ(text, "あ" + repeat(suffix, expected[n - 1])) << mark << " x " << n;
    }
  }
}

TEST(CleanupRules, MarksInDifferentSegmentsAreNotMerged) {
  EXPECT_EQ(apply_cleanup_rules("、\n、\n、\n"), "、、、");
  EXPECT_EQ(apply_cleanup_rules("。\n。\n"), "。\u3000。\u3000");
}

TEST(CleanupRules, ParticleAtASegmentEndGetsAnIdeographicSpace) {
  struct Case {
    std::string_view listing, hiragana;
  };
  const Case cases[] = {
      {"わたし\nは\nがくせい\nです\n。\n", "わたしは\u3000がくせいです。\u3000"},
      {"とうきょう\nへ\nいく\n", "とうきょうへ\u3000いく"},
      {"こんにちは\n", "こんにちは\u3000"},
      {"はな\nへや\n", "はなへや"},            // inside a reading: no space
      {"は", "は"},                            // no line end: not a segment end
      {"ほんを\nよむ\n", "ほんを\u3000よむ"},  // every を
  };
  for (const Case& c : cases)
    EXPECT_EQ(apply_cleanup_rules(std::string(c.listing)), c.hiragana) << c.listing;
}

// The one pass against the rules applied one by one from the table, on random
// listings built from the characters the rules look at, their near misses and
// bytes that are not UTF-8; and the same listing cleaned a line at a time.
TEST(CleanupRules, OnePassMatchesTheRulesOneByOne) {
  const std::string_view pieces[] = {"は", "へ",     "、", "。", "を",   "ぱ",   "ほ",
                                     "か", "\u3000", "\n", "\n", "\xE3", "\x80", "a"};
  std::mt19937 random(20261216);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
  std::uniform_int_distribution<std::size_t> length(0, 40);
  for (int round = 0; round < 20000; ++round) {
    std::string listing;
    for (std::size_t n = length(random); n > 0; --n) listing += pieces[piece(random)];
    std::string expected = listing;
    for (const CleanupRule& rule : CLEANUP_RULES)
      expected = replace_all(expected, rule.pattern, rule.replacement);
    ASSERT_EQ(apply_cleanup_rules(listing), expected) << testing::PrintToString(listing);
    std::string by_lines;
    for (std::size_t from = 0; from < listing.size();) {
      const std::size_t end = std::min(listing.find('\n', from), listing.size() - 1) + 1;
      append_cleaned(by_lines, std::string_view(listing).substr(from, end - from));
      from = end;
    }
    ASSERT_EQ(by_lines, expected) << testing::PrintToString(listing);
  }
}

TEST(CleanupRules, EmptyListingGivesEmptyText) { EXPECT_EQ(apply_cleanup_rules(""), ""); }

}  // namespace
}  // namespace tavimo
