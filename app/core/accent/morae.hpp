#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// Morae, the beats of Japanese that the pitch accent counts, in a reading
// of kana. A mora is a kana but the small ぁぃぅぇぉゃゅょゎ (and their
// katakana), which belong to the one before, as do the voicing marks ゛ ゜;
// っ, ん and ー are morae of their own; other characters are none.
namespace tavimo::accent {

// The mark written right after the mora where the pitch falls.
inline constexpr std::string_view FALL = "ꜜ";

namespace detail {
// What each code point from ぁ (U+3041) to ー (U+30FC) is to the morae: 0
// none, 1 begins one, 2 belongs to the one before. The readings of a long
// text go through here character by character, so it is a table.
inline constexpr char32_t MORA_TABLE_FIRST = 0x3041;
inline constexpr char32_t MORA_TABLE_LAST = 0x30FC;
using MoraTable = std::array<unsigned char, MORA_TABLE_LAST - MORA_TABLE_FIRST + 1>;

constexpr MoraTable make_mora_table() {
  MoraTable table{};
  const auto set = [&](char32_t c, unsigned char kind) { table[c - MORA_TABLE_FIRST] = kind; };
  // Hiragana ぁ to ゖ and katakana ァ to ヺ are kana; ー is a mora too.
  for (char32_t c = U'ぁ'; c <= U'ゖ'; ++c) set(c, 1);
  for (char32_t c = U'ァ'; c <= U'ヺ'; ++c) set(c, 1);
  set(U'ー', 1);
  // The small kana but っ and the voicing marks belong to the mora before.
  for (const char32_t c : std::u32string_view(U"ぁぃぅぇぉゃゅょゎァィゥェォャュョヮ")) set(c, 2);
  for (char32_t c = 0x3099; c <= 0x309C; ++c) set(c, 2);
  return table;
}

inline constexpr MoraTable MORA_TABLE = make_mora_table();

[[nodiscard]] constexpr unsigned char mora_kind(char32_t c) {
  return c >= MORA_TABLE_FIRST && c <= MORA_TABLE_LAST ? MORA_TABLE[c - MORA_TABLE_FIRST] : 0;
}
}  // namespace detail

// Whether `c` begins a mora of its own.
//   starts_mora(U'き') && !starts_mora(U'ゃ') && starts_mora(U'ー') && !starts_mora(U'、')
[[nodiscard]] constexpr bool starts_mora(char32_t c) { return detail::mora_kind(c) == 1; }

// Whether `c` belongs to the mora before it: a small kana or a voicing mark.
[[nodiscard]] constexpr bool joins_mora(char32_t c) { return detail::mora_kind(c) == 2; }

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
