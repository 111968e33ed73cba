#include "app/core/kakasi/kakasi_reader.hpp"

#include <algorithm>
#include <stdexcept>

#include "app/core/kakasi/kakasi_converter.hpp"
#include "app/core/reading/kana_wire.hpp"
#include "app/core/text/japanese.hpp"
#include "app/core/text/utf8.hpp"

namespace tavimo {
namespace {

static_assert(KAKASI_STRETCH + KAKASI_SEARCH + 4 <= kana_wire::MOST_TEXT,
              "the kana workers must take every stretch the cut rule makes");

// A kana, a kanji or an ASCII letter or digit: where KAKASI starts a new
// segment after a space or a mark.
bool is_word_character(char32_t code) {
  if ((code >= U'0' && code <= U'9') || (code >= U'A' && code <= U'Z') ||
      (code >= U'a' && code <= U'z'))
    return true;
  const Script script = script_of(code);
  return script == Script::hiragana || script == Script::katakana || script == Script::kanji;
}

// Whether KAKASI starts a new segment at an ideographic space after `code`.
bool cut_after(char32_t code) { return code != U'っ' && is_word_character(code); }

// Where the stretch from `from` ends, and whether by force.
struct End {
  std::size_t at = 0;
  bool forced = false;
};

End stretch_end(std::string_view text, std::size_t from, std::size_t length) {
  if (text.size() - from <= length) return {text.size()};
  const std::size_t limit = std::min(text.size(), from + length + KAKASI_SEARCH);
  std::size_t start = from + length;
  while (is_continuation_byte(static_cast<unsigned char>(text[start]))) ++start;
  // The first place in [start, limit) where `cut(before, code)` holds, or
  // the first character boundary from `limit` on.
  const auto first_place = [&](auto cut) {
    std::size_t at = start;
    char32_t before = code_point_before(text, at);
    while (at < limit) {
      std::size_t next = at;
      const char32_t code = next_code_point(text, next);
      if (cut(before, code)) return at;
      before = code;
      at = next;
    }
    return at;
  };
  const std::size_t space = first_place(
      [](char32_t before, char32_t code) { return code == U'\u3000' && cut_after(before); });
  if (space < limit) return {space};
  const std::size_t mark = first_place([](char32_t before, char32_t code) {
    return (before == U'。' || before == U'、') && is_word_character(code);
  });
  return {mark, mark >= limit && mark < text.size()};
}

// The text around a cut made by force, some way either side of it, at
// character boundaries: KAKASI reads words of a few characters.
Seam seam_around(std::string_view text, std::size_t cut) {
  std::size_t begin = cut > KAKASI_SEAM ? cut - KAKASI_SEAM : 0;
  while (is_continuation_byte(static_cast<unsigned char>(text[begin]))) ++begin;
  std::size_t end = std::min(text.size(), cut + KAKASI_SEAM);
  while (end < text.size() && is_continuation_byte(static_cast<unsigned char>(text[end]))) ++end;
  return {begin, end, {}};
}

}  // namespace

std::size_t kakasi_stretch_end(std::string_view text, std::size_t from, std::size_t length) {
  return stretch_end(text, from, length).at;
}

std::vector<Stretch> kakasi_stretches(std::string_view text, std::size_t length) {
  if (!is_valid_utf8(text)) throw std::invalid_argument("the text is not valid UTF-8");
  std::vector<Stretch> out;
  // At least a character, so that every stretch holds one.
  length = std::max<std::size_t>(length, 1);
  for (std::size_t from = 0; from < text.size();) {
    const End end = stretch_end(text, from, length);
    out.push_back({from, end.at, {}});
    if (end.forced) out.back().seam = seam_around(text, end.at);
    from = end.at;
  }
  return out;
}

ReaderParts kakasi_reader(const KanaReaderSetup& /*setup*/) {
  return {
      [](std::string_view text, std::span<const FixedReading>) { return kakasi_stretches(text); },
      make_kakasi_converter, SideBySide::workers, FixedHandOver::over_segments};
}

}  // namespace tavimo
