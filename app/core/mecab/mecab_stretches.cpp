#include "app/core/mecab/mecab_stretches.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "app/core/text/japanese.hpp"
#include "app/core/text/utf8.hpp"

namespace tavimo {
namespace mecab {
namespace {

// Where the piece that begins at `at` ends, the fixed stretches from
// `next_fixed` on not yet read: before a control character or a stretch read
// apart, at the end of the last sentence that fits, else at the last pause or
// character that fits; never inside a fixed stretch.
std::size_t piece_end(std::string_view text, std::span<const Forced> fixed, std::size_t next_fixed,
                      std::size_t at) {
  std::size_t sentence = 0;
  std::size_t pause = 0;
  std::size_t boundary = 0;
  std::size_t pos = at;
  while (pos < text.size()) {
    if (next_fixed < fixed.size() && fixed[next_fixed].begin == pos) {
      const Forced& stretch = fixed[next_fixed];
      if (stretch.apart) return pos;                    // never at `at`: it is read first
      if (pos > at && stretch.end - at > PIECE) break;  // it goes into the next piece
      pos = stretch.end;
      ++next_fixed;
      boundary = pos;
      continue;
    }
    if (pos - at >= PIECE) break;
    std::size_t next = pos;
    const char32_t c = next_code_point(text, next);
    if (is_control(c)) return pos;  // never at `at`: it is taken first
    pos = next;
    boundary = pos;
    if (ends_sentence(c)) sentence = pos;
    if (c == U'、' || c == U'，' || c == U',' || c == U' ') pause = pos;
  }
  if (pos >= text.size()) return text.size();
  return sentence != 0 ? sentence : pause != 0 ? pause : boundary;
}

// Whether a stretch may end at `at`, the end of a step: after a sentence
// end, a closing bracket or a line's ideographic space, unless a fixed
// stretch ends there, and before a word. MeCab reads the same pieces on
// either side whether or not the text is cut there, and the phrase before
// ends there in any case (see Phrases::add), so the text reads alike cut or
// whole.
bool is_cut(std::string_view text, std::size_t at, std::span<const Forced> fixed,
            std::size_t fixed_end) {
  if (fixed_end > 0 && fixed[fixed_end - 1].end == at) return false;
  return ends_sentence(code_point_before(text, at)) && starts_word(next_code_point(text, at));
}

// Moves `byte` on by `count` code points of `text`; false when the text ends
// first.
bool move_on(std::string_view text, std::size_t& byte, std::size_t count) {
  const std::size_t to = advance_code_points(text, byte, count);
  if (to == text.size() && count_code_points(text.substr(byte, to - byte)) < count) return false;
  byte = to;
  return true;
}

}  // namespace

Morpheme forced_of(const Forced& forced) {
  Morpheme m;
  m.begin = forced.begin;
  m.end = forced.end;
  m.reading = forced.reading;
  m.role = Role::content;
  m.noun = true;
  m.forced = true;
  m.number = forced.number;
  return m;
}

Step next_step(std::string_view text, std::span<const Forced> fixed, std::size_t next_fixed,
               std::size_t at) {
  if (next_fixed < fixed.size() && fixed[next_fixed].begin == at && fixed[next_fixed].apart)
    return {Step::Kind::apart, fixed[next_fixed].end, next_fixed + 1};
  std::size_t next = at;
  if (is_control(next_code_point(text, next))) {
    // Up to the next fixed stretch at most, which then comes first.
    const std::size_t stop = next_fixed < fixed.size() ? fixed[next_fixed].begin : text.size();
    while (next < stop) {
      std::size_t after = next;
      if (!is_control(next_code_point(text, after))) break;
      next = after;
    }
    return {Step::Kind::controls, next, next_fixed};
  }
  const std::size_t end = piece_end(text, fixed, next_fixed, at);
  while (next_fixed < fixed.size() && fixed[next_fixed].end <= end) ++next_fixed;
  return {Step::Kind::piece, end, next_fixed};
}

std::vector<Forced> settled_readings(std::string_view text, std::span<const FixedReading> fixed) {
  const std::vector<const FixedReading*> order = fixed_in_order(fixed);
  std::vector<Forced> out;
  std::size_t cp = 0;  // the code point at `byte`
  std::size_t byte = 0;
  for (const FixedReading* reading : order) {
    if (reading->start < cp) throw std::invalid_argument("fixed readings overlap");
    Forced forced;
    forced.source = static_cast<std::size_t>(reading - fixed.data());
    forced.whole_words = reading->whole_words;
    if (!move_on(text, byte, reading->start - cp))
      throw std::invalid_argument("a fixed reading reaches past the end of the text");
    forced.begin = byte;
    if (!move_on(text, byte, reading->length))
      throw std::invalid_argument("a fixed reading reaches past the end of the text");
    forced.end = byte;
    cp = reading->start + reading->length;
    const std::string hiragana = hiragana_of(reading->reading);
    for (std::size_t at = 0; at < hiragana.size();) {
      const char32_t c = next_code_point(hiragana, at);
      if (!is_control(c)) append_utf8(forced.reading, c);
    }
    if (forced.reading.empty()) continue;
    const std::string_view stretch = text.substr(forced.begin, forced.end - forced.begin);
    forced.apart = stretch.size() > LONGEST_CONSTRAINT ||
                   !all_of(stretch, [](char32_t c) { return !is_mecab_space(c); });
    out.push_back(std::move(forced));
  }
  return out;
}

}  // namespace mecab

std::vector<Stretch> mecab_stretches(std::string_view text, std::span<const FixedReading> fixed,
                                     std::size_t length) {
  if (!is_valid_utf8(text)) throw std::invalid_argument("the text is not valid UTF-8");
  const std::vector<mecab::Forced> forced = mecab::settled_readings(text, fixed);
  std::vector<Stretch> out;
  std::size_t begin = 0;        // of the open stretch
  std::size_t begin_cp = 0;     // the code point at `begin`
  std::size_t first_fixed = 0;  // the open stretch's first fixed stretch
  // The fixed readings from `first` to `end` of those settled, counted from
  // the code point `from`.
  const auto readings = [&](std::size_t first, std::size_t end, std::size_t from) {
    std::vector<FixedReading> in;
    for (std::size_t i = first; i < end; ++i) {
      FixedReading reading = fixed[forced[i].source];
      reading.start -= from;
      in.push_back(std::move(reading));
    }
    return in;
  };
  const auto close = [&](std::size_t end, std::size_t fixed_end) {
    out.push_back({begin, end, readings(first_fixed, fixed_end, begin_cp)});
    begin_cp += count_code_points(text.substr(begin, end - begin));
    begin = end;
    first_fixed = fixed_end;
  };
  std::size_t next_fixed = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t step_begin = at;
    const std::size_t step_fixed = next_fixed;
    const mecab::Step step = mecab::next_step(text, forced, next_fixed, at);
    at = step.end;
    next_fixed = step.fixed_end;
    if (at >= text.size() || at - begin < length) continue;
    if (mecab::is_cut(text, at, forced, next_fixed)) {
      close(at, next_fixed);
    } else if (at - begin >= length + MECAB_SEARCH) {
      // By force. Whether a phrase ends at the cut depends on the words on
      // either side of it alone: the seam is the step before the cut and the
      // steps after it up to a piece's length on, far enough that the seam
      // read alone is cut into the same pieces as the text around the cut.
      std::size_t seam_end = at;
      std::size_t seam_fixed = next_fixed;
      while (seam_end < text.size() && seam_end - at <= mecab::PIECE + 4) {
        const mecab::Step after = mecab::next_step(text, forced, seam_fixed, seam_end);
        seam_end = after.end;
        seam_fixed = after.fixed_end;
      }
      const std::size_t seam_cp =
          begin_cp + count_code_points(text.substr(begin, step_begin - begin));
      Seam seam{step_begin, seam_end, readings(step_fixed, seam_fixed, seam_cp)};
      close(at, next_fixed);
      out.back().seam = std::move(seam);
    }
  }
  if (begin < text.size()) close(text.size(), forced.size());
  return out;
}

}  // namespace tavimo
