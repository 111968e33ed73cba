#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "app/core/text/utf8.hpp"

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

// A variation selector, U+FE00 to U+FE0F or U+E0100 to U+E01EF: no
// character of its own but a choice of the glyph of the one before it
// (葛󠄀, U+845B U+E0100, is 葛 drawn with the other form of its top).
//   is_variation_selector(U'\U000E0100') == true
[[nodiscard]] constexpr bool is_variation_selector(char32_t code) {
  return (code >= 0xFE00 && code <= 0xFE0F) || (code >= 0xE0100 && code <= 0xE01EF);
}

// Half-width katakana and the half-width marks that go with them.
[[nodiscard]] constexpr bool is_half_width_kana(char32_t code) {
  const Script script = script_of(code);
  return script == Script::half_width_katakana || script == Script::half_width_sign;
}

// A closing bracket or quotation mark, full- or half-width, which belongs
// with the mark before it: a sentence ends after 。」, not between them.
// ASCII quotes open as often as they close, and are none.
//   is_closing_bracket(U'」') == true
[[nodiscard]] constexpr bool is_closing_bracket(char32_t code) {
  switch (code) {
    case U'」':
    case U'』':
    case U'）':
    case U'］':
    case U'｝':
    case U'〕':
    case U'〉':
    case U'》':
    case U'】':
    case U'〗':
    case U'〙':
    case U'｣':
    case U'”':
    case U'’':
    case U')':
    case U']':
    case U'}':
      return true;
    default:
      return false;
  }
}

// Kana or kanji of any form: a character that has a reading of its own.
[[nodiscard]] constexpr bool has_reading(char32_t code) {
  const Script script = script_of(code);
  return script != Script::other && script != Script::half_width_sign;
}

// A kanji of any plane: those of the table, and those beyond the Basic
// Multilingual Plane (extension B on, U+20000 to U+3FFFF), which the table
// leaves `other` as it does every character up there. For the parts that ask
// how text is laid out (a run of kanji, a word that goes on) rather than
// what can be read.
//   is_ideograph(U'漢') && is_ideograph(0x20BB7)  // 𠮷
[[nodiscard]] constexpr bool is_ideograph(char32_t code) {
  return script_of(code) == Script::kanji || (code >= 0x20000 && code <= 0x3FFFF);
}

// Whether `code` belongs to a word written in katakana of either width: a
// letter, the long-vowel mark ー, or a half-width letter or voicing mark
// (ｰ ﾞ ﾟ); not the punctuation between words (・ ｡ ･).
//   is_katakana_word_part(U'ー') && !is_katakana_word_part(U'・')
[[nodiscard]] constexpr bool is_katakana_word_part(char32_t code) {
  const Script script = script_of(code);
  return script == Script::katakana || script == Script::half_width_katakana || code == U'ー' ||
         code == 0xFF9E || code == 0xFF9F;
}

// The ASCII character that the full-width form `code` stands for (U+FF01 to
// U+FF5E: ０ is 0, Ａ is A, ， is ,), or `code` itself when it is none.
//   narrow_full_width(U'５') == U'5' && narrow_full_width(U'あ') == U'あ'
[[nodiscard]] constexpr char32_t narrow_full_width(char32_t code) {
  return code >= 0xFF01 && code <= 0xFF5E ? code - 0xFEE0 : code;
}

