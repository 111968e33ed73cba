// The kana converter over KAKASI's C library; the only file that includes its
// header. KAKASI keeps all its state in globals and is not safe to call from
// two threads, so every call goes through one process-wide lock.
//
// Facts about Debian's KAKASI 2.3.6 that shape this file:
//  - Its UTF-8 input does not work inside the library (kakasi_do reads the
//    rest of each character from standard input), so the text goes in and out
//    as EUC-JP.
//  - Only ASCII printables and two-byte JIS X 0208 characters are safe to feed
//    it. NUL and 0xFF cut the text short, SO/SI/ESC leave a shift state for
//    the next call, JIS X 0212 comes back as a wrong kanji, and U+001F is our
//    segment separator. Everything else is kept out and put back in its place
//    as a segment of its own.
//  - Half-width katakana at the start of a call are sometimes read from
//    uninitialised memory, so they are made full-width first (and so get their
//    readings like any katakana).
//  - The library leaks a 24-byte buffer of its own (putcharpbuf); accepted,
//    it does not grow with the text. The leak checker's suppressions name
//    that function alone.

#include "app/core/kakasi/kana_converter.hpp"

#include <iconv.h>
#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/text/utf8.hpp"

extern "C" {
#include <libkakasi.h>
}

// Debian builds KAKASI with _FORTIFY_SOURCE, and the library does
// sprintf(buf, "%s%c%c", buf, ...) on its own buffer. The fortified
// __sprintf_chk writes the output over its source as it goes, which loses the
// reading of a kanji before っ (行った came out as た). The static library is
// linked with --wrap=__sprintf_chk so that its calls land here: format into a
// scratch buffer first, then copy, keeping glibc's length check.
extern "C" {
[[noreturn]] void __chk_fail(void);
int __wrap___sprintf_chk(char* destination, int flag, std::size_t destination_length,
                         const char* format, ...);
}

int __wrap___sprintf_chk(char* destination, int /*flag*/, std::size_t destination_length,
                         const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  char small[512];
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    return length;
  }
  const std::size_t size = static_cast<std::size_t>(length) + 1;
  if (size > destination_length) __chk_fail();
  if (size <= sizeof small) {
    std::memcpy(destination, small, size);
  } else {
    // No exceptions may cross the C library's frames.
    char* big = static_cast<char*>(std::malloc(size));
    if (big == nullptr) std::abort();
    std::vsnprintf(big, size, format, again);
    std::memcpy(destination, big, size);
    std::free(big);
  }
  va_end(again);
  return length;
}

