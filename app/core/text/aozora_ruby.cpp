#include "app/core/text/aozora_ruby.hpp"

#include <stdexcept>

#include "app/core/text/japanese.hpp"
#include "app/core/text/utf8.hpp"

namespace tavimo {
namespace {

constexpr char32_t BAR = U'｜';
constexpr char32_t OPEN = U'《';
constexpr char32_t CLOSE = U'》';

bool is_line_end(char32_t c) { return c == U'\r' || c == U'\n' || c == U'\u3000'; }

// What a run of kanji before 《 may hold: kanji of any plane, 々 and 〆, and
// 〇 and ヶ as they stand among kanji (二〇〇, 一ヶ月).
bool is_kanji(char32_t c) {
  return is_ideograph(c) || script_of(c) == Script::kanji_sign || c == U'〇' || c == U'ヶ';
}

// Where `end` next stands in `text` from `from` on, or npos when a line end or
// one of `stops` comes first.
std::size_t find_before(std::u32string_view text, std::size_t from, char32_t end,
                        std::u32string_view stops) {
  for (std::size_t at = from; at < text.size(); ++at) {
    if (text[at] == end) return at;
    if (is_line_end(text[at]) || stops.find(text[at]) != std::u32string_view::npos) break;
  }
  return std::u32string_view::npos;
}

}  // namespace

RubyText parse_aozora_ruby(std::string_view source) {
  if (!is_valid_utf8(source)) throw std::invalid_argument("the text is not valid UTF-8");
  const std::u32string in = decode_utf8(source);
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
      if (close != std::u32string_view::npos && open > at + 1 && close > open + 1) {
        result.readings.push_back(
            {out.size(), open - at - 1, encode_utf8(text.substr(open + 1, close - open - 1))});
        out += text.substr(at + 1, open - at - 1);
        kanji_from = out.size();
        at = close + 1;
        continue;
      }
    } else if (c == OPEN) {
      const std::size_t close = find_before(text, at + 1, CLOSE, MARKS);
      std::size_t run = out.size();
      while (run > kanji_from && is_kanji(out[run - 1])) --run;
      if (close != std::u32string_view::npos && close > at + 1 && run < out.size()) {
        result.readings.push_back(
            {run, out.size() - run, encode_utf8(text.substr(at + 1, close - at - 1))});
        kanji_from = out.size();
        at = close + 1;
        continue;
      }
    }
    out += c;
    ++at;
  }
  result.text = encode_utf8(out);
  return result;
}

}  // namespace tavimo
