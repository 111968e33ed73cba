#pragma once

#include <cstdint>
#include <string_view>

// How the accent of a word joins the accent phrase before it, as Open JTalk's
// dictionary writes it for each word (after the rules of Sagisaka and Sato
// for Japanese word-chain accent), worked on plain values. A phrase so far
// has M1 morae and its nucleus at A1 (the mora after which the pitch falls,
// 0 for none); the word has M2 morae and its own nucleus at A2.
namespace tavimo::accent {

struct ChainRule {
  enum class Kind : std::uint8_t {
    none,  // no rule: "*", "-1", or none for the word before
    F,     // a particle or an ending: F1 to F6, with shifts (F2@1, F6@1@0)
    C,     // a noun that ends a compound: C1 to C5
    P,     // a prefix: P1, P2
  };
  Kind kind = Kind::none;
  int type = 0;
  int shift = 0;
  int second_shift = 0;

  bool operator==(const ChainRule&) const = default;
};

// The rule of `field` that applies after a word of the part of speech
// `before` (IPAdic's name: 名詞, 動詞, 形容詞, 助詞, 特殊助動詞...). A field
// holds alternatives apart by '/', each a rule alone or conditioned with
// '%' on the part of speech before; the first that fits is taken.
//   chain_rule("名詞%F1/動詞%F2@0/形容詞%F2@0", "動詞") == ChainRule{ChainRule::Kind::F, 2, 0}
//   chain_rule("C3", "名詞") == ChainRule{ChainRule::Kind::C, 3}
//   chain_rule("動詞%F5/名詞%F1", "副詞").kind == ChainRule::Kind::none
[[nodiscard]] ChainRule chain_rule(std::string_view field, std::string_view before);

// Whether `field` has an alternative for the part of speech `before`.
[[nodiscard]] bool has_rule_for(std::string_view field, std::string_view before);

// The phrase so far and the word that joins it.
struct Joining {
  int morae1 = 0;
  int nucleus1 = 0;
  int morae2 = 0;
  int nucleus2 = 0;
};

// The nucleus of the phrase once the word has joined it by `rule`, counted
// from the start of the phrase; 0 for a flat phrase. A rule that would put
// it outside the phrase leaves the phrase flat. Kind::none keeps the
// phrase's nucleus.
//   F1: the word takes no accent: A1.            F2@x: A1, or M1 + x where A1 is 0.
//   F3@x: M1 + x, or 0 where A1 is 0.            F4@x: M1 + x.      F5: 0.
//   F6@x@y: M1 + x where A1 is 0, else M1 + y.
//   C1: M1 + A2, or 0 where A2 is 0.             C2: M1 + 1.        C3: M1.
//   C4: 0.                                       C5: A1.
//   P1: M1 + A2, or 0 where A2 is 0.             P2: M1 + 1.
//   join_nucleus({ChainRule::Kind::F, 4, 1}, {2, 0, 2, 1}) == 3   // 行き + ます: いきまꜜす
[[nodiscard]] int join_nucleus(const ChainRule& rule, const Joining& joining);

}  // namespace tavimo::accent
