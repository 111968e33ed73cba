#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/core/mecab/ipadic_words.hpp"

namespace tavimo::mecab {

// Sound changes at the seam of a compound that MeCab read in two words: the
// second word's first kana voiced (rendaku: 山 + 小屋 やまごや). Inside mecab/
// only.

// `reading` with its first kana voiced (こや ごや, はなし ばなし, ほん ぼん),
// or empty where that kana has no voiced form.
//   voiced("こや") == "ごや"
[[nodiscard]] std::string voiced(std::string_view reading);

// Whether two nouns `first` and `second`, which MeCab read apart, form a
// compound that the dictionary holds whole as `whole`, with the second voiced
// (MeCab chose the two words, the dictionary knows the compound): then the
// second is read voiced.
//   whole_voices_second({"いろ"}, {"くろ"}, "いろぐろ") == true
[[nodiscard]] bool whole_voices_second(std::string_view first, std::string_view second,
                                       std::string_view whole);

// Whether the morpheme `second` joins the noun `first` right before it into a
// compound: both nouns, written against each other, the first neither a
// number nor a suffix, which ends its word.
[[nodiscard]] bool joins_into_compound(const Morpheme& first, const Morpheme& second);

// The second words of compounds that voice after any noun, wherever MeCab
// gave them unvoiced: 会社 (証券会社 しょうけんがいしゃ), 小屋 (芝居小屋), 不足
// (運動不足), 皿 (菓子皿) and the suffix 好き (本好き). `text` is what the
// morphemes' places count in.
void voice_known_compounds(std::string_view text, std::vector<Morpheme>& ms);

}  // namespace tavimo::mecab
