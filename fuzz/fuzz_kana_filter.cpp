// The KAKASI converter end to end on arbitrary bytes, with a look at every
// text that reaches the library: this program is linked with
// --wrap=kakasi_do, so each call passes through __wrap_kakasi_do below.
//
// Checked:
//  - KAKASI only ever receives NUL-terminated EUC-JP made of ASCII printables
//    and two-byte JIS X 0208 characters (no control bytes, no 0x8E half-width
//    katakana, no 0x8F JIS X 0212, no byte that cuts or shifts its input);
//  - text that is not UTF-8 is refused before KAKASI sees any of it;
//  - every segment is valid UTF-8 and not empty, no half-width katakana come
//    out, and every character that KAKASI cannot take (neither ASCII
//    printable nor JIS X 0208) comes out unchanged and in order;
//  - nothing is left behind in KAKASI: a fixed text still reads the same
//    after every input;
//  - cut where the KAKASI reader cuts a long text into stretches, a text
//    gives the same segments as in one piece.

#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/kakasi/kakasi_converter.hpp"
#include "app/core/kakasi/kakasi_reader.hpp"
#include "app/tests/support/kana_segments.hpp"
#include "fuzz/fuzz_support.hpp"

extern "C" {
char* __real_kakasi_do(char* text);
char* __wrap_kakasi_do(char* text);
}

namespace {

using tavimo::fuzz::fail;
using tavimo::fuzz::reference_valid;
using tavimo::fuzz::require;

constexpr std::size_t LONGEST_INPUT = 4096;
constexpr int JIS_ROWS = 94;

// JIS X 0208 as the system's iconv writes EUC-JP: which code points have a
// two-byte code, and which byte pairs are such a code. Built by encoding,
// the other way round from the converter's own table, so that the two are
// independent.
struct Jis {
  std::vector<bool> pair = std::vector<bool>(JIS_ROWS * JIS_ROWS, false);
  std::vector<bool> code = std::vector<bool>(0x10000, false);
};

const Jis& jis() {
  static const Jis table = [] {
    Jis built;
    const iconv_t encoder = iconv_open("EUC-JP", "UTF-32LE");
    if (encoder == reinterpret_cast<iconv_t>(-1)) fail("iconv has no EUC-JP");
    for (char32_t c = 0x80; c < 0x10000; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      unsigned char in[4] = {static_cast<unsigned char>(c & 0xFF),
                             static_cast<unsigned char>(c >> 8), 0, 0};
      unsigned char out[8] = {};
      char* in_at = reinterpret_cast<char*>(in);
      std::size_t in_left = sizeof in;
      char* out_at = reinterpret_cast<char*>(out);
      std::size_t out_left = sizeof out;
      iconv(encoder, nullptr, nullptr, nullptr, nullptr);
      const bool encoded =
          iconv(encoder, &in_at, &in_left, &out_at, &out_left) != static_cast<std::size_t>(-1);
      const bool two_bytes = encoded && sizeof out - out_left == 2 && out[0] >= 0xA1 &&
                             out[0] <= 0xFE && out[1] >= 0xA1 && out[1] <= 0xFE;
      if (!two_bytes) continue;
      built.code[c] = true;
      built.pair[static_cast<std::size_t>((out[0] - 0xA1) * JIS_ROWS + (out[1] - 0xA1))] = true;
    }
    iconv_close(encoder);
    return built;
  }();
  return table;
}

std::size_t kakasi_calls = 0;

bool is_half_width_kana(char32_t c) { return c >= 0xFF61 && c <= 0xFF9F; }

// The characters KAKASI never gets, in order: what must come through as it is.
std::u32string kept_out(std::string_view valid) {
  std::u32string out;
  for (const char32_t c : tavimo::fuzz::code_points(valid)) {
    const bool fed =
        (c >= 0x20 && c < 0x7F) || (c < 0x10000 && jis().code[c]) || is_half_width_kana(c);
    if (!fed) out += c;
  }
  return out;
}

}  // namespace

char* __wrap_kakasi_do(char* text) {
  ++kakasi_calls;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const std::size_t n = std::strlen(text);
  require(n > 0, "KAKASI was handed an empty text");
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] >= 0x20 && p[i] < 0x7F) continue;
    require(p[i] >= 0xA1 && p[i] <= 0xFE && i + 1 < n && p[i + 1] >= 0xA1 && p[i + 1] <= 0xFE,
            "KAKASI was handed a byte outside ASCII printables and two-byte EUC-JP",
            std::string_view(text, n));
    require(jis().pair[static_cast<std::size_t>((p[i] - 0xA1) * JIS_ROWS + (p[i + 1] - 0xA1))],
            "KAKASI was handed a byte pair that is no JIS X 0208 character",
            std::string_view(text, n));
    ++i;
  }
  return __real_kakasi_do(text);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > LONGEST_INPUT) return 0;
  static const std::unique_ptr<tavimo::KanaConverter> converter = tavimo::make_kakasi_converter();
  static const std::vector<std::string> probe = tavimo::test::readings_of(*converter, "漢字を読む");
  const std::string_view input = tavimo::fuzz::as_text(data, size);

  if (!reference_valid(input)) {
    const std::size_t before = kakasi_calls;
    try {
      static_cast<void>(tavimo::test::readings_of(*converter, input));
      fail("the converter took text that is not valid UTF-8");
    } catch (const std::invalid_argument&) {
    }
    require(kakasi_calls == before, "KAKASI saw some of a text that is not valid UTF-8");
    return 0;
  }

  std::vector<std::string> segments;
  try {
    segments = tavimo::test::readings_of(*converter, input);
  } catch (const std::exception& e) {
    fail("the converter failed on valid UTF-8", e.what());
  }
  std::string joined;
  for (const std::string& segment : segments) {
    require(!segment.empty(), "the converter gave an empty segment");
    require(reference_valid(segment), "the converter gave a segment that is not valid UTF-8",
            segment);
    joined += segment;
  }
  for (const char32_t c : tavimo::fuzz::code_points(joined))
    require(!is_half_width_kana(c), "half-width katakana came out", joined);
  require(kept_out(joined) == kept_out(input),
          "characters KAKASI cannot take did not come through as they were", joined);
  require(tavimo::test::readings_of(*converter, "漢字を読む") == probe,
          "KAKASI kept something of the last text");

  // The reader's own cut rule, at the first place it would cut, however short
  // the stretch before it.
  if (const std::size_t cut = tavimo::kakasi_stretch_end(input, 0, 0); cut < input.size()) {
    std::vector<std::string> stretched =
        tavimo::test::readings_of(*converter, input.substr(0, cut));
    for (std::string& segment : tavimo::test::readings_of(*converter, input.substr(cut)))
      stretched.push_back(std::move(segment));
    require(stretched == segments, "cut at a stretch end, the text reads differently", joined);
  }
  return 0;
}
