#include "app/core/accent/morae.hpp"

#include "app/core/text/utf8.hpp"

namespace tavimo::accent {
namespace {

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

int count_morae(std::string_view kana) {
  int morae = 0;
  for (std::size_t at = 0; at < kana.size();) morae += starts_mora(next_code_point(kana, at));
  return morae;
}

std::string_view next_mora(std::string_view kana, std::size_t& at) {
  const std::size_t from = at;
  (void)next_code_point(kana, at);
  while (at < kana.size()) {
    std::size_t after = at;
    if (!joins_mora(next_code_point(kana, after))) break;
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
