/*
 * Takes ruby notation out of a text in one pass from left to right. The source is decoded to code
 * points, plain characters and bases are copied to `out`, and each reading is recorded at its
 * position in `out`, so marks already dropped do not shift it. A mark that completes no notation
 * is copied like any other character.
 */
#include "app/core/text/aozora_ruby.hpp"

#include <stdexcept>

#include "app/core/text/utf8.hpp"

namespace tavimo {
namespace {

constexpr char32_t BAR = U'｜';
constexpr char32_t OPEN = U'《';
constexpr char32_t CLOSE = U'》';

bool is_line_end(char32_t c) { return c == U'\r' || c == U'\n' || c == U'\u3000'; }

// What a run of kanji before 《 may hold.
bool is_kanji(char32_t c) {
  // The four characters named singly lie outside the ranges, so without them a run such as 佐々木
  // would be cut at 々.
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF) || c == U'々' ||
         c == U'〆' || c == U'〇' || c == U'ヶ';
}

// Where `end` next stands in `text` from `from` on, or npos when a line end or
// one of `stops` comes first.
std::size_t find_before(std::u32string_view text, std::size_t from, char32_t end,
                        std::u32string_view stops) {
  // `end` is tested before `stops` because the callers' stops include it; the other way round it
  // would never be found.
  for (std::size_t at = from; at < text.size(); ++at) {
    if (text[at] == end) return at;
    if (is_line_end(text[at]) || stops.find(text[at]) != std::u32string_view::npos) break;
  }
  return std::u32string_view::npos;
}

std::string utf8_of(std::u32string_view text) {
  std::string out;
  for (const char32_t c : text) append_utf8(out, c);
  return out;
}

}  // namespace

RubyText parse_aozora_ruby(std::string_view source) {
  if (!is_valid_utf8(source)) throw std::invalid_argument("the text is not valid UTF-8");
  std::u32string in;
  for (std::size_t at = 0; at < source.size();) in += next_code_point(source, at);
  const std::u32string_view text(in);
  constexpr std::u32string_view MARKS = U"｜《》";

  std::u32string out;
  RubyText result;
  std::size_t kanji_from = 0;  // a run of kanji before 《 begins no earlier (past a base)
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = text[at];
    if (c == BAR) {
      const std::size_t open = find_before(text, at + 1, OPEN, MARKS);
      const std::size_t close =
          open == std::u32string_view::npos ? open : find_before(text, open + 1, CLOSE, MARKS);
      // Both the base and the reading need at least one character. In ｜東京《とうきょう》 `open` is 3 and
      // `close` is 9, which gives start 0 and length 3 - 0 - 1 = 2.
      if (close != std::u32string_view::npos && open > at + 1 && close > open + 1) {
        result.readings.push_back(
            {out.size(), open - at - 1, utf8_of(text.substr(open + 1, close - open - 1))});
        out += text.substr(at + 1, open - at - 1);
        // Keeps a later 《 from reaching back into this base: in ｜東京《とうきょう》都《と》 the second reading
        // covers 都 alone.
        kanji_from = out.size();
        at = close + 1;
        continue;
      }
    } else if (c == OPEN) {
      const std::size_t close = find_before(text, at + 1, CLOSE, MARKS);
      // The base is already in `out`, so the run is counted back from its end; if no kanji stands
      // there, 《 stays as text.
      std::size_t run = out.size();
      while (run > kanji_from && is_kanji(out[run - 1])) --run;
      if (close != std::u32string_view::npos && close > at + 1 && run < out.size()) {
        result.readings.push_back(
            {run, out.size() - run, utf8_of(text.substr(at + 1, close - at - 1))});
        kanji_from = out.size();
        at = close + 1;
        continue;
      }
    }
    out += c;
    ++at;
  }
  result.text = utf8_of(out);
  return result;
}

}  // namespace tavimo
