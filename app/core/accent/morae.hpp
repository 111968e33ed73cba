#pragma once

#include <cstddef>
#include <string_view>

// Morae, the beats of Japanese that the pitch accent counts, in a reading
// of kana. A mora is a kana but the small ぁぃぅぇぉゃゅょゎ (and their
// katakana), which belong to the one before, as do the voicing marks ゛ ゜;
// っ, ん and ー are morae of their own; other characters are none.
namespace tavimo::accent {

// The mark written right after the mora where the pitch falls.
inline constexpr std::string_view FALL = "ꜜ";

// Whether `c` begins a mora of its own.
//   starts_mora(U'き') && !starts_mora(U'ゃ') && starts_mora(U'ー') && !starts_mora(U'、')
[[nodiscard]] bool starts_mora(char32_t c);

// Whether `c` belongs to the mora before it: a small kana or a voicing mark.
[[nodiscard]] bool joins_mora(char32_t c);

// The number of morae of `kana`.
//   count_morae("きょうと") == 3
[[nodiscard]] int count_morae(std::string_view kana);

// The mora of `kana` that begins at `at` (a character that starts one),
// with the small kana and marks that belong to it; `at` moves past it.
//   std::size_t at = 0;
//   next_mora("きょう", at) == "きょ" && at == 6
[[nodiscard]] std::string_view next_mora(std::string_view kana, std::size_t& at);

// Whether `mora` can hold no accent nucleus in Tokyo speech, which moves a
// fall that a rule puts there to the mora before: ん, っ, ー, or, judged
// from the kana alone, a vowel that only lengthens the mora before it
// (`previous`): う after an o- or u-row mora (こう, きゅう), い after an e-row
// one (せい). Katakana count as hiragana.
//   is_special_mora("う", "きょ") && !is_special_mora("う", "か")
[[nodiscard]] bool is_special_mora(std::string_view mora, std::string_view previous);

}  // namespace tavimo::accent
