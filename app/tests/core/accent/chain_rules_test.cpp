#include "app/core/accent/chain_rules.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace tavimo::accent {
namespace {

using Kind = ChainRule::Kind;

// A field holds alternatives apart by '/', each alone or conditioned on the
// part of speech of the word before; the first that fits is the rule.
TEST(ChainRules, TakeTheAlternativeForTheWordBefore) {
  struct Case {
    std::string_view field, before;
    ChainRule rule;
  };
  const Case cases[] = {
      {"C3", "名詞", {Kind::C, 3}},
      {"C3", "動詞", {Kind::C, 3}},  // unconditioned: after anything
      {"名詞%F1/動詞%F2@0/形容詞%F2@0", "名詞", {Kind::F, 1}},
      {"名詞%F1/動詞%F2@0/形容詞%F2@0", "動詞", {Kind::F, 2, 0}},
      {"動詞%F2@1/形容詞%F4@-2", "形容詞", {Kind::F, 4, -2}},
      {"動詞%F4@1/助詞%F2@1", "助詞", {Kind::F, 2, 1}},
      {"F6@1@0", "動詞", {Kind::F, 6, 1, 0}},
      {"P1", "", {Kind::P, 1}},
      {"動詞%F5/名詞%F1", "副詞", {}},  // no alternative for an adverb
      {"*", "名詞", {}},
      {"-1", "名詞", {}},
      {"", "名詞", {}},
      {"F", "名詞", {}},      // no number
      {"F2@", "名詞", {}},    // a shift without its number
      {"F2x", "名詞", {}},    // trailing garbage
      {"X2", "名詞", {}},     // no such kind
      {"動詞%F2@1", "", {}},  // only conditioned, and no word before
  };
  for (const Case& c : cases)
    EXPECT_EQ(chain_rule(c.field, c.before), c.rule) << c.field << " after " << c.before;
  EXPECT_TRUE(has_rule_for("動詞%F1/特殊助動詞%F2@0", "特殊助動詞"));
  EXPECT_FALSE(has_rule_for("動詞%F1/特殊助動詞%F2@0", "名詞"));
}

// Each rule on the phrase so far (M1 morae, nucleus A1) and the word that
// joins it (M2, A2), with a word it is written for.
TEST(ChainRules, PlaceTheNucleusOfTheJoinedPhrase) {
  struct Case {
    ChainRule rule;
    Joining joining;
    int nucleus;
    std::string_view why;
  };
  const Case cases[] = {
      {{Kind::F, 1}, {2, 1, 1, 0}, 1, "箸を: a particle that takes no accent"},
      {{Kind::F, 1}, {2, 0, 1, 0}, 0, "端を: a flat phrase stays flat"},
      {{Kind::F, 2, 1}, {2, 0, 1, 0}, 3, "行った: after a flat verb, on the ending"},
      {{Kind::F, 2, 1}, {2, 1, 1, 0}, 1, "書いた: a verb's own accent stays"},
      {{Kind::F, 3, 0}, {2, 2, 2, 1}, 2, "食べない: moves to the stem's end"},
      {{Kind::F, 3, 0}, {2, 0, 2, 1}, 0, "行かない: stays flat"},
      {{Kind::F, 4, 1}, {2, 0, 2, 1}, 3, "行きます: on ま whatever came before"},
      {{Kind::F, 4, 1}, {2, 1, 2, 1}, 3, "書きます"},
      {{Kind::F, 4, -2}, {4, 2, 1, 0}, 2, "高かった: two morae before the ending"},
      {{Kind::F, 5}, {2, 1, 1, 0}, 0, "makes the phrase flat"},
      {{Kind::F, 6, 1, 0}, {2, 0, 1, 0}, 3, "F6: after a flat phrase"},
      {{Kind::F, 6, 1, 0}, {2, 1, 1, 0}, 2, "F6: after an accented one"},
      {{Kind::C, 1}, {3, 0, 3, 2}, 5, "keeps the second noun's accent"},
      {{Kind::C, 1}, {3, 1, 3, 0}, 0, "a flat second noun makes it flat"},
      {{Kind::C, 2}, {3, 0, 2, 0}, 4, "on the second noun's first mora"},
      {{Kind::C, 3}, {4, 0, 1, 0}, 4, "死亡率: on the first noun's last mora"},
      {{Kind::C, 4}, {3, 2, 2, 1}, 0, "flat"},
      {{Kind::C, 5}, {3, 2, 2, 1}, 2, "keeps the first noun's accent"},
      {{Kind::P, 1}, {1, 0, 3, 1}, 2, "ご家族: the noun's accent"},
      {{Kind::P, 1}, {1, 0, 2, 0}, 0, "お茶: flat"},
      {{Kind::P, 2}, {2, 0, 4, 0}, 3, "不正確: on the noun's first mora"},
      {{}, {2, 1, 1, 0}, 1, "no rule keeps the phrase's accent"},
      {{Kind::F, 4, -3}, {1, 0, 1, 0}, 0, "a rule that lands outside leaves it flat"},
      {{Kind::F, 4, 5}, {2, 0, 1, 0}, 0, "past the end too"},
  };
  for (const Case& c : cases) EXPECT_EQ(join_nucleus(c.rule, c.joining), c.nucleus) << c.why;
}

}  // namespace
}  // namespace tavimo::accent
