#include "wendrel/detail/utf8.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace wendrel::detail::utf8 {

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
  const auto load = [](const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  const auto splat = [](unsigned char byte) { return _mm_set1_epi8(static_cast<char>(byte)); };
  while (n - i >= 48) {
    std::uint64_t failed = 0;
    __m128i last = _mm_setzero_si128();
    for (std::size_t k = 0; k < 3; ++k) {
      const Block& block = BLOCKS[k];
      const __m128i bytes = load(p + i + 16 * k);
      const __m128i shaped = _mm_cmpeq_epi8(_mm_and_si128(bytes, load(block.mask.data())),
                                            load(block.expected.data()));
      // The byte before each one; the first byte of the run is a lead, so
      // what stands before it does not matter.
      const __m128i before = _mm_or_si128(_mm_slli_si128(bytes, 1), _mm_srli_si128(last, 15));
      last = bytes;
      // After E0 the next byte must be A0..BF (no overlong form), after ED
      // 80..9F (no surrogate).
      const __m128i top = _mm_and_si128(bytes, splat(0xE0));
      const __m128i overlong =
          _mm_andnot_si128(_mm_cmpeq_epi8(top, splat(0xA0)), _mm_cmpeq_epi8(before, splat(0xE0)));
      const __m128i surrogate =
          _mm_andnot_si128(_mm_cmpeq_epi8(top, splat(0x80)), _mm_cmpeq_epi8(before, splat(0xED)));
      const auto bad =
          static_cast<std::uint64_t>((~_mm_movemask_epi8(shaped) & 0xFFFF) |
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

}  // namespace

std::size_t first_invalid(std::string_view text) noexcept {
  // Every text of the library passes here at least once, so this loop is
  // kept tight: ASCII eight bytes at a time, and three-byte characters
  // (Hangul, kana, CJK and their marks) on one path whose only branch is the
  // error.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const auto continuation = [p](std::size_t at) { return is_continuation(p[at]); };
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

void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::size_t count(std::string_view text) noexcept {
  if (first_invalid(text) == std::string_view::npos) {
    // Well-formed: every byte but a continuation byte starts a character.
    std::size_t characters = 0;
    for (const char ch : text) {
      characters += static_cast<std::size_t>(!is_continuation(static_cast<unsigned char>(ch)));
    }
    return characters;
  }
  std::size_t characters = 0;
  std::size_t at = 0;
  char32_t c = 0;
  while (at < text.size()) {
    const std::size_t length = decode(text, at, c);
    at += length == 0 ? 1 : length;
    ++characters;
  }
  return characters;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace wendrel::detail::utf8
