/*
 * Checks, measures, steps through and converts UTF-8 text, with no state kept between calls.
 * is_valid_utf8 is the gate: the functions that step or decode take a character's length from its
 * first byte alone, so text it has refused could lead them past the end. decode_utf8 and
 * encode_utf8 are loops over next_code_point and append_utf8, which do the bit work for one
 * character.
 */
#include "app/core/text/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tavimo {
namespace {

constexpr std::uint64_t HIGH_BITS = 0x8080808080808080u;

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p < end) {
    // Runs of ASCII, as in markup, go eight bytes at a time.
    if (*p < 0x80) {
      while (end - p >= 8) {
        std::uint64_t word = 0;
        // Copied rather than read through a cast pointer, since p may stand at any alignment.
        std::memcpy(&word, p, sizeof word);
        // The byte loop below then takes the ASCII left before the first byte of 0x80 or more.
        if ((word & HIGH_BITS) != 0) break;
        p += 8;
      }
      while (p < end && *p < 0x80) ++p;
      continue;
    }
    const unsigned char lead = *p;
    const auto left = static_cast<std::size_t>(end - p);
    // Three-byte characters (kana, kanji, Hangul) are nearly all the rest;
    // E1..EC and EE..EF take any two continuation bytes.
    if (lead >= 0xE1 && lead <= 0xEF && lead != 0xED) {
      if (left < 3 || !is_continuation_byte(p[1]) || !is_continuation_byte(p[2])) return false;
      p += 3;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;   // bounds of the second byte, which rule out
    unsigned char high = 0xBF;  // overlong forms, surrogates and > U+10FFFF
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead == 0xE0) {
      length = 3;
      low = 0xA0;
    } else if (lead == 0xED) {
      length = 3;
      high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      // Here are stray continuation bytes (80..BF), C0 and C1, which only start overlong forms,
      // and F5..FF.
      return false;
    }
    if (left < length) return false;
    // ED A0 80 would be the surrogate U+D800: A0 is above 9F, so it is refused.
    if (p[1] < low || p[1] > high) return false;
    for (std::size_t i = 2; i < length; ++i)
      if (!is_continuation_byte(p[i])) return false;
    p += length;
  }
  return true;
}

char32_t code_point_before(std::string_view text, std::size_t at) {
  // For "aあ" and 4, start falls to 2, just after the lead byte, and the step below brings it to 1.
  std::size_t start = at;
  while (start > 0 && is_continuation_byte(static_cast<unsigned char>(text[start - 1]))) --start;
  if (start == 0) return 0;
  --start;
  return next_code_point(text, start);
}

std::size_t count_code_points(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += is_continuation_byte(static_cast<unsigned char>(c)) ? 0 : 1;
  return count;
}

std::size_t advance_code_points(std::string_view text, std::size_t from, std::size_t count) {
  while (count > 0 && from < text.size()) {
    from += utf8_length(static_cast<unsigned char>(text[from]));
    --count;
  }
  // A last character cut short would carry from past the end.
  return std::min(from, text.size());
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    // あ is U+3042: 3 gives E3, then the six-bit groups 1 and 2 give 81 and 82.
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  // Bytes are never fewer than code points, so out does not grow again.
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) out += next_code_point(text, at);
  return out;
}

std::string encode_utf8(std::u32string_view code_points) {
  std::string out;
  // Only a lower bound, exact for ASCII; longer characters may make out grow.
  out.reserve(code_points.size());
  for (const char32_t code : code_points) append_utf8(out, code);
  return out;
}

}  // namespace tavimo
