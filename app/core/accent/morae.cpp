#include "app/core/accent/morae.hpp"

#include <array>
#include <cstdint>

#include "app/core/text/utf8.hpp"

namespace tavimo::accent {
namespace {

// What each code point from ぁ to ー is to the morae. The readings of a
// long text go through here character by character, so it is a table.
enum class Kind : std::uint8_t { none, starts, joins };

constexpr char32_t TABLE_FIRST = U'ぁ';
constexpr char32_t TABLE_LAST = U'ー';

constexpr std::array<Kind, TABLE_LAST - TABLE_FIRST + 1> make_table() {
  std::array<Kind, TABLE_LAST - TABLE_FIRST + 1> table{};
  const auto set = [&](char32_t c, Kind kind) { table[c - TABLE_FIRST] = kind; };
  // Hiragana ぁ to ゖ and katakana ァ to ヺ are kana; ー is a mora too.
  for (char32_t c = U'ぁ'; c <= U'ゖ'; ++c) set(c, Kind::starts);
  for (char32_t c = U'ァ'; c <= U'ヺ'; ++c) set(c, Kind::starts);
  set(U'ー', Kind::starts);
  // The small kana but っ and the voicing marks belong to the mora before.
  for (const char32_t c : std::u32string_view(U"ぁぃぅぇぉゃゅょゎァィゥェォャュョヮ"))
    set(c, Kind::joins);
  for (char32_t c = 0x3099; c <= 0x309C; ++c) set(c, Kind::joins);
  return table;
}

constexpr auto TABLE = make_table();

constexpr Kind kind_of(char32_t c) {
  return c >= TABLE_FIRST && c <= TABLE_LAST ? TABLE[c - TABLE_FIRST] : Kind::none;
}

// The vowel a kana ends in (a i u e o), or 0 for one that has none (ん っ ー).
char vowel_of(char32_t c) {
  if (c >= U'ァ' && c <= U'ヶ') c -= 0x60;  // katakana as hiragana
  static constexpr std::u32string_view ROWS[] = {
      U"あかさたなはまやらわがざだばぱぁゃゎゕ", U"いきしちにひみりぎじぢびぴぃゐ",
      U"うくすつぬふむゆるぐずづぶぷぅゅゔ", U"えけせてねへめれげぜでべぺぇゑゖ",
      U"おこそとのほもよろをごぞどぼぽぉょ"};
  static constexpr char VOWELS[] = {'a', 'i', 'u', 'e', 'o'};
  for (std::size_t i = 0; i < std::size(ROWS); ++i)
    if (ROWS[i].find(c) != std::u32string_view::npos) return VOWELS[i];
  return 0;
}

// The last kana of `mora` that has a vowel, which is the mora's vowel.
char vowel_of(std::string_view mora) {
  char vowel = 0;
  for (std::size_t at = 0; at < mora.size();)
    if (const char v = vowel_of(next_code_point(mora, at)); v != 0) vowel = v;
  return vowel;
}

}  // namespace

bool starts_mora(char32_t c) { return kind_of(c) == Kind::starts; }

bool joins_mora(char32_t c) { return kind_of(c) == Kind::joins; }

int count_morae(std::string_view kana) {
  int morae = 0;
  for (std::size_t at = 0; at < kana.size();)
    morae += kind_of(next_code_point(kana, at)) == Kind::starts;
  return morae;
}

std::string_view next_mora(std::string_view kana, std::size_t& at) {
  const std::size_t from = at;
  (void)next_code_point(kana, at);
  while (at < kana.size()) {
    std::size_t after = at;
    if (kind_of(next_code_point(kana, after)) != Kind::joins) break;
    at = after;
  }
  return kana.substr(from, at - from);
}

bool is_special_mora(std::string_view mora, std::string_view previous) {
  std::size_t at = 0;
  if (mora.empty()) return false;
  char32_t c = next_code_point(mora, at);
  if (c >= U'ァ' && c <= U'ヶ') c -= 0x60;
  if (c == U'ん' || c == U'っ' || c == U'ー') return true;
  if (at != mora.size()) return false;
  const char before = vowel_of(previous);
  return (c == U'う' && (before == 'o' || before == 'u')) || (c == U'い' && before == 'e');
}

}  // namespace tavimo::accent
