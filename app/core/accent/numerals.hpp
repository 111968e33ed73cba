#pragma once

#include <string_view>
#include <vector>

// The accent of numbers read with their counters (三本 さꜜんぼん, 1時間
// いちじꜜかん), and how Tokyo speakers cut a long number into accent
// phrases: after each word of a digit and a unit (ななꜜひゃく, ななꜜじゅう),
// so that 1473年 is せꜜんよんひゃく ななꜜじゅう さꜜんねん, while a unit
// without a digit before it stays with what follows (せんよんひゃく,
// ひゃくじゅうきゅう) and 万, 億 and 兆 end the phrase they close
// (にひゃくまꜜんどる).
//
// A numeral alone takes its own accent (いちꜜ, にꜜ, さん, よꜜん); a word of a
// digit and a unit falls after the digit (さꜜんびゃく, にꜜじゅう); a phrase
// that begins with a unit alone takes the unit's (せꜜんよんひゃく). The
// counter then decides the phrase it ends, by its kind, as the dictionary
// and Tokyo usage give it: most fall on the last mora of the numeral (年, 月,
// 時, 本, 冊, 歳: さꜜんねん, くꜜがつ, いꜜっぽん), some on their own first
// mora (時間, 週間, ページ: いちじꜜかん), some keep their own accent
// (パーセント, ヶ月: じゅっぱーせꜜんと, さんかꜜげつ), some leave the number
// flat (回, 階, 度: よんかい), and 何 falls on itself before those (なꜜんかい).
// The counter's own words for whole counts (ひとꜜり, ふたꜜつ, ついꜜたち,
// ふつか) take their own accent. Plain values: no dictionary is opened here.
namespace tavimo::accent {

struct NumberPhrase {
  int morae = 0;
  int nucleus = 0;  // the mora of the phrase after which the pitch falls; 0 for none

  bool operator==(const NumberPhrase&) const = default;
};

// The accent phrases of a number with its counter, in `out` (cleared): its
// reading in hiragana and how it is written in the text (1473年, 三本,
// 2,000円), whose last characters name the counter. The phrases cover the
// reading's morae in order. A reading that is not a number's (a fixed
// reading of the author's) is one flat phrase.
//   number_phrases("1473年", "せんよんひゃくななじゅうさんねん", out)
//     // out == {{6, 1}, {4, 2}, {4, 1}}: せꜜんよんひゃく ななꜜじゅう さꜜんねん
void number_phrases(std::string_view written, std::string_view reading,
                    std::vector<NumberPhrase>& out);

}  // namespace tavimo::accent
