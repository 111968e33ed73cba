/*
 * Checks how single code points are classed by script, reading, width and layout role, and how
 * half-width kana are widened. Each test walks its own table of cases and compares the functions'
 * results with the row's columns, so the tests share no state. The first two tests pass lone code
 * points. The last decodes UTF-8 text and moves one byte position through it.
 */
#include "app/core/text/japanese.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tavimo {
namespace {

// The edges of every range, from both sides, and what each part asks of them.
TEST(Japanese, EveryRangeEndsWhereItsBlockDoes) {
  struct Case {
    char32_t code;
    Script script;
    // Follows the script in these rows: false for other and half_width_sign, true for the rest.
    bool reading;
    // Signs count as well as letters, so ･ is half-width yet has no reading.
    bool half_width;
  };
  // Neighbouring rows pin a limit from both sides: 0x4DBF is kanji and 0x4DC0 is other, so a bound
  // off by one fails a row.
  const Case cases[] = {
      {U'A', Script::other, false, false},
      {U'0', Script::other, false, false},
      {0x3000, Script::other, false, false},  // ideographic space
      {U'、', Script::other, false, false},
      {U'。', Script::other, false, false},
      {U'々', Script::kanji_sign, true, false},
      {U'〆', Script::kanji_sign, true, false},
      {0x3007, Script::other, false, false},  // 〇
      {0x3040, Script::other, false, false},
      {U'ぁ', Script::hiragana, true, false},
      {U'っ', Script::hiragana, true, false},
      {U'ゖ', Script::hiragana, true, false},
      {0x3097, Script::kana_sign, true, false},
      {U'゛', Script::kana_sign, true, false},
      {U'ゝ', Script::kana_sign, true, false},
      {U'ゟ', Script::kana_sign, true, false},
      {U'゠', Script::other, false, false},
      {U'ァ', Script::katakana, true, false},
      {U'ヴ', Script::katakana, true, false},
      {U'ヺ', Script::katakana, true, false},
      {U'・', Script::other, false, false},
      {U'ー', Script::other, false, false},
      {0x33FF, Script::other, false, false},
      {0x3400, Script::kanji, true, false},
      {0x4DBF, Script::kanji, true, false},
      {0x4DC0, Script::other, false, false},
      {U'一', Script::kanji, true, false},
      {U'漢', Script::kanji, true, false},
      {0x9FFF, Script::kanji, true, false},
      {0xA000, Script::other, false, false},
      {0xF8FF, Script::other, false, false},
      {0xF900, Script::kanji, true, false},
      {0xFAFF, Script::kanji, true, false},
      {0xFB00, Script::other, false, false},
      {0xFF60, Script::other, false, false},
      {U'｡', Script::half_width_sign, false, true},
      {U'･', Script::half_width_sign, false, true},
      {U'ｦ', Script::half_width_katakana, true, true},
      {U'ﾝ', Script::half_width_katakana, true, true},
      {U'ﾞ', Script::half_width_sign, false, true},
      {U'ﾟ', Script::half_width_sign, false, true},
      {0xFFA0, Script::other, false, false},
      {0x20BB7, Script::other, false, false},  // 𠮷, beyond extension A
  };
  for (const Case& c : cases) {
    // The cast makes a failure show the code as a decimal number, such as 28450 for 漢.
    SCOPED_TRACE(static_cast<std::uint32_t>(c.code));
    EXPECT_EQ(script_of(c.code), c.script);
    EXPECT_EQ(has_reading(c.code), c.reading);
    EXPECT_EQ(is_half_width_kana(c.code), c.half_width);
  }
}

// The questions of layout rather than reading: kanji beyond the table's
// plane, the marks that hold a katakana word together, full-width ASCII.
TEST(Japanese, LayoutQuestionsReachPastTheReadingTable) {
  struct Case {
    char32_t code;
    // Not the same as Script::kanji: 0x20BB7 is true here although script_of gives other.
    bool ideograph;
    // ー and ﾞ count although their script is not katakana; ・ and ･ do not.
    bool katakana_word;
    // The code itself unless it lies from ！ to ～, which move down by 0xFEE0: 0xFF10 becomes 0x30,
    // the digit 0.
    char32_t narrow;
  };
  const Case cases[] = {
      {U'漢', true, false, U'漢'},     {0xF900, true, false, 0xF900},
      {U'々', false, false, U'々'},    {0x1FFFF, false, false, 0x1FFFF},
      {0x20000, true, false, 0x20000}, {0x20BB7, true, false, 0x20BB7},  // 𠮷
      {0x3FFFF, true, false, 0x3FFFF}, {0x40000, false, false, 0x40000},
      {U'ア', false, true, U'ア'},     {U'ヺ', false, true, U'ヺ'},
      {U'ー', false, true, U'ー'},     {U'・', false, false, U'・'},
      {U'ｦ', false, true, U'ｦ'},       {U'ｰ', false, true, U'ｰ'},
      {U'ﾞ', false, true, U'ﾞ'},       {U'ﾟ', false, true, U'ﾟ'},
      {U'･', false, false, U'･'},      {U'あ', false, false, U'あ'},
      {0xFF00, false, false, 0xFF00},  {U'！', false, false, U'!'},
      {U'０', false, false, U'0'},     {U'９', false, false, U'9'},
      {U'Ａ', false, false, U'A'},     {U'ｚ', false, false, U'z'},
      {U'～', false, false, U'~'},     {0xFF5F, false, false, 0xFF5F},
      {U'5', false, false, U'5'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.code));
    EXPECT_EQ(is_ideograph(c.code), c.ideograph);
    EXPECT_EQ(is_katakana_word_part(c.code), c.katakana_word);
    EXPECT_EQ(narrow_full_width(c.code), c.narrow);
  }
}

// A half-width kana takes the mark after it only where the pair is one
// full-width kana; any other mark stays for the next read.
TEST(Japanese, HalfWidthKanaWidenWithTheMarkThatFoldsIn) {
  struct Case {
    std::string_view text;
    std::string_view widened;  // read one widened character at a time
  };
  // ｲ and ｱ have no marked full-width form here, so their marks come out alone as ゛ and ゜.
  const Case cases[] = {
      {"ｶﾞｷﾞﾊﾟﾋﾞﾌﾟ", "ガギパビプ"}, {"ｳﾞｲﾞ", "ヴイ゛"}, {"ﾂﾞﾄﾞﾁﾞｯ", "ヅドヂッ"}, {"ｱﾟﾝ", "ア゜ン"},
      {"｡｢ｰ｣､･", "。「ー」、・"},   {"ﾊ", "ハ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string widened;
    // No step in the loop header, because the calls in the body move the position.
    for (std::size_t at = 0; at < c.text.size();) {
      const char32_t code = next_code_point(c.text, at);
      // The position must already be past the kana, so decoding is a statement of its own. For ｶﾞ
      // it goes from 0 to 3, then to 6 as the mark folds in; after ｲ it stays, and the next round
      // reads ﾞ. For a lone ﾊ it is already at the text's end.
      append_utf8(widened, widen_half_width_kana(code, c.text, at));
    }
    EXPECT_EQ(widened, c.widened);
  }
}

}  // namespace
}  // namespace tavimo
