/*
 * Voices the second word of a compound by swapping the first kana of its reading through a fixed
 * table. voiced() does the swap and returns an empty string where the table has no entry, which
 * whole_voices_second() takes as "no match". voice_known_compounds() walks neighbouring morphemes,
 * lets joins_into_compound() rule out pairs that form no compound, and rewrites readings in place.
 */
#include "app/core/mecab/compounds.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

#include "app/core/text/utf8.hpp"

namespace tavimo::mecab {
namespace {

// Each kana of the k, s, t and h rows with its voiced form.
constexpr std::array<std::pair<char32_t, char32_t>, 20> VOICED{{
    {U'か', U'が'}, {U'き', U'ぎ'}, {U'く', U'ぐ'}, {U'け', U'げ'}, {U'こ', U'ご'},
    {U'さ', U'ざ'}, {U'し', U'じ'}, {U'す', U'ず'}, {U'せ', U'ぜ'}, {U'そ', U'ぞ'},
    {U'た', U'だ'}, {U'ち', U'ぢ'}, {U'つ', U'づ'}, {U'て', U'で'}, {U'と', U'ど'},
    {U'は', U'ば'}, {U'ひ', U'び'}, {U'ふ', U'ぶ'}, {U'へ', U'べ'}, {U'ほ', U'ぼ'},
}};

}  // namespace

std::string voiced(std::string_view reading) {
  if (reading.empty()) return {};
  // Moves past the decoded kana: for "こや" it ends at 3, so "や" is kept behind the new "ご".
  std::size_t at = 0;
  const char32_t first = next_code_point(reading, at);
  const auto* found = std::find_if(VOICED.begin(), VOICED.end(),
                                   [&](const auto& pair) { return pair.first == first; });
  if (found == VOICED.end()) return {};
  std::string out;
  append_utf8(out, found->second);
  out += reading.substr(at);
  return out;
}

bool whole_voices_second(std::string_view first, std::string_view second, std::string_view whole) {
  const std::string voiced_second = voiced(second);
  // Both ends matching is not enough: "いろはぐろ" also starts with "いろ" and ends with "ぐろ", but has 15
  // bytes where 6 + 6 are wanted.
  return !first.empty() && !voiced_second.empty() &&
         whole.size() == first.size() + voiced_second.size() && whole.starts_with(first) &&
         whole.ends_with(voiced_second);
}

// The number tests look at the first noun alone, while a forced reading on either side prevents
// the join.
bool joins_into_compound(const Morpheme& first, const Morpheme& second) {
  return first.pos == Pos::noun && second.pos == Pos::noun && first.end == second.begin &&
         !first.number && !first.numeral && first.sub != Sub::numeral && !first.forced &&
         !second.forced && first.sub != Sub::suffix;
}

void voice_known_compounds(std::string_view text, std::vector<Morpheme>& ms) {
  for (std::size_t i = 1; i < ms.size(); ++i) {
    Morpheme& m = ms[i];
    const Morpheme& before = ms[i - 1];
    // Not after a pronoun or an adverb-like noun (彼女好き, 一番好き: 好き
    // is the predicate there).
    if (!joins_into_compound(before, m) || before.sub == Sub::pronoun ||
        before.sub == Sub::adverbial)
      continue;
    const std::string_view surface = text.substr(m.begin, m.end - m.begin);
    const bool thing =
        before.sub == Sub::general || before.sub == Sub::proper || before.sub == Sub::sahen;
    // The reading is compared as well as the surface, so a word already voiced or read otherwise
    // is left alone. All five readings begin with a kana in the table, so voiced() cannot return
    // an empty one here.
    const bool voices = (surface == "会社" && m.reading == "かいしゃ") ||
                        (surface == "小屋" && m.reading == "こや") ||
                        (surface == "不足" && m.reading == "ふそく") ||
                        (surface == "皿" && m.reading == "さら") ||
                        (surface == "好き" && m.sub == Sub::suffix && m.reading == "すき" && thing);
    if (voices) m.reading = voiced(m.reading);
  }
}

}  // namespace tavimo::mecab
