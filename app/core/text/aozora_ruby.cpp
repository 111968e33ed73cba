#include "app/core/text/aozora_ruby.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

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

constexpr std::string_view BAR_TEXT = "｜";
constexpr std::string_view OPEN_TEXT = "《";

// Where `end` next stands in `text` from byte `from` on, or npos when a line
// end or another mark comes first.
std::size_t find_before(std::string_view text, std::size_t from, char32_t end) {
  for (std::size_t at = from; at < text.size();) {
    const std::size_t here = at;
    const char32_t c = next_code_point(text, at);
    if (c == end) return here;
    if (is_line_end(c) || c == BAR || c == OPEN || c == CLOSE) break;
  }
  return std::string_view::npos;
}

// The text with its marks taken out as it is copied, its positions counted
// in code points.
class Output {
 public:
  explicit Output(std::size_t size) { text.reserve(size); }

  void copy(std::string_view piece) {
    text += piece;
    length += count_code_points(piece);
  }
  // `base`, just copied, with `reading` over it.
  void read_as(std::size_t base_start, std::size_t base_length, std::string_view reading) {
    readings.push_back({base_start, base_length, std::string(reading)});
    kanji_from = text.size();
  }

  std::string text;
  std::size_t length = 0;  // code points of `text`
  std::vector<FixedReading> readings;
  // A run of kanji before 《 begins no earlier (past a base), in bytes.
  std::size_t kanji_from = 0;
};

// A ｜ at `bar`: the base up to 《 and the reading up to 》 go to `out`;
// where the notation ends, or npos when none begins there.
std::size_t take_bar(std::string_view text, std::size_t bar, Output& out) {
  const std::size_t base = bar + BAR_TEXT.size();
  const std::size_t open = find_before(text, base, OPEN);
  if (open == std::string_view::npos || open == base) return std::string_view::npos;
  const std::size_t reading = open + OPEN_TEXT.size();
  const std::size_t close = find_before(text, reading, CLOSE);
  if (close == std::string_view::npos || close == reading) return std::string_view::npos;
  const std::size_t start = out.length;
  out.copy(text.substr(base, open - base));
  out.read_as(start, out.length - start, text.substr(reading, close - reading));
  return close + std::string_view("》").size();
}

// A 《 at `open`: the run of kanji just before it in `out` gets the reading
// up to 》; where the notation ends, or npos when none begins there.
std::size_t take_open(std::string_view text, std::size_t open, Output& out) {
  const std::size_t reading = open + OPEN_TEXT.size();
  const std::size_t close = find_before(text, reading, CLOSE);
  if (close == std::string_view::npos || close == reading) return std::string_view::npos;
  std::size_t run = out.text.size();
  std::size_t run_length = 0;
  while (run > out.kanji_from && is_kanji(code_point_before(out.text, run))) {
    do {
      --run;
    } while (is_continuation_byte(static_cast<unsigned char>(out.text[run])));
    ++run_length;
  }
  if (run_length == 0) return std::string_view::npos;
  out.read_as(out.length - run_length, run_length, text.substr(reading, close - reading));
  return close + std::string_view("》").size();
}

}  // namespace

RubyText parse_aozora_ruby(std::string_view source) {
  if (!is_valid_utf8(source)) throw std::invalid_argument("the text is not valid UTF-8");
  // Most texts hold no notation: without a 《 there is none.
  if (source.find(OPEN_TEXT) == std::string_view::npos) return {std::string(source), {}};
  Output out(source.size());
  std::size_t next_bar = source.find(BAR_TEXT);
  std::size_t next_open = source.find(OPEN_TEXT);
  for (std::size_t at = 0;;) {
    if (next_bar < at) next_bar = source.find(BAR_TEXT, at);
    if (next_open < at) next_open = source.find(OPEN_TEXT, at);
    const std::size_t mark = std::min(next_bar, next_open);
    if (mark == std::string_view::npos) {
      out.copy(source.substr(at));
      break;
    }
    out.copy(source.substr(at, mark - at));
    const bool bar = mark == next_bar;
    const std::size_t end = bar ? take_bar(source, mark, out) : take_open(source, mark, out);
    if (end != std::string_view::npos) {
      at = end;
      continue;
    }
    // A mark that begins no notation is text.
    const std::string_view text = bar ? BAR_TEXT : OPEN_TEXT;
    out.copy(text);
    at = mark + text.size();
  }
  return {std::move(out.text), std::move(out.readings)};
}

}  // namespace tavimo
