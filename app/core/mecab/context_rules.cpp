#include "app/core/mecab/context_rules.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "app/core/mecab/compounds.hpp"
#include "app/core/mecab/homographs.hpp"
#include "app/core/numbers/numbers.hpp"
#include "app/core/text/utf8.hpp"

namespace tavimo::mecab {
namespace {

// Kana that 何 is read なん before: the t, d and n rows but に.
bool takes_nan(std::string_view next_reading) {
  constexpr std::array<std::string_view, 14> FIRST{"た", "ち", "つ", "て", "と", "だ", "ぢ",
                                                   "づ", "で", "ど", "な", "ぬ", "ね", "の"};
  return std::any_of(FIRST.begin(), FIRST.end(),
                     [&](std::string_view kana) { return next_reading.starts_with(kana); });
}

class ContextRules {
 public:
  explicit ContextRules(std::string_view text) : text_(text) {}

  void apply(std::vector<Morpheme>& ms, std::size_t piece_end) const {
    for (std::size_t i = 0; i < ms.size(); ++i) {
      Morpheme& m = ms[i];
      if (m.forced) continue;
      const std::string_view surface = text_.substr(m.begin, m.end - m.begin);
      if (m.numeral || surface == "何") {
        std::size_t last = i;
        while (last + 1 < ms.size() && ms[last + 1].numeral && !ms[last + 1].forced) ++last;
        if (read_numeral(ms, i, last, piece_end)) continue;
      }
      if (surface == "何") {
        m.reading = i + 1 < ms.size() && takes_nan(ms[i + 1].reading) ? "なん" : "なに";
      } else if (surface == "中" && i > 0 && ms[i - 1].end == m.begin) {
        if (const char* read = reading_of_naka(ms[i - 1])) m.reading = read;
      } else if (surface == "降り" && m.verb == "降りる" && after_subject(ms, i, WEATHER)) {
        m.reading = "ふり";  // 雨が降りそう: rain falls (降る), it does not get off (降りる)
      } else if (m.verb == "空く" && m.reading.starts_with("あ") && after_subject(ms, i, BELLY)) {
        m.reading.replace(0, std::string_view("あ").size(), "す");  // お腹が空いた: すいた
      }
    }
  }

 private:
  static constexpr std::array<std::string_view, 10> WEATHER{
      "雨", "雪", "大雨", "小雨", "大雪", "霧雨", "にわか雨", "雹", "霰", "みぞれ"};
  static constexpr std::array<std::string_view, 4> BELLY{"腹", "お腹", "おなか", "小腹"};

  // Whether ms[i] follows one of `subjects` and the particle が, も or は.
  template <std::size_t N>
  [[nodiscard]] bool after_subject(const std::vector<Morpheme>& ms, std::size_t i,
                                   const std::array<std::string_view, N>& subjects) const {
    if (i < 2 || ms[i - 1].role != Role::attach) return false;
    const std::string_view particle =
        text_.substr(ms[i - 1].begin, ms[i - 1].end - ms[i - 1].begin);
    if (particle != "が" && particle != "も" && particle != "は") return false;
    const std::string_view subject = text_.substr(ms[i - 2].begin, ms[i - 2].end - ms[i - 2].begin);
    return std::find(subjects.begin(), subjects.end(), subject) != subjects.end();
  }

  // 中 after a noun: じゅう, all through, after a place, the body or a whole
  // day or year (日本中, 体中, 一日中, 今日中); ちゅう, during, after an
  // activity or a week or month (授業中, 今週中, 午前中). Elsewhere the
  // dictionary's choice stands.
  [[nodiscard]] const char* reading_of_naka(const Morpheme& before) const {
    static constexpr std::array<std::string_view, 14> WHOLE{"今日", "今年", "一日", "一年", "年",
                                                            "世界", "体",   "家",   "町",   "国",
                                                            "部屋", "学校", "会社", "村"};
    static constexpr std::array<std::string_view, 10> DURING{
        "今週", "今月", "来週", "来月", "先週", "先月", "午前", "午後", "期間", "年度"};
    const std::string_view word = text_.substr(before.begin, before.end - before.begin);
    const auto among = [&](const auto& words) {
      return std::find(words.begin(), words.end(), word) != words.end();
    };
    if (before.number || before.place || among(WHOLE)) return "じゅう";
    if (before.sahen || among(DURING)) return "ちゅう";
    return nullptr;
  }

