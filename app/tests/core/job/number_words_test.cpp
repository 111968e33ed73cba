#include "app/core/job/number_words.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tavimo {

void PrintTo(const KanaSegment& segment, std::ostream* os) {
  *os << "{\"" << segment.original << "\", \"" << segment.reading << "\", "
      << (segment.paired ? "true" : "false") << ", \"" << segment.accent << "\"}";
}

namespace {

bool same(const std::vector<KanaSegment>& a, const std::vector<KanaSegment>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].original != b[i].original || a[i].reading != b[i].reading ||
        a[i].paired != b[i].paired || a[i].accent != b[i].accent)
      return false;
  return true;
}

TEST(NumberWords, CutsANumberPhrasePerNumberWord) {
  struct Case {
    KanaSegment segment;
    std::vector<KanaSegment> words;
  };
  const std::vector<Case> cases = {
      {{"2027年1月4日に", "にせんにじゅうななねんいちがつよっかに"},
       {{"2027年", "にせんにじゅうななねん"}, {"1月", "いちがつ"}, {"4日に", "よっかに"}}},
      // Each word keeps its part of the accent: a fall at a cut stays with
      // the mora before it, a phrase's space goes with the word after it.
      {{"2027年1月4日に", "にせんにじゅうななねんいちがつよっかに", true,
        " にせんにじゅうななꜜねん いちがꜜつ よっかに"},
       {{"2027年", "にせんにじゅうななねん", true, " にせんにじゅうななꜜねん"},
        {"1月", "いちがつ", true, " いちがꜜつ"},
        {"4日に", "よっかに", true, " よっかに"}}},
      {{"１２月２５日", "じゅうにがつにじゅうごにち", true, "じゅうにがꜜつにじゅうごꜜにち"},
       {{"１２月", "じゅうにがつ", true, "じゅうにがꜜつ"},
        {"２５日", "にじゅうごにち", true, "にじゅうごꜜにち"}}},
      {{"10時30分", "じゅうじさんじゅっぷん"}, {{"10時", "じゅうじ"}, {"30分", "さんじゅっぷん"}}},
      // What stands before the numbers goes with the first.
      {{"平成3年4月", "へいせいさんねんしがつ"},
       {{"平成3年", "へいせいさんねん"}, {"4月", "しがつ"}}},
      // Whole: one number, numbers apart, a reading that is not theirs, an
      // unpaired segment, no digits.
      {{"3本の", "さんぼんの"}, {}},
      {{"3本と4本", "さんぼんとよんほん"}, {}},
      {{"1月4日", "いちがつよんにち"}, {}},
      {{"1月4日", "いちがつよっか", false}, {}},
      {{"東京へ", "とうきょうへ"}, {}},
  };
  for (const Case& c : cases) {
    const std::vector<KanaSegment> words = number_words(c.segment);
    EXPECT_TRUE(same(words, c.words))
        << c.segment.original << " " << c.segment.accent << ": " << testing::PrintToString(words);
  }
}

}  // namespace
}  // namespace tavimo
