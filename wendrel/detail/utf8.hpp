#pragma once

// UTF-8 as the library reads and writes it: the one place that knows how
// characters are laid out in bytes. Well-formed means what Unicode allows:
// no overlong forms, no surrogates, nothing above U+10FFFF, no cut-off
// sequence.
//
//   char32_t c = 0;
//   decode("가a", 0, c) == 3 && c == U'가'
//   next("가a", 0) == 3
//   first_invalid("ok\xC3") == 2
//   count("가a。") == 3

#include <cstddef>
#include <string>
#include <string_view>

namespace wendrel::detail::utf8 {

[[nodiscard]] constexpr bool is_continuation(unsigned char byte) noexcept {
  return (byte & 0xC0) == 0x80;
}

// Decodes the character that starts at byte `at` into `out` and returns its
// length in bytes, or 0 when the bytes there are no well-formed character.
// Inline: strip and the cutting call it once per character.
[[nodiscard]] inline std::size_t decode(std::string_view text, std::size_t at,
                                        char32_t& out) noexcept {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    out = lead;
    return 1;
  }
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) {
      low = 0xA0;  // no overlong forms
    } else if (lead == 0xED) {
      high = 0x9F;  // no surrogates
    }
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) {
      low = 0x90;
    } else if (lead == 0xF4) {
      high = 0x8F;  // nothing above U+10FFFF
    }
  } else {
    return 0;
  }
  if (text.size() - at < length || byte(at + 1) < low || byte(at + 1) > high) {
    return 0;
  }
  char32_t value = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (!is_continuation(byte(at + i))) {
      return 0;
    }
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  out = value;
  return length;
}

// The byte offset after the character that starts at `at`: past the
// continuation bytes that follow its first byte. In well-formed text, the
// start of the next character (or the end).
[[nodiscard]] inline std::size_t next(std::string_view text, std::size_t at) noexcept {
  ++at;
  while (at < text.size() && is_continuation(static_cast<unsigned char>(text[at]))) {
    ++at;
  }
  return at;
}

// The byte offset where the first character that is not well-formed
// starts, or npos when the whole text is well-formed.
[[nodiscard]] std::size_t first_invalid(std::string_view text) noexcept;

// Appends the code point `c` (at most U+10FFFF, not a surrogate).
void append(std::string& out, char32_t c);

// `text` with the ASCII capitals made small and every other byte as it is,
// so that UTF-8 stays UTF-8: for language codes, which are ASCII.
//   ascii_lower("KO") == "ko"
[[nodiscard]] std::string ascii_lower(std::string_view text);

// The number of code points. Never fails: each byte that starts no
// well-formed character counts as one.
[[nodiscard]] std::size_t count(std::string_view text) noexcept;

}  // namespace wendrel::detail::utf8