// The full-width form of the half-width kana or mark `code` (U+FF61 to
// U+FF9F), which was read from `text` just before `at`, with the voiced or
// semi-voiced mark that may follow it folded in: ｶﾞ is ガ, ﾊﾟ is パ, ｳﾞ is
// ヴ. `at` moves past a mark so folded in.
//   std::size_t at = 3;  // after ｶ in "ｶﾞ"
//   widen_half_width_kana(U'ｶ', "ｶﾞ", at) == U'ガ' && at == 6
[[nodiscard]] inline char32_t widen_half_width_kana(char32_t code, std::string_view text,
                                                    std::size_t& at) {
  static constexpr std::array<char16_t, 63> FULL_WIDTH{
      u'。', u'「', u'」', u'、', u'・', u'ヲ', u'ァ', u'ィ', u'ゥ', u'ェ', u'ォ', u'ャ', u'ュ',
      u'ョ', u'ッ', u'ー', u'ア', u'イ', u'ウ', u'エ', u'オ', u'カ', u'キ', u'ク', u'ケ', u'コ',
      u'サ', u'シ', u'ス', u'セ', u'ソ', u'タ', u'チ', u'ツ', u'テ', u'ト', u'ナ', u'ニ', u'ヌ',
      u'ネ', u'ノ', u'ハ', u'ヒ', u'フ', u'ヘ', u'ホ', u'マ', u'ミ', u'ム', u'メ', u'モ', u'ヤ',
      u'ユ', u'ヨ', u'ラ', u'リ', u'ル', u'レ', u'ロ', u'ワ', u'ン', u'゛', u'゜'};
  const char32_t full = FULL_WIDTH[code - 0xFF61];
  if (at >= text.size()) return full;
  std::size_t after = at;
  const char32_t mark = next_code_point(text, after);
  const bool voiced = mark == 0xFF9E;
  const bool semi_voiced = mark == 0xFF9F;
  char32_t combined = 0;
  if (voiced && full == U'ウ') {
    combined = U'ヴ';
  } else if (voiced && ((full >= U'カ' && full <= U'チ' && (full - U'カ') % 2 == 0) ||
                        full == U'ツ' || full == U'テ' || full == U'ト')) {
    combined = full + 1;
  } else if ((voiced || semi_voiced) && full >= U'ハ' && full <= U'ホ' && (full - U'ハ') % 3 == 0) {
    combined = full + (voiced ? 1 : 2);
  }
  if (combined == 0) return full;
  at = after;
  return combined;
}

// ヴ with the small kana after it (already full-width) as it is said: the
// syllables of the b row (ヴァ ば, ヴィ び, ヴェ べ, ヴォ ぼ, ヴュ びゅ, ヴ ぶ).
// Hiragana has no letter of its own for it, and the Hangul table reads the b
// row. `at` is just after ヴ and moves past a small kana taken with it.
inline void append_vu(std::string& out, std::string_view text, std::size_t& at) {
  std::size_t after = at;
  char32_t next = at < text.size() ? next_code_point(text, after) : 0;
  if (script_of(next) == Script::half_width_katakana)
    next = widen_half_width_kana(next, text, after);
  constexpr std::u32string_view SMALL_VOWELS = U"ァィゥェォ";
  constexpr std::array<std::string_view, 5> B_ROW = {"ば", "び", "ぶ", "べ", "ぼ"};
  const std::size_t vowel = SMALL_VOWELS.find(next);
  if (vowel != std::u32string_view::npos) {
    out += B_ROW[vowel];
    at = after;
  } else if (next == U'ャ' || next == U'ュ' || next == U'ョ') {
    out += "び";
    append_utf8(out, next - 0x60);
    at = after;
  } else {
    out += "ぶ";
  }
}

// Katakana as hiragana, as the MeCab reader and the user's own readings write
// them: half-width ones and their voicing marks made full-width first, ヴ as
// the b row it is said as (see append_vu; KAKASI writes it う゛ itself), ヵ
// and ヶ as か, ヽ ヾ as ゝ ゞ, ー kept. Everything else as it is, the
// half-width marks ｡｢｣､･ included.
//   hiragana_of("ヴァイオリン") == "ばいおりん"
[[nodiscard]] inline std::string hiragana_of(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = next_code_point(text, at);
    if (script_of(c) == Script::half_width_katakana || c == U'ﾞ' || c == U'ﾟ')
      c = widen_half_width_kana(c, text, at);
    if (c == U'ヴ') {
      append_vu(out, text, at);
    } else if (c == U'ヵ' || c == U'ヶ') {
      out += "か";
    } else if ((c >= U'ァ' && c <= U'ヶ') || c == U'ヽ' || c == U'ヾ') {
      append_utf8(out, c - 0x60);
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

}  // namespace tavimo