namespace tavimo {
namespace {

constexpr char SEPARATOR = '\x1f';
constexpr int JIS_ROWS = 94;

// JIS X 0208 in both directions, as the system's iconv maps EUC-JP. Only
// characters that go out and come back as themselves are in `euc_of`.
struct JisTables {
  std::vector<std::uint16_t> euc_of = std::vector<std::uint16_t>(0x10000, 0);
  std::array<char32_t, JIS_ROWS * JIS_ROWS> unicode_of{};
};

const JisTables& jis_tables() {
  static const JisTables tables = [] {
    JisTables built;
    const iconv_t decoder = iconv_open("UTF-32LE", "EUC-JP");
    if (decoder == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv has no EUC-JP");
    for (int high = 0xA1; high <= 0xFE; ++high) {
      for (int low = 0xA1; low <= 0xFE; ++low) {
        char in[2] = {static_cast<char>(high), static_cast<char>(low)};
        unsigned char out[8] = {};
        char* in_at = in;
        std::size_t in_left = 2;
        char* out_at = reinterpret_cast<char*>(out);
        std::size_t out_left = sizeof out;
        iconv(decoder, nullptr, nullptr, nullptr, nullptr);
        if (iconv(decoder, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1))
          continue;
        if (sizeof out - out_left != 4) continue;
        const char32_t code = out[0] | (out[1] << 8) | (out[2] << 16) | (char32_t{out[3]} << 24);
        built.unicode_of[(high - 0xA1) * JIS_ROWS + (low - 0xA1)] = code;
        if (code >= 0x80 && code < 0x10000 && built.euc_of[code] == 0)
          built.euc_of[code] = static_cast<std::uint16_t>(high << 8 | low);
      }
    }
    iconv_close(decoder);
    return built;
  }();
  return tables;
}

// Full-width forms of U+FF61..U+FF9F.
constexpr std::array<char16_t, 63> FULL_WIDTH_KANA{
    u'。', u'「', u'」', u'、', u'・', u'ヲ', u'ァ', u'ィ', u'ゥ', u'ェ', u'ォ', u'ャ', u'ュ',
    u'ョ', u'ッ', u'ー', u'ア', u'イ', u'ウ', u'エ', u'オ', u'カ', u'キ', u'ク', u'ケ', u'コ',
    u'サ', u'シ', u'ス', u'セ', u'ソ', u'タ', u'チ', u'ツ', u'テ', u'ト', u'ナ', u'ニ', u'ヌ',
    u'ネ', u'ノ', u'ハ', u'ヒ', u'フ', u'ヘ', u'ホ', u'マ', u'ミ', u'ム', u'メ', u'モ', u'ヤ',
    u'ユ', u'ヨ', u'ラ', u'リ', u'ル', u'レ', u'ロ', u'ワ', u'ン', u'゛', u'゜'};

bool is_half_width_kana(char32_t code) { return code >= 0xFF61 && code <= 0xFF9F; }

// The full-width katakana for a half-width one and the (semi-)voiced mark
// that may follow it: ｶﾞ is ガ, ﾊﾟ is パ, ｳﾞ is ヴ. `mark` is 0 when none follows;
// returns 0 when the pair does not combine.
char32_t combine_kana(char32_t full, char32_t mark) {
  const bool voiced = mark == 0xFF9E;
  const bool semi_voiced = mark == 0xFF9F;
  if (!voiced && !semi_voiced) return 0;
  if (voiced && full == U'ウ') return U'ヴ';
  if (voiced && ((full >= U'カ' && full <= U'チ' && (full - U'カ') % 2 == 0) || full == U'ツ' ||
                 full == U'テ' || full == U'ト'))
    return full + 1;
  if (full >= U'ハ' && full <= U'ホ' && (full - U'ハ') % 3 == 0) return full + (voiced ? 1 : 2);
  return 0;
}

std::mutex& kakasi_mutex() {
  static std::mutex mutex;
  return mutex;
}

// KAKASI's readings of `euc` (NUL-terminated EUC-JP), split into segments.
std::string call_kakasi(std::string& euc) {
  std::lock_guard lock(kakasi_mutex());
  static bool configured = false;  // guarded by kakasi_mutex
  if (!configured) {
    // Hiragana for kanji and katakana, segments separated by U+001F.
    static char arguments[][8] = {"kakasi", "-ieuc", "-oeuc", "-JH", "-KH", "-s", "-S\x1f"};
    char* argv[std::size(arguments)];
    for (std::size_t i = 0; i < std::size(arguments); ++i) argv[i] = arguments[i];
    if (kakasi_getopt_argv(static_cast<int>(std::size(argv)), argv) != 0)
      throw std::runtime_error("KAKASI refused its options");
    configured = true;
  }
  char* result = kakasi_do(euc.data());
  if (result == nullptr) throw std::runtime_error("KAKASI gave no result");
  std::string out(result);
  kakasi_free(result);
  return out;
}

class KakasiConverter final : public KanaConverter {
 public:
  std::vector<std::string> readings(std::string_view text) override {
    if (!is_valid_utf8(text)) throw std::invalid_argument("the text is not valid UTF-8");
    const JisTables& tables = jis_tables();
    std::vector<std::string> segments;
    std::string fed;       // EUC-JP for KAKASI
    std::string kept_out;  // UTF-8 that goes around it
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t start = at;
      char32_t code = next_code_point(text, at);
      if (is_half_width_kana(code)) {
        code = FULL_WIDTH_KANA[code - 0xFF61];
        std::size_t after = at;
        if (after < text.size()) {
          const char32_t combined = combine_kana(code, next_code_point(text, after));
          if (combined != 0) {
            code = combined;
            at = after;
          }
        }
      }
      const std::uint16_t euc = code < 0x10000 ? tables.euc_of[code] : 0;
      if ((code >= 0x20 && code < 0x7F) || euc != 0) {
        flush_kept_out(kept_out, segments);
        if (euc != 0) {
          fed += static_cast<char>(euc >> 8);
          fed += static_cast<char>(euc & 0xFF);
        } else {
          fed += static_cast<char>(code);
        }
      } else {
        flush_fed(fed, segments);
        kept_out.append(text, start, at - start);
      }
    }
    flush_fed(fed, segments);
    flush_kept_out(kept_out, segments);
    return segments;
  }

 private:
  static void flush_kept_out(std::string& kept_out, std::vector<std::string>& segments) {
    if (kept_out.empty()) return;
    segments.push_back(std::move(kept_out));
    kept_out.clear();
  }

  static void flush_fed(std::string& fed, std::vector<std::string>& segments) {
    if (fed.empty()) return;
    const std::string out = call_kakasi(fed);
    fed.clear();
    const JisTables& tables = jis_tables();
    std::string segment;
    for (std::size_t i = 0; i < out.size(); ++i) {
      const auto byte = static_cast<unsigned char>(out[i]);
      if (byte == SEPARATOR) {
        if (!segment.empty()) segments.push_back(std::move(segment));
        segment.clear();
      } else if (byte < 0x80) {
        segment += static_cast<char>(byte);
      } else if (byte >= 0xA1 && byte <= 0xFE && i + 1 < out.size() &&
                 static_cast<unsigned char>(out[i + 1]) >= 0xA1 &&
                 static_cast<unsigned char>(out[i + 1]) <= 0xFE) {
        const auto low = static_cast<unsigned char>(out[++i]);
        const char32_t code = tables.unicode_of[(byte - 0xA1) * JIS_ROWS + (low - 0xA1)];
        if (code == 0) throw std::runtime_error("KAKASI gave a character outside JIS X 0208");
        append_utf8(segment, code);
      } else {
        throw std::runtime_error("KAKASI gave bytes that are not EUC-JP");
      }
    }
    if (!segment.empty()) segments.push_back(std::move(segment));
  }
};

}  // namespace

std::unique_ptr<KanaConverter> make_kakasi_converter() {
  return std::make_unique<KakasiConverter>();
}

}  // namespace tavimo
