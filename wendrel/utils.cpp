#include "wendrel/utils.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "wendrel/regex.hpp"
#include "wendrel/tokenizer/symbols.hpp"

namespace wendrel {

namespace {

bool is_continuation(unsigned char byte) noexcept { return (byte & 0xC0) == 0x80; }

// Decodes the well-formed UTF-8 sequence at `at`; returns its length in bytes,
// or 0 when the bytes there are not one.
std::size_t decode(std::string_view text, std::size_t at, char32_t& out) noexcept {
  const std::size_t n = text.size();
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
  if (n - at < length || byte(at + 1) < low || byte(at + 1) > high) {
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

bool is_unicode_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The byte offset of the character that follows the one starting at `at`.
std::size_t next_char(std::string_view text, std::size_t at) noexcept {
  ++at;
  while (at < text.size() && is_continuation(static_cast<unsigned char>(text[at]))) {
    ++at;
  }
  return at;
}

}  // namespace

namespace {

[[noreturn]] void bad_utf8(std::size_t at) {
  throw std::invalid_argument("text is not valid UTF-8 at byte offset " + std::to_string(at));
}

}  // namespace

namespace {

#if defined(__SSE2__)
// Hangul, kana and CJK text is long runs of three-byte characters. From a
// character boundary `i`, this passes over every whole well-formed
// three-byte character of such a run, 48 bytes (16 characters) at a time,
// and stops before the first thing that is not one, which the byte-wise
// check then judges.
std::size_t skip_three_byte_run(const unsigned char* p, std::size_t i, std::size_t n) noexcept {
  struct Block {
    std::array<unsigned char, 16> mask;
    std::array<unsigned char, 16> expected;
  };
  // Lead bytes 1110xxxx at every third byte, continuation bytes 10xxxxxx
  // between them.
  static constexpr std::array<Block, 3> BLOCKS = [] {
    std::array<Block, 3> blocks{};
    for (std::size_t k = 0; k < 3; ++k) {
      for (std::size_t j = 0; j < 16; ++j) {
        const bool lead = (16 * k + j) % 3 == 0;
        blocks[k].mask[j] = lead ? 0xF0 : 0xC0;
        blocks[k].expected[j] = lead ? 0xE0 : 0x80;
      }
    }
    return blocks;
  }();
  const auto load = [](const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
  const auto splat = [](unsigned char byte) { return _mm_set1_epi8(static_cast<char>(byte)); };
  while (n - i >= 48) {
    std::uint64_t failed = 0;
    __m128i last = _mm_setzero_si128();
    for (std::size_t k = 0; k < 3; ++k) {
      const Block& block = BLOCKS[k];
      const __m128i bytes = load(p + i + 16 * k);
      const __m128i shaped = _mm_cmpeq_epi8(_mm_and_si128(bytes, load(block.mask.data())), load(block.expected.data()));
      // The byte before each one; the first byte of the run is a lead, so
      // what stands before it does not matter.
      const __m128i before = _mm_or_si128(_mm_slli_si128(bytes, 1), _mm_srli_si128(last, 15));
      last = bytes;
      // After E0 the next byte must be A0..BF (no overlong form), after ED
      // 80..9F (no surrogate).
      const __m128i top = _mm_and_si128(bytes, splat(0xE0));
      const __m128i overlong = _mm_andnot_si128(_mm_cmpeq_epi8(top, splat(0xA0)), _mm_cmpeq_epi8(before, splat(0xE0)));
      const __m128i surrogate = _mm_andnot_si128(_mm_cmpeq_epi8(top, splat(0x80)), _mm_cmpeq_epi8(before, splat(0xED)));
      const auto bad = static_cast<std::uint64_t>((~_mm_movemask_epi8(shaped) & 0xFFFF) |
                                                  _mm_movemask_epi8(_mm_or_si128(overlong, surrogate)));
      failed |= bad << (16 * k);
    }
    if (failed != 0) {
      return i + static_cast<std::size_t>(std::countr_zero(failed)) / 3 * 3;
    }
    i += 48;
  }
  return i;
}
#endif

// The byte offset where the first broken character starts, or npos.
std::size_t first_bad_utf8(std::string_view text) noexcept {
  // Every text of the library passes here at least once, so this loop is
  // kept tight: ASCII eight bytes at a time, and three-byte characters
  // (Hangul, kana, CJK and their marks) on one path whose only branch is the
  // error.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const auto continuation = [p](std::size_t at) { return (p[at] & 0xC0) == 0x80; };
  std::size_t i = 0;
  while (i < n) {
    const unsigned char lead = p[i];
    if (lead >= 0xE0 && lead <= 0xEF) {
#if defined(__SSE2__)
      if (n - i >= 48) {
        if (const std::size_t past = skip_three_byte_run(p, i, n); past != i) {
          i = past;
          continue;
        }
      }
#endif
      if (n - i < 3) {
        return i;
      }
      // E0 needs A0..BF next (no overlong form), ED 80..9F (no surrogate).
      const unsigned second = p[i + 1];
      const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
      const unsigned high = lead == 0xED ? 0x9F : 0xBF;
      if ((second < low) | (second > high) | !continuation(i + 2)) {
        return i;
      }
      i += 3;
    } else if (lead < 0x80) {
      if (n - i >= 8) {
        std::uint64_t block = 0;
        std::memcpy(&block, p + i, 8);
        if ((block & 0x8080808080808080ULL) == 0) {
          i += 8;
          continue;
        }
      }
      ++i;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      if (n - i < 2 || !continuation(i + 1)) {
        return i;
      }
      i += 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      // F0 needs 90..BF next (no overlong form), F4 80..8F (nothing above U+10FFFF).
      if (n - i < 4) {
        return i;
      }
      const unsigned second = p[i + 1];
      const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
      const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
      if (second < low || second > high || !continuation(i + 2) || !continuation(i + 3)) {
        return i;
      }
      i += 4;
    } else {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

void check_utf8(std::string_view text) {
  // Names the offset where the broken character starts.
  if (const std::size_t at = first_bad_utf8(text); at != std::string_view::npos) {
    bad_utf8(at);
  }
}

std::string_view strip(std::string_view text) {
  std::size_t begin = 0;
  char32_t c = 0;
  while (begin < text.size()) {
    const std::size_t length = decode(text, begin, c);
    if (length == 0 || !is_unicode_space(c)) {
      break;
    }
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && is_continuation(static_cast<unsigned char>(text[start]))) {
      --start;
    }
    if (decode(text, start, c) != end - start || !is_unicode_space(c)) {
      break;
    }
    end = start;
  }
  return text.substr(begin, end - begin);
}

const Regex& _all_punc_or_space() {
  static const Regex test(
      "^[" + Regex::escape(std::string(tokenizer::symbols::ALL_PUNC) + " \t\n\r\v\f") + "]*$");
  return test;
}

std::vector<std::string> _clean_tokens(const std::vector<std::string>& tokens) {
  const Regex& punc_or_space = _all_punc_or_space();
  std::vector<std::string> cleaned;
  cleaned.reserve(tokens.size());
  for (const std::string& token : tokens) {
    // Never fails: a token that is not well-formed UTF-8 holds something
    // other than punctuation, so it stays, trimmed only where its ends decode.
    if (first_bad_utf8(token) != std::string_view::npos || !punc_or_space.match(token)) {
      cleaned.emplace_back(strip(token));
    }
  }
  return cleaned;
}

std::size_t _len(std::string_view text) {
  // Never fails: a byte that starts no well-formed character counts as one,
  // so a broken text still has a length and the caller sees its own bytes.
  if (first_bad_utf8(text) == std::string_view::npos) {
    // Well-formed: every byte but a continuation byte starts a character.
    std::size_t count = 0;
    for (const char ch : text) {
      count += static_cast<std::size_t>(!is_continuation(static_cast<unsigned char>(ch)));
    }
    return count;
  }
  std::size_t count = 0;
  std::size_t at = 0;
  char32_t c = 0;
  while (at < text.size()) {
    const std::size_t length = decode(text, at, c);
    at += length == 0 ? 1 : length;
    ++count;
  }
  return count;
}

std::vector<std::string> _minimize(std::string_view the_string, std::string_view delim, std::size_t max_size) {
  if (delim.empty()) {
    throw std::invalid_argument("_minimize: the delimiter must not be empty");
  }
  if (max_size == 0) {
    throw std::invalid_argument("_minimize: the maximum size must be at least 1");
  }
  check_utf8(the_string);
  check_utf8(delim);

  // Work on byte offsets into the one input; a whole UTF-8 delimiter found in
  // UTF-8 text always starts on a character boundary.
  std::vector<std::string> pieces;
  const std::size_t n = the_string.size();
  std::size_t rest = 0;
  for (;;) {
    if (the_string.substr(rest).starts_with(delim)) {
      rest += delim.size();
    }
    if (n - rest <= max_size) {
      // No more characters than bytes: all that is left fits.
      pieces.emplace_back(the_string.substr(rest));
      return pieces;
    }
    std::size_t reach = rest;
    for (std::size_t count = 0; reach < n && count < max_size; ++count) {
      reach = next_char(the_string, reach);
    }
    if (reach == n) {
      pieces.emplace_back(the_string.substr(rest));
      return pieces;
    }
    const std::size_t found = the_string.substr(rest, reach - rest).rfind(delim);
    const std::size_t cut = found == std::string_view::npos ? reach : rest + found;
    pieces.emplace_back(the_string.substr(rest, cut - rest));
    rest = cut;
  }
}

}  // namespace wendrel
