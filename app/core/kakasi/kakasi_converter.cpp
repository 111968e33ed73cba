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

#include "app/core/kakasi/kakasi_converter.hpp"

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

#include "app/core/text/japanese.hpp"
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

std::mutex& kakasi_mutex() {
  static std::mutex mutex;
  return mutex;
}

// KAKASI's readings of `euc` (NUL-terminated EUC-JP), split into segments.
std::string call_kakasi(std::string& euc) {
  std::lock_guard lock(kakasi_mutex());
  static bool configured = false;  // guarded by kakasi_mutex
  if (!configured) {
    // Hiragana for kanji and katakana, segments separated by U+001F; what was
    // read from kanji is printed as 漢字[かんじ], so each reading comes with
    // the characters it belongs to. (The cut points are those without -f.)
    static char arguments[][8] = {"kakasi", "-ieuc", "-oeuc", "-JH", "-KH", "-s", "-f", "-S\x1f"};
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

// EUC-JP codes that KAKASI writes differently in its output than it was fed.
constexpr std::string_view EUC_VU = "\xA5\xF4";                // ヴ, written う゛
constexpr std::string_view EUC_U_VOICED = "\xA4\xA6\xA1\xAB";  // う゛
constexpr unsigned char EUC_KATAKANA_ROW = 0xA5;
constexpr unsigned char EUC_HIRAGANA_ROW = 0xA4;
constexpr unsigned char EUC_LAST_PLAIN_KATAKANA = 0xF3;  // ン; ヴ ヵ ヶ follow

std::size_t euc_length(unsigned char lead) { return lead >= 0x80 ? 2 : 1; }

// Where the characters `shown` (KAKASI's output) end in `fed` when they begin
// at `at`, or npos when they are not what was fed there. Katakana come out as
// hiragana (ヴ as う゛, ヽ ヾ as ゝ ゞ); everything else as it went in.
std::size_t match_fed(std::string_view shown, std::string_view fed, std::size_t at) {
  std::size_t i = 0;
  while (i < shown.size()) {
    if (at >= fed.size()) return std::string_view::npos;
    const std::size_t fed_length = euc_length(static_cast<unsigned char>(fed[at]));
    const std::size_t shown_length = euc_length(static_cast<unsigned char>(shown[i]));
    if (at + fed_length > fed.size() || i + shown_length > shown.size())
      return std::string_view::npos;
    const std::string_view f = fed.substr(at, fed_length);
    const std::string_view s = shown.substr(i, shown_length);
    std::size_t used = shown_length;
    if (f == s) {
    } else if (f == EUC_VU && shown.substr(i).starts_with(EUC_U_VOICED)) {
      used = EUC_U_VOICED.size();
    } else if (fed_length == 2 && shown_length == 2 && f[1] == s[1] &&
               static_cast<unsigned char>(f[0]) == EUC_KATAKANA_ROW &&
               static_cast<unsigned char>(s[0]) == EUC_HIRAGANA_ROW &&
               static_cast<unsigned char>(f[1]) <= EUC_LAST_PLAIN_KATAKANA) {
    } else if ((f == "\xA1\xB3" && s == "\xA1\xB5") || (f == "\xA1\xB4" && s == "\xA1\xB6")) {
      // ヽ ヾ
    } else {
      return std::string_view::npos;
    }
    i += used;
    at += fed_length;
  }
  return at;
}

// Whether KAKASI prints an annotation from this character on: kanji, and the
// marks it reads like kanji (仝 々 〆 ヵ ヶ), which with -JH it always does.
bool starts_annotation(std::string_view euc_character) {
  if (euc_character.size() != 2) return false;
  const auto lead = static_cast<unsigned char>(euc_character[0]);
  return lead >= 0xB0 || euc_character == "\xA1\xB8" || euc_character == "\xA1\xB9" ||
         euc_character == "\xA1\xBA" || euc_character == "\xA5\xF5" || euc_character == "\xA5\xF6";
}

// KAKASI's EUC-JP output as UTF-8.
std::string decode_euc(std::string_view euc) {
  const JisTables& tables = jis_tables();
  std::string out;
  out.reserve(euc.size() + euc.size() / 2);
  for (std::size_t i = 0; i < euc.size(); ++i) {
    const auto byte = static_cast<unsigned char>(euc[i]);
    if (byte < 0x80) {
      out += static_cast<char>(byte);
    } else if (byte >= 0xA1 && byte <= 0xFE && i + 1 < euc.size() &&
               static_cast<unsigned char>(euc[i + 1]) >= 0xA1 &&
               static_cast<unsigned char>(euc[i + 1]) <= 0xFE) {
      const auto low = static_cast<unsigned char>(euc[++i]);
      const char32_t code = tables.unicode_of[(byte - 0xA1) * JIS_ROWS + (low - 0xA1)];
      if (code == 0) throw std::runtime_error("KAKASI gave a character outside JIS X 0208");
      append_utf8(out, code);
    } else {
      throw std::runtime_error("KAKASI gave bytes that are not EUC-JP");
    }
  }
  return out;
}

// What KAKASI is fed for the character `code` that stands in `text` from
// `start` to `next`. KAKASI reads ヶ and ヵ as nothing where they stand for
// the counter 箇 (3ヶ月 came out as 3がつ, March): after a number they are fed
// as 箇, which it reads か, and with what follows かげつ, かしょ. After
// anything else its dictionary knows the word (霞ヶ関), and after a kanji
// numeral too (八ヶ岳) unless a counter follows.
char32_t fed_as(char32_t code, std::string_view text, std::size_t start, std::size_t next) {
  if (code != U'ヶ' && code != U'ヵ') return code;
  const char32_t before = start == 0 ? 0 : narrow_full_width(code_point_before(text, start));
  if (before >= U'0' && before <= U'9') return U'箇';
  constexpr std::u32string_view KANJI_NUMERALS = U"〇一二三四五六七八九十百千万";
  constexpr std::u32string_view COUNTED = U"月所国年";
  if (before == 0 || KANJI_NUMERALS.find(before) == std::u32string_view::npos ||
      next >= text.size())
    return code;
  std::size_t at = next;
  return COUNTED.find(next_code_point(text, at)) == std::u32string_view::npos ? code : U'箇';
}

// Characters fed to KAKASI in one call, with where each came from in the text.
struct FedRun {
  std::string euc;
  // For every byte of `euc`, the offset in the text of the character it
  // belongs to; one more entry for the end of the run.
  std::vector<std::size_t> origin;

  void clear() {
    euc.clear();
    origin.clear();
  }
};

class KakasiConverter final : public KanaConverter {
 private:
  // KAKASI has no way to be told a reading, so fixed readings are passed by.
  std::vector<KanaSegment> convert(std::string_view text,
                                   std::span<const FixedReading> /*fixed*/) override {
    const JisTables& tables = jis_tables();
    std::vector<KanaSegment> segments;
    FedRun fed;
    std::size_t kept_out_from = 0;  // start of the UTF-8 that goes around KAKASI
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t start = at;
      char32_t code = next_code_point(text, at);
      if (is_half_width_kana(code)) {
        code = widen_half_width_kana(code, text, at);
      }
      code = fed_as(code, text, start, at);
      const std::uint16_t euc = code < 0x10000 ? tables.euc_of[code] : 0;
      if ((code >= 0x20 && code < 0x7F) || euc != 0) {
        flush_kept_out(text.substr(kept_out_from, start - kept_out_from), segments);
        kept_out_from = at;
        if (euc != 0) {
          fed.euc += static_cast<char>(euc >> 8);
          fed.euc += static_cast<char>(euc & 0xFF);
          fed.origin.insert(fed.origin.end(), 2, start);
        } else {
          fed.euc += static_cast<char>(code);
          fed.origin.push_back(start);
        }
      } else {
        flush_fed(text, fed, start, segments);
      }
    }
    flush_fed(text, fed, text.size(), segments);
    flush_kept_out(text.substr(kept_out_from), segments);
    return segments;
  }

  static void flush_kept_out(std::string_view kept_out, std::vector<KanaSegment>& segments) {
    if (kept_out.empty()) return;
    segments.push_back({std::string(kept_out), std::string(kept_out)});
  }

  // Reads the run `fed`, which ends at `end` in `text`, and pairs what KAKASI
  // prints with the characters it was fed: `漢字[かんじ]` for what it read
  // from kanji, everything else as it came out (katakana as hiragana).
  static void flush_fed(std::string_view text, FedRun& fed, std::size_t end,
                        std::vector<KanaSegment>& segments) {
    if (fed.euc.empty()) return;
    fed.origin.push_back(end);
    const std::string out = call_kakasi(fed.euc);
    const std::string_view shown(out);
    const std::size_t first = segments.size();
    std::size_t paired_to = 0;  // in fed.euc
    bool lost = false;          // something could not be paired: the rest stays unpaired
    bool after_unread = false;  // the last thing printed was an empty annotation
    bool separator_pending = false;
    std::string original;  // of the segment being read, in UTF-8
    std::string reading;   // in EUC-JP
    const auto close_segment = [&] {
      if (original.empty() && reading.empty()) return;
      segments.push_back({std::move(original), decode_euc(reading), !lost});
      original.clear();
      reading.clear();
    };
    const auto take = [&](std::size_t to) {
      original.append(text.substr(fed.origin[paired_to], fed.origin[to] - fed.origin[paired_to]));
      paired_to = to;
    };
    for (std::size_t i = 0; i < shown.size();) {
      if (shown[i] == SEPARATOR) {
        // Without -f an empty reading prints nothing, and KAKASI then leaves
        // out the separator after it, and the one before it unless one
        // follows. Doing the same here keeps the cut points.
        if (!after_unread) separator_pending = true;
        after_unread = false;
        ++i;
        continue;
      }
      after_unread = false;
      const std::size_t length = euc_length(static_cast<unsigned char>(shown[i]));
      if (!lost && starts_annotation(shown.substr(i, length))) {
        const std::size_t open = shown.find('[', i);
        const std::size_t separator = shown.find(SEPARATOR, i);
        const std::size_t close = open == std::string_view::npos ? open : shown.find(']', open);
        if (close != std::string_view::npos && open < separator) {
          const std::size_t base_end = match_fed(shown.substr(i, open - i), fed.euc, paired_to);
          if (base_end != std::string_view::npos) {
            after_unread = close == open + 1;
            if (separator_pending && (!after_unread || shown.substr(close + 1, 1) == "\x1f"))
              close_segment();
            separator_pending = false;
            take(base_end);
            reading.append(shown.substr(open + 1, close - open - 1));
            i = close + 1;
            continue;
          }
        }
      }
      if (separator_pending) close_segment();
      separator_pending = false;
      std::size_t used = length;
      if (shown.substr(i).starts_with(EUC_U_VOICED)) used = EUC_U_VOICED.size();
      if (!lost) {
        std::size_t char_end = match_fed(shown.substr(i, used), fed.euc, paired_to);
        if (char_end == std::string_view::npos && used != length) {
          used = length;
          char_end = match_fed(shown.substr(i, used), fed.euc, paired_to);
        }
        if (char_end == std::string_view::npos) {
          // What is left of the run goes with this segment, unpaired.
          lost = true;
          take(fed.euc.size());
        } else {
          take(char_end);
        }
      }
      reading.append(shown.substr(i, used));
      i += used;
    }
    close_segment();
    // What nothing claimed goes on the last segment of the run, unpaired.
    if (paired_to < fed.euc.size()) {
      if (segments.size() == first) segments.push_back({std::string(), std::string(), false});
      segments.back().original.append(
          text.substr(fed.origin[paired_to], fed.origin.back() - fed.origin[paired_to]));
      segments.back().paired = false;
    }
    fed.clear();
  }
};

}  // namespace

std::unique_ptr<KanaConverter> make_kakasi_converter() {
  return std::make_unique<KakasiConverter>();
}

}  // namespace tavimo
