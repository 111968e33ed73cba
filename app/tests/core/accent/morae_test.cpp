#include "app/core/accent/morae.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/core/text/utf8.hpp"

namespace tavimo::accent {
namespace {

std::vector<std::string> morae_of(std::string_view kana) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < kana.size();) {
    std::size_t next = at;
    if (!starts_mora(next_code_point(kana, next))) {
      at = next;
      continue;
    }
    out.emplace_back(next_mora(kana, at));
  }
  return out;
}

// The small kana and the voicing marks belong to the mora before; っ, ん and
// ー are morae of their own; marks and Latin letters are none.
TEST(Morae, CountAsTheBeatsOfTheReading) {
  struct Case {
    std::string_view kana;
    std::vector<std::string> morae;
  };
  const Case cases[] = {
      {"きょうと", {"きょ", "う", "と"}},
      {"がっこう", {"が", "っ", "こ", "う"}},
      {"こーひー", {"こ", "ー", "ひ", "ー"}},
      {"しんぶん", {"し", "ん", "ぶ", "ん"}},
      {"ファイル", {"ファ", "イ", "ル"}},
      {"う゛ぁいおりん", {"う゛ぁ", "い", "お", "り", "ん"}},
      {"Aさん、", {"さ", "ん"}},
      {"ゕ", {"ゕ"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(morae_of(c.kana), c.morae) << c.kana;
    EXPECT_EQ(count_morae(c.kana), static_cast<int>(c.morae.size())) << c.kana;
  }
}

// Judged from the kana alone: ん, っ, ー, and a vowel that lengthens the mora
// before (an う after o or u, an い after e), which can hold no nucleus.
TEST(Morae, TellTheOnesThatHoldNoNucleus) {
  struct Case {
    std::string_view mora, previous;
    bool special;
  };
  const Case cases[] = {
      {"ん", "さ", true},    {"っ", "い", true},  {"ー", "こ", true}, {"ン", "ラ", true},
      {"う", "きょ", true},  {"う", "く", true},  {"い", "せ", true}, {"ウ", "ト", true},
      {"う", "か", false},   {"い", "か", false}, {"い", "", false},  {"く", "こ", false},
      {"うぇ", "こ", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_special_mora(c.mora, c.previous), c.special) << c.previous << c.mora;
}

}  // namespace
}  // namespace tavimo::accent