  // Reads the numeral of ms[first..last] with its counter and makes them one
  // morpheme.
  bool read_numeral(std::vector<Morpheme>& ms, std::size_t first, std::size_t last,
                    std::size_t piece_end) const {
    const std::size_t numeral_end = ms[last].end;
    const std::string_view numeral = text_.substr(ms[first].begin, numeral_end - ms[first].begin);
    const std::string_view after =
        text_.substr(numeral_end, advance_code_points(text_, numeral_end, 8) - numeral_end)
            .substr(0, piece_end - numeral_end);
    const char32_t before = code_point_before(text_, ms[first].begin);
    std::optional<NumeralReading> read = read_kanji_numeral(numeral, after, before);
    if (!read) return false;
    std::size_t end = last;
    if (read->counter_length > 0) {
      // The counter must be whole words of MeCab's.
      const std::size_t counter_end = advance_code_points(text_, numeral_end, read->counter_length);
      while (end + 1 < ms.size() && ms[end].end < counter_end && !ms[end + 1].forced &&
             ms[end + 1].role != Role::mark)
        ++end;
      if (ms[end].end != counter_end) {
        read = read_kanji_numeral(numeral, {}, before);
        if (!read) return false;
        end = last;
      }
    }
    ms[first].end = ms[end].end;
    ms[first].reading = std::move(read->reading);
    ms[first].role = Role::content;
    ms[first].noun = true;
    ms[first].numeral = false;
    ms[first].number = true;
    ms[first].closes = false;
    ms[first].sounds_wa = false;
    ms.erase(ms.begin() + static_cast<std::ptrdiff_t>(first + 1),
             ms.begin() + static_cast<std::ptrdiff_t>(end + 1));
    return true;
  }

  std::string_view text_;
};

// Whether a mark ends what came before it, so that a particle cannot take
// it: the ends of sentences and clauses, opening brackets, the ideographic
// space of a line end, control characters.
bool ends_what_came_before(std::string_view mark) {
  if (mark.empty()) return true;
  const char32_t last = code_point_before(mark, mark.size());
  constexpr std::u32string_view ENDS = U"、。，．,.!?！？…「『（(【〈《“‘［[\u3000";
  return ENDS.find(last) != std::u32string_view::npos || is_control(last);
}

// Whether MeCab's particle は or へ at ms[i] is one in its context: after a
// word that takes it (for へ a noun or a particle such as か or など; for は
// almost any word, or a closing bracket), and not before another particle
// that could not follow it. Elsewhere, at the start of a phrase or among
// other such particles, it is a kana of a word written in kana that MeCab
// had no word for (ははは, ちちとははとあに).
bool is_particle_here(std::string_view text, const std::vector<Morpheme>& ms, std::size_t i) {
  const Morpheme& m = ms[i];
  const bool he = m.reading == "へ";
  if (i == 0 || ms[i - 1].end != m.begin) return false;
  const Morpheme& before = ms[i - 1];
  if (before.role == Role::mark)
    return !ends_what_came_before(text.substr(before.begin, before.end - before.begin));
  if (before.closes && before.reading == "は") return false;
  if (before.pos == Pos::particle &&
      (before.sub == Sub::case_particle || before.sub == Sub::binding)) {
    const bool takes = he ? false
                          : before.reading == "に" || before.reading == "で" ||
                                before.reading == "と" || before.reading == "から" ||
                                before.reading == "まで" || before.reading == "より" ||
                                before.reading == "へ";
    if (!takes) return false;
  }
  if (he && (before.pos == Pos::verb || before.pos == Pos::adjective || before.pos == Pos::adverb ||
             before.pos == Pos::adnominal || before.pos == Pos::prefix))
    return false;
  if (i + 1 == ms.size()) return true;
  const Morpheme& after = ms[i + 1];
  if (after.role == Role::mark || after.pos != Pos::particle) return true;
  if (he) {
    return after.reading != "が" && after.reading != "を" && after.reading != "に" &&
           after.reading != "へ";
  }
  return after.sub != Sub::case_particle && after.sub != Sub::binding &&
         after.sub != Sub::attributive;
}

// Takes MeCab's は and へ for the kana of a word wherever they are no
// particle in context (see is_particle_here).
void keep_kana_words(std::string_view text, std::vector<Morpheme>& ms) {
  std::vector<bool> kana(ms.size(), false);
  for (std::size_t i = 0; i < ms.size(); ++i)
    kana[i] = ms[i].closes && !ms[i].forced && !is_particle_here(text, ms, i);
  for (std::size_t i = 0; i < ms.size(); ++i) {
    if (!kana[i]) continue;
    ms[i].closes = false;
    ms[i].sounds_wa = false;
  }
}

}  // namespace

void apply_context(std::string_view text, std::vector<Morpheme>& ms, std::size_t piece_end) {
  keep_kana_words(text, ms);
  ContextRules(text).apply(ms, piece_end);
  read_homographs(text, ms);
  voice_known_compounds(text, ms);
}

}  // namespace tavimo::mecab
