#pragma once

namespace tavimo {

// What a character is to Japanese writing: the core's one table of kana and
// kanji ranges. Each part asks its own question of it: whether a character
// gets a reading above it in the study sheet, whether KAKASI starts a new
// segment after it, whether it is half-width and has to be made full-width
// before KAKASI sees it.
enum class Script {
  // Marks, spaces, Latin letters, digits and everything else.
  other,
  // ぁ to ゖ, U+3041 to U+3096.
  hiragana,
  // The rest of the hiragana block, U+3097 to U+309F: ゛ ゜ and their
  // combining forms, ゝ ゞ ゟ.
  kana_sign,
  // ァ to ヺ, U+30A1 to U+30FA.
  katakana,
  // ｦ to ﾝ, U+FF66 to U+FF9D.
  half_width_katakana,
  // ｡ ｢ ｣ ､ ･ and the marks ﾞ ﾟ: U+FF61 to U+FF65, U+FF9E, U+FF9F.
  half_width_sign,
  // The unified ideographs, extension A and the compatibility ideographs.
  kanji,
  // 々 and 〆, which are read like kanji.
  kanji_sign,
};

//   script_of(U'の') == Script::hiragana
//   script_of(U'漢') == Script::kanji
//   script_of(U'、') == Script::other
[[nodiscard]] constexpr Script script_of(char32_t code) {
  if (code < 0x3005) return Script::other;
  if (code <= 0x3006) return Script::kanji_sign;
  if (code >= 0x3041 && code <= 0x3096) return Script::hiragana;
  if (code >= 0x3097 && code <= 0x309F) return Script::kana_sign;
  if (code >= 0x30A1 && code <= 0x30FA) return Script::katakana;
  if ((code >= 0x3400 && code <= 0x4DBF) || (code >= 0x4E00 && code <= 0x9FFF) ||
      (code >= 0xF900 && code <= 0xFAFF))
    return Script::kanji;
  if (code >= 0xFF66 && code <= 0xFF9D) return Script::half_width_katakana;
  if ((code >= 0xFF61 && code <= 0xFF65) || code == 0xFF9E || code == 0xFF9F)
    return Script::half_width_sign;
  return Script::other;
}

// Half-width katakana and the half-width marks that go with them.
[[nodiscard]] constexpr bool is_half_width_kana(char32_t code) {
  const Script script = script_of(code);
  return script == Script::half_width_katakana || script == Script::half_width_sign;
}

// Kana or kanji of any form: a character that has a reading of its own.
[[nodiscard]] constexpr bool has_reading(char32_t code) {
  const Script script = script_of(code);
  return script != Script::other && script != Script::half_width_sign;
}

}  // namespace tavimo
