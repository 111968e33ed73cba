#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavimo {

// The core's one reading and writing of UTF-8. The decoding functions take
// text that is_valid_utf8 has accepted; they do not check it again.

// Whether `bytes` are well-formed UTF-8: no stray continuation bytes, no
// overlong forms, no surrogates, nothing above U+10FFFF.
//   is_valid_utf8("\xE3\x81\x82") == true   // あ
//   is_valid_utf8("\xC0\xAF") == false      // an overlong '/'
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Whether `byte` continues a character rather than starting one.
[[nodiscard]] constexpr bool is_continuation_byte(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The number of bytes of the character whose first byte is `lead`.
[[nodiscard]] constexpr std::size_t utf8_length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The code point that starts at byte `at`; `at` moves past it.
//   std::size_t at = 1;
//   next_code_point("aあ", at) == U'あ' && at == 4
[[nodiscard]] inline char32_t next_code_point(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = utf8_length(lead);
  char32_t code = length == 1 ? lead : lead & (0x3Fu >> (length - 1));
  for (std::size_t i = 1; i < length; ++i)
    code = code << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3Fu);
  at += length;
  return code;
}

// The code point that ends just before byte `at`, or 0 when `at` is 0.
//   code_point_before("aあ", 4) == U'あ'
[[nodiscard]] char32_t code_point_before(std::string_view text, std::size_t at);

// The code points of `text`, counted by their first bytes.
//   count_code_points("aあ") == 2
[[nodiscard]] std::size_t count_code_points(std::string_view text);

// Where the character that holds byte `at` begins: `at` itself, or the
// lead byte before its continuation bytes.
//   character_start("aあ", 2) == 1
[[nodiscard]] inline std::size_t character_start(std::string_view text, std::size_t at) {
  while (at > 0 && at < text.size() && is_continuation_byte(static_cast<unsigned char>(text[at])))
    --at;
  return at;
}

// Where the `count`th code point after byte `from` begins, or the end of
// `text` when it has fewer.
//   advance_code_points("aあい", 0, 2) == 4
[[nodiscard]] std::size_t advance_code_points(std::string_view text, std::size_t from,
                                              std::size_t count);

// `text` with the ASCII capitals made small; every other byte as it is, so
// UTF-8 stays UTF-8.
//   ascii_lower("UTF-8 Ä") == "utf-8 Ä"
[[nodiscard]] std::string ascii_lower(std::string_view text);

// Appends `code`, a Unicode scalar value, in UTF-8.
//   std::string s; append_utf8(s, U'あ');  // s == "\xE3\x81\x82"
void append_utf8(std::string& out, char32_t code);

// `text` as code points, one unit each, for the parts that look at the
// characters around a position.
//   decode_utf8("aあ") == U"aあ"
[[nodiscard]] std::u32string decode_utf8(std::string_view text);

// `code_points`, Unicode scalar values, in UTF-8.
//   encode_utf8(U"aあ") == "aあ"
[[nodiscard]] std::string encode_utf8(std::u32string_view code_points);

}  // namespace tavimo
