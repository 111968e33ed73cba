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

// Appends `code`, a Unicode scalar value, in UTF-8.
//   std::string s; append_utf8(s, U'あ');  // s == "\xE3\x81\x82"
void append_utf8(std::string& out, char32_t code);

}  // namespace tavimo
