/*
 * Checks the UTF-8 helpers: validation, encoding, decoding forwards and backwards, counting,
 * stepping by characters and lowering of ASCII letters. Hand-written byte sequences pin the edges
 * of what is valid, and a round trip from code points to bytes and back ties the encoder to both
 * directions of decoding. The validator is then compared with a slower decoder written out here,
 * on seeded random mixes of pieces. The tests share no state, so they can run in any order.
 */
#include "app/core/text/utf8.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tavimo {
namespace {

TEST(Utf8, Validation) {
  struct Case {
    std::string_view bytes;
    bool valid;
  };
  // A view made from a literal ends at its first NUL, so a case holding a zero byte would be
  // silently cut there.
  const Case cases[] = {
      {"", true},
      {"abc", true},
      {"\xEF\xBB\xBF\xE3\x81\x82", true},  // BOM, あ
      {"\xF0\x9F\x98\x80", true},          // emoji
      {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
      {"\xEF\xBF\xBF", true},              // U+FFFF
      {"\xED\x9F\xBF", true},              // U+D7FF, the last before the surrogates
      {"\x82\xA0", false},                 // Shift_JIS あ
      {"\xE3\x81", false},                 // cut short
      {"\xE3\x81\xE3\x81\x82", false},     // cut short by the next character
      {"\xC0\xAF", false},                 // overlong
      {"\xE0\x80\xAF", false},             // overlong
      {"\xED\xA0\x80", false},             // surrogate
      {"\xF4\x90\x80\x80", false},         // above U+10FFFF
      {"\xFF", false},
      {"a\x80", false},
      {"abcdefghijklmnop\x80", false},  // after a run of ASCII taken eight at a time
      {"abcdefgh\xE3\x81\x82ijklmnop", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
}

// Every code point of each length, at the edges of its range and between.
TEST(Utf8, DecodesWhatItEncodes) {
  // U+0000 puts a real zero byte into the text, which std::string carries. 0xD7FF and 0xE000 stand
  // on either side of the surrogates, which valid text cannot hold.
  const std::vector<char32_t> codes = {0,      U'a',   0x7F,    0x80,  U'é',
                                       0x7FF,  0x800,  U'あ',   U'한', 0xD7FF,
                                       0xE000, 0xFFFF, 0x10000, U'😀',  0x10FFFF};
  std::string text;
  for (const char32_t code : codes) append_utf8(text, code);
  ASSERT_TRUE(is_valid_utf8(text));
  const auto length_of = [](char32_t code) -> std::size_t {
    return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
  };
  std::size_t at = 0;
  std::vector<char32_t> decoded;
  std::vector<char32_t> before;
  // The second condition keeps codes[decoded.size()] in range and ends the loop even if a broken
  // decoder stops advancing.
  while (at < text.size() && decoded.size() < codes.size()) {
    // The length has to be asked for while at is still on the lead byte, since next_code_point
    // moves it on.
    EXPECT_EQ(utf8_length(static_cast<unsigned char>(text[at])), length_of(codes[decoded.size()]));
    decoded.push_back(next_code_point(text, at));
    // By now at is just past the character, so looking back from there must give the same one
    // again.
    before.push_back(code_point_before(text, at));
  }
  EXPECT_EQ(at, text.size());
  EXPECT_EQ(decoded, codes);
  EXPECT_EQ(before, codes);
  // Nothing stands before offset 0, and the answer is the same 0 that a real U+0000 gives.
  EXPECT_EQ(code_point_before(text, 0), 0u);
  const std::u32string whole(codes.begin(), codes.end());
  EXPECT_EQ(decode_utf8(text), whole);
  EXPECT_EQ(encode_utf8(whole), text);
}

TEST(Utf8, KnownForms) {
  std::string text;
  append_utf8(text, U'あ');
  append_utf8(text, U'😀');
  EXPECT_EQ(text, "\xE3\x81\x82\xF0\x9F\x98\x80");
  std::size_t at = 0;
  EXPECT_EQ(next_code_point("aあ", at), U'a');
  EXPECT_EQ(next_code_point("aあ", at), U'あ');
  EXPECT_EQ(at, 4u);
  EXPECT_EQ(code_point_before("aあ", 1), U'a');
}

TEST(Utf8, CountsAndSteps) {
  struct Case {
    std::string_view text;
    std::size_t code_points;
  };
  const Case cases[] = {{"", 0}, {"abc", 3}, {"あい", 2}, {"a😀b", 3}};
  for (const Case& c : cases)
    EXPECT_EQ(count_code_points(c.text), c.code_points) << ::testing::PrintToString(c.text);

  // The characters start at bytes 0, 1, 4 and 8 of 9, so two steps from 1 cross 3 + 4 bytes and
  // end at 8.
  constexpr std::string_view TEXT = "aあ😀b";
  EXPECT_EQ(advance_code_points(TEXT, 0, 2), 4u);
  EXPECT_EQ(advance_code_points(TEXT, 1, 2), 8u);
  EXPECT_EQ(advance_code_points(TEXT, 4, 9), TEXT.size());  // past the end: the end
  EXPECT_EQ(character_start(TEXT, 3), 1u);                  // inside あ
  EXPECT_EQ(character_start(TEXT, 6), 4u);                  // inside the emoji
  EXPECT_EQ(character_start(TEXT, 8), 8u);
  EXPECT_EQ(ascii_lower("UTF-8 Ä"), "utf-8 Ä");  // Ä is no ASCII capital
}

// The validator's fast paths against a plain decoder that checks every rule
// on its own, on random mixes of good and broken bytes.
bool plain_valid(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07u;
    } else {
      return false;
    }
    // Checked before the trailing bytes are read, so the loop below stays within the view; at is
    // below the size here, so the subtraction cannot wrap.
    if (bytes.size() - at < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
      const auto byte = static_cast<unsigned char>(bytes[at + i]);
      if ((byte & 0xC0) != 0x80) return false;
      // Each trailing byte adds six bits: E3 81 82 goes 0x3, 0xC1, 0x3042.
      code = code << 6 | (byte & 0x3Fu);
    }
    // Smallest code point allowed for each length, with index 0 as filler. C1 BF decodes to 0x7F,
    // below 0x80, and so is refused as overlong.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    at += length;
  }
  return true;
}

TEST(Utf8, ValidationAgreesWithAPlainDecoderOnRandomText) {
  std::mt19937 random(12);
  // Joining can change validity: a lone E3 followed by two 80 pieces makes a valid character.
  const std::vector<std::string> pieces = {"a",
                                           "abcdefgh",
                                           "\xE3\x81\x82",
                                           "\xED\x9F\xBF",
                                           "\xED\xA0\x80",
                                           "\xE0\xA0\x80",
                                           "\xE0\x9F\xBF",
                                           "\xC3\xA9",
                                           "\xC1\xBF",
                                           "\xF0\x9F\x98\x80",
                                           "\xF4\x90\x80\x80",
                                           "\x80",
                                           "\xFF",
                                           "\xE3"};
  // Both bounds are inclusive, hence the minus one.
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> count(0, 12);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int n = count(random); n > 0; --n) text += pieces[pick(random)];
    ASSERT_EQ(is_valid_utf8(text), plain_valid(text)) << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace tavimo
