#include "app/core/accent/word_chain.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <initializer_list>

#include "app/core/accent/chain_rules.hpp"
#include "app/core/accent/morae.hpp"
#include "app/core/accent/numerals.hpp"
#include "app/core/text/utf8.hpp"

namespace tavimo::accent {
namespace {

enum class Pos : std::uint8_t {
  other,
  noun,
  verb,
  adjective,
  particle,
  auxiliary,
  prefix,
  symbol,
};

Pos pos_of(const Word& w) {
  if (w.number) return Pos::noun;
  const std::string_view p = w.part_of_speech;
  if (p == "名詞") return Pos::noun;
  if (p == "動詞") return Pos::verb;
  if (p == "形容詞") return Pos::adjective;
  if (p == "助詞") return Pos::particle;
  if (p == "助動詞") return Pos::auxiliary;
  if (p == "接頭詞") return Pos::prefix;
  if (p == "記号" && w.detail != "アルファベット") return Pos::symbol;
  return Pos::other;
}

// A count of `text`, digits alone.
bool parse_count(std::string_view text, int& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size();
}

// The accent parts of `field` ("1/2", "3/4:0/3"), in `out` (cleared), when
// they add up to `morae`; none else.
template <typename Part>
void parts_of(std::string_view field, int morae, std::vector<Part>& out) {
  out.clear();
  int total = 0;
  for (std::size_t at = 0; at < field.size();) {
    const std::size_t colon = std::min(field.find(':', at), field.size());
    const std::string_view part = field.substr(at, colon - at);
    at = colon + 1;
    const std::size_t slash = part.find('/');
    Part p;
    if (slash == std::string_view::npos || !parse_count(part.substr(0, slash), p.nucleus) ||
        !parse_count(part.substr(slash + 1), p.morae) || p.nucleus < 0 || p.morae <= 0 ||
        p.nucleus > p.morae)
      break;
    total += p.morae;
    out.push_back(p);
  }
  if (total != morae) out.clear();
}

bool is_one_of(std::string_view word, std::initializer_list<std::string_view> words) {
  for (const std::string_view w : words)
    if (word == w) return true;
  return false;
}

// How a word goes on from the phrase before it.
enum class Link : std::uint8_t {
  none,       // it begins a phrase of its own
  attach,     // a particle, an ending, a suffix: by its chain rule
  dependent,  // a noun that cannot stand alone (こと, の, ため) after a predicate
  sahen,      // する after a noun of action (勉強する)
  compound,   // a noun after a noun, or a suffix of a compound
  prefixed,   // a word after a prefix
};

// Auxiliary verbs after て that Tokyo speech says as a phrase of their own
// after a verb with an accent (かꜜいて くださꜜい, おꜜりて いった), but runs
// into the phrase of a verb without one (おくってくださꜜい); いる, ある,
// くる and しまう go on in the same phrase either way, しまう without an
// accent of its own after one (のꜜんでしまった).
constexpr std::array<std::string_view, 17> APART_AFTER_ACCENT{
    "くださる", "下さる", "いく", "行く", "くれる", "呉れる", "もらう", "貰う", "いただく",
    "頂く",     "みる",   "見る", "やる", "あげる", "上げる", "おく",   "置く"};

// Auxiliary verbs whose own accent decides a phrase that had none, where the
// dictionary gives them no rule: おくってくださꜜい, おかけになさꜜい.
constexpr std::array<std::string_view, 6> OWN_ACCENT_AUXILIARIES{"くださる", "下さる",   "なさる",
                                                                 "為さる",   "いただく", "頂く"};

// Words of a question, which lose their accent before も (なにも, どこにも).
constexpr std::array<std::string_view, 10> INTERROGATIVES{
    "何", "なに", "誰", "だれ", "どこ", "何処", "いつ", "どれ", "どちら", "どっち"};

template <std::size_t N>
bool among(std::string_view word, const std::array<std::string_view, N>& words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace

// Puts the words of one segment together into accent phrases, with the
// nucleus of each, in the marker's buffers.
class Marker::Chain {
 public:
  Chain(Marker& marker, std::span<const Word> words) : marker_(marker), words_(words) {}

  void run() {
    for (std::size_t i = 0; i < words_.size(); ++i) add(i);
    close();
  }

 private:
  struct Open {
    bool active = false;
    std::size_t first = 0;  // its first mora, of the segment
    int morae = 0;
    int nucleus = 0;
    std::size_t word = 0;  // the word it begins in
    std::size_t last = 0;  // its last word
    int words = 0;
    bool nouns_only = false;  // a compound of nouns and prefixes so far
    bool number = false;      // a number with its counter, which only a suffix continues
    Pos last_pos = Pos::other;
  };

  void add(std::size_t i) {
    const Word& w = words_[i];
    const Pos pos = pos_of(w);
    const int morae = morae_of(i);
    if (pos == Pos::symbol || morae == 0) {
      close();
      return;
    }
    if (w.number) {
      add_number(i);
      return;
    }
    std::vector<Part>& parts = marker_.parts_;
    parts_of(w.accent, morae, parts);
    const Part first = parts.empty() ? Part{morae, 0} : parts.front();
    const Link link = open_.active ? link_of(w, pos, first) : Link::none;
    if (link == Link::none) {
      close();
      start(i, first_mora(i), first, pos == Pos::noun || pos == Pos::prefix);
    } else {
      join(i, pos, link, first);
    }
    // A word the dictionary holds in parts (ありがとう:ございます) says each
    // part as a phrase of its own.
    std::size_t mora = first_mora(i) + static_cast<std::size_t>(first.morae);
    for (std::size_t p = 1; p < parts.size(); ++p) {
      close();
      start(i, mora, parts[p], pos == Pos::noun);
      mora += static_cast<std::size_t>(parts[p].morae);
    }
  }

  void add_number(std::size_t i) {
    const Word& w = words_[i];
    std::vector<NumberPhrase>& numbers = marker_.numbers_;
    number_phrases(w.surface, w.reading, numbers);
    std::size_t mora = first_mora(i);
    // A fraction is one phrase, on the accent of its numerator: さんぶんのいちꜜが.
    const bool numerator = open_.active && open_.number && open_.words == 1 &&
                           words_[open_.last].surface.ends_with("分の");
    for (std::size_t p = 0; p < numbers.size(); ++p) {
      const NumberPhrase& phrase = numbers[p];
      if (p == 0 && numerator) {
        open_.nucleus = phrase.nucleus > 0 ? open_.morae + phrase.nucleus : 0;
        open_.morae += phrase.morae;
        open_.last = i;
      } else {
        close();
        start(i, mora, {phrase.morae, phrase.nucleus}, true);
        open_.number = true;
      }
      mora += static_cast<std::size_t>(phrase.morae);
    }
  }

  [[nodiscard]] Link link_of(const Word& w, Pos pos, const Part& part) const {
    const Word& last = words_[open_.last];
    const Pos last_pos = open_.last_pos;
    if (pos == Pos::noun && w.detail == "接尾" && open_.nouns_only) return Link::compound;
    if (pos == Pos::noun && w.detail == "非自立" && depends(w, last, last_pos, part))
      return Link::dependent;
    if (attaches(w, pos, last, last_pos)) return Link::attach;
    // する runs into a flat noun of action (勉強する), but not into one
    // with an accent (けꜜんさ する); できる stands apart (よくせい できꜜない).
    if (pos == Pos::verb && last_pos == Pos::noun && last.detail == "サ変接続" && w.base == "する")
      return open_.nucleus == 0 ? Link::sahen : Link::none;
    if (pos == Pos::noun && (last_pos == Pos::noun || last_pos == Pos::prefix) &&
        open_.nouns_only && continues_compound(w, last))
      return last_pos == Pos::prefix ? Link::prefixed : Link::compound;
    if (last_pos == Pos::prefix) return Link::prefixed;
    return Link::none;
  }

  // Whether the noun `w` goes on with the compound that ends in `last`: not
  // after a pronoun or an adverbial noun (すꜜべて きゅꜜうじょ), nor after a
  // number but for a noun that leans on it (ごさいみꜜまん, じゅうじいꜜこう).
  [[nodiscard]] bool continues_compound(const Word& w, const Word& last) const {
    if (w.detail == "代名詞" || last.detail == "代名詞") return false;
    const bool leans = w.detail == "接尾" || w.detail == "非自立";
    if (last.detail == "副詞可能" && !leans) return false;
    return !open_.number || leans || w.detail == "副詞可能";
  }

  // Whether a dependent noun goes on in the phrase: after a predicate or
  // the particle の, but for もの, and but for one with an accent of its own
  // and no rule of a particle's after a predicate with an accent (なれꜜる
  // ことꜜは: two accents, two phrases).
  [[nodiscard]] bool depends(const Word& w, const Word& last, Pos last_pos,
                             const Part& part) const {
    if (w.base == "もの" || w.base == "物" || w.base == "者") return false;
    const bool after_predicate =
        last_pos == Pos::verb || last_pos == Pos::adjective || last_pos == Pos::auxiliary;
    if (!after_predicate && !(last_pos == Pos::particle && last.detail == "連体化")) return false;
    if (open_.nucleus == 0 || part.nucleus == 0) return true;
    return chain_rule(w.chain_rule, condition_of(last, w.chain_rule)).kind == ChainRule::Kind::F;
  }

  [[nodiscard]] bool attaches(const Word& w, Pos pos, const Word& last, Pos last_pos) const {
    switch (pos) {
      case Pos::particle:
        return true;
      case Pos::auxiliary:
        // ない after a particle or an adjective is the adjective 無い:
        // こꜜんきょも なꜜい, わꜜるく なꜜい.
        if (w.conjugation == "特殊・ナイ" &&
            (last_pos == Pos::particle || last_pos == Pos::adjective))
          return false;
        return !stands_apart_after_accent(w, last);
      case Pos::verb:
      case Pos::adjective: {
        if (w.detail != "非自立" && w.detail != "接尾") return false;
        if (last_pos != Pos::particle) return true;
        // After a particle but て an auxiliary begins a phrase (いかねば
        // ならꜜない); after て some do where the verb has an accent.
        if (last.base != "て" && last.base != "で") return false;
        return open_.nucleus == 0 || !among(w.base, APART_AFTER_ACCENT);
      }
      case Pos::noun:
        return w.detail == "接尾";
      default:
        return false;
    }
  }

  // ある of である says its own accent after a phrase with one
  // (せいじけꜜいたいで あꜜる); after one without it runs on (じゅうようであꜜる).
  [[nodiscard]] bool stands_apart_after_accent(const Word& w, const Word& last) const {
    return open_.nucleus != 0 && w.base == "ある" && last.base == "だ";
  }

  void join(std::size_t i, Pos pos, Link link, const Part& part) {
    const Word& w = words_[i];
    const Word& last = words_[open_.last];
    const Joining joining{open_.morae, open_.nucleus, part.morae, part.nucleus};
    int nucleus = open_.nucleus;
    switch (link) {
      case Link::attach:
        nucleus = attached_nucleus(w, pos, part);
        break;
      case Link::dependent: {
        const ChainRule rule = chain_rule(w.chain_rule, condition_of(last, w.chain_rule));
        nucleus = rule.kind == ChainRule::Kind::F || open_.nucleus != 0
                      ? join_nucleus(rule.kind == ChainRule::Kind::F ? rule : ChainRule{}, joining)
                      : join_nucleus({ChainRule::Kind::C, 1}, joining);
        break;
      }
      case Link::sahen:  // the noun keeps its accent
        break;
      case Link::compound:
        nucleus = join_nucleus(compound_rule(w), joining);
        break;
      case Link::prefixed:
        nucleus = join_nucleus(
            pos == Pos::noun ? prefix_rule(last) : ChainRule{ChainRule::Kind::P, 1}, joining);
        break;
      case Link::none:
        return;
    }
    open_.nucleus = nucleus;
    open_.morae += part.morae;
    open_.last = i;
    open_.last_pos = pos;
    ++open_.words;
    open_.nouns_only = link == Link::compound || (link == Link::prefixed && pos == Pos::noun);
  }

  // The nucleus once a particle or an ending joins the phrase: its chain
  // rule after the word before, where Tokyo speech follows it.
  [[nodiscard]] int attached_nucleus(const Word& w, Pos pos, const Part& part) const {
    const Word& last = words_[open_.last];
    const Pos last_pos = open_.last_pos;
    int a1 = open_.nucleus;
    // A verb whose nucleus is on its last mora moves it one mora back
    // before た and て (落ちた おꜜちた, 名付けた なずꜜけた).
    if (last_pos == Pos::verb && (open_.words == 1 || last.detail != "非自立") &&
        a1 == open_.morae && a1 >= 2 && moves_back_before(w.reading))
      a1 = open_.morae - 1;
    return join_nucleus(attach_rule(w, pos, part), {open_.morae, a1, part.morae, part.nucleus});
  }

  [[nodiscard]] ChainRule attach_rule(const Word& w, Pos pos, const Part& part) const {
    using Kind = ChainRule::Kind;
    const Word& last = words_[open_.last];
    const Pos last_pos = open_.last_pos;
    const int a1 = open_.nucleus;
    const ChainRule rule = chain_rule(w.chain_rule, condition_of(last, w.chain_rule));
    if (pos == Pos::noun && (w.base == "的" || w.base == "そう")) return compound_rule(w);
    if (last_pos == Pos::verb) {
      if (rule.kind == Kind::F && rule.type == 5) return {Kind::F, 1};  // のꜜみに: keeps the verb's
      if (w.base == "ます" && last.detail == "非自立" && a1 != 0) return {Kind::F, 1};
      if (w.base == "う" && w.conjugation == "不変化型") return {Kind::F, 4, 0};  // かこꜜう
      if (falls_before(w, last)) return {Kind::F, 2, 0};
      if (w.base == "ば" && falls_before_re(last) && (a1 == 0 || a1 == open_.morae) && !after_te())
        return {Kind::F, 4, -1};
      if (w.base == "たり" || w.base == "だり") return {Kind::F, 2, 1};  // as た
      if (w.conjugation == "特殊・ナイ" && a1 == 0 && last.detail == "自立" &&
          last.base != "知れる" && last.base != "しれる")
        return {Kind::F, 2, w.form == "連用タ接続" ? 0 : 1};  // かわなꜜい, みつからꜜなかった
    }
    if (pos == Pos::verb && w.detail == "接尾" && a1 != 0 && open_.words == 1 &&
        (w.base == "れる" || w.base == "られる" || w.base == "せる" || w.base == "させる"))
      return {Kind::F, 4, std::min(count_morae(w.base) - 1, part.morae)};  // かかꜜれる
    if (w.base == "ある" && last.base == "だ") return {Kind::F, 2, 1};  // じゅうようであꜜる
    // A noun of two morae that falls after its last loses its accent before
    // the の of a noun after it: はしꜜ, はしの.
    if (w.detail == "連体化" && last_pos == Pos::noun && open_.words == 1 && open_.morae == 2 &&
        a1 == 2)
      return {Kind::F, 5};
    if (w.conjugation == "特殊・ダ" && w.form == "連用タ接続" && a1 == 0)
      return {Kind::F, 2, 1};  // しずかだꜜった
    if (falls_on_da(w, pos, last)) return {Kind::F, 2, 0};
    if ((w.base == "は" || w.base == "も") &&
        ((last_pos == Pos::particle && (last.detail == "格助詞" || last.detail == "接続助詞")) ||
         (last.conjugation == "特殊・ダ" && last.form == "連用形"))) {
      if (w.base == "も" && flat_before_mo()) return {Kind::F, 5};
      if (after_verb_and_ni()) return {Kind::F, 2, -1};  // いくꜜには
      return {Kind::F, 2, 0};                            // にꜜは, てꜜも; どこにも
    }
    if (w.base == "も" && flat_before_mo()) return {Kind::F, 5};
    // だけ falls on its own last mora where the phrase before it is flat
    // or loses its accent to it (ひとつだけꜜで, いうだけꜜで, かただけꜜに).
    if (w.base == "だけ" && pos == Pos::particle &&
        (a1 == 0 || (rule.kind == Kind::F && rule.type == 5)))
      return {Kind::F, 4, 2};
    if (w.detail == "非自立" && pos == Pos::verb && rule.kind == Kind::none && part.nucleus > 0 &&
        among(w.base, OWN_ACCENT_AUXILIARIES))
      return {Kind::F, 4, part.nucleus};  // てくださꜜい
    if (comes_after_te(w, pos, last)) return {Kind::F, 2, part.nucleus};
    if (rule.kind == Kind::none && part.nucleus > 0 &&
        (pos == Pos::particle || pos == Pos::auxiliary))
      return {Kind::F, 2, part.nucleus};
    return rule;
  }

  // Whether the phrase so far is a flat verb's plain form and に, whose
  // は or も falls on the verb's last mora (いくꜜには, かうꜜにも) rather than
  // on に as after a noun (がっこうにꜜは).
  [[nodiscard]] bool after_verb_and_ni() const {
    if (open_.last == open_.word || words_[open_.last].base != "に") return false;
    const Word& verb = words_[open_.last - 1];
    return verb.part_of_speech == "動詞" && verb.form == "基本形";
  }

  // まで, かも and なら put the fall of a flat verb's plain form on its
  // last mora (いくꜜまで, かわるꜜかも, いれるꜜなら), as けど does by its rule.
  static bool falls_before(const Word& w, const Word& verb) {
    if (verb.form != "基本形") return false;
    return w.base == "まで" || w.base == "かも" || (w.base == "だ" && w.form == "仮定形");
  }

  // A verb that takes れ before ば, flat or falling on that れ, falls on
  // the mora before it (はじめꜜれば, すꜜれば, くꜜれば); one of the 五段
  // keeps ば's rule (いけꜜば), and so does an auxiliary after て
  // (していれꜜば).
  static bool falls_before_re(const Word& verb) {
    const std::string_view c = verb.conjugation;
    return verb.form == "仮定形" &&
           (c.starts_with("一段") || c.starts_with("サ変") || c.starts_with("カ変"));
  }

  // Whether the phrase's last word is an auxiliary verb after て or で.
  [[nodiscard]] bool after_te() const {
    if (open_.last == open_.word) return false;
    const std::string_view before = words_[open_.last - 1].base;
    return before == "て" || before == "で";
  }

  // だ after a flat phrase falls on itself before a particle that joins
  // clauses (じかんだꜜと, おねがいだꜜから, しずかだꜜけど).
  static bool falls_on_da(const Word& w, Pos pos, const Word& last) {
    if (pos != Pos::particle || last.conjugation != "特殊・ダ" || last.form != "基本形")
      return false;
    if (w.base == "が") return w.detail == "接続助詞";
    return is_one_of(w.base, {"と", "から", "し", "けど", "けれど", "けれども"});
  }

  // くる after て brings its own fall into a phrase that has none
  // (きこえてきꜜた, つれてくꜜる, きこえてこꜜなかった) and none into one that
  // has (ふꜜってきた).
  static bool comes_after_te(const Word& w, Pos pos, const Word& last) {
    return pos == Pos::verb && w.detail == "非自立" && (w.base == "くる" || w.base == "来る") &&
           (last.base == "て" || last.base == "で");
  }

  // Whether the phrase loses its accent before も: a word of a question
  // (なにも, どこにも), or one of anything, which then means "not even one"
  // (ひとつも, いちども).
  [[nodiscard]] bool flat_before_mo() const {
    const Word& first = words_[open_.word];
    if (among(first.base, INTERROGATIVES)) return true;
    const bool one = open_.number || first.surface.starts_with("一");
    return one && open_.words == 1 &&
           (first.reading.starts_with("ひと") || first.reading.starts_with("いち") ||
            first.reading.starts_with("いっ"));
  }

  static bool moves_back_before(std::string_view reading) {
    return is_one_of(reading, {"た", "て", "たり", "ても", "ちゃ", "ては", "だ", "で"});
  }

  // The part of speech that a chain rule after `w` is conditioned on. An
  // ending goes by what it inflects like: ない, たい as an adjective; ます,
  // た, れる as a verb.
  static std::string_view condition_of(const Word& w, std::string_view field) {
    if (w.number) return "名詞";
    if (w.part_of_speech != "助動詞") return w.part_of_speech;
    const std::string_view c = w.conjugation;
    if (c.starts_with("特殊・") && has_rule_for(field, "特殊助動詞")) return "特殊助動詞";
    if (c.starts_with("特殊・ナイ") || c.starts_with("特殊・タイ") || c.starts_with("形容詞"))
      return "形容詞";
    if (c.starts_with("特殊・マス") || c.starts_with("特殊・タ") || c.starts_with("特殊・ヌ") ||
        c.starts_with("五段") || c.starts_with("一段") || c.starts_with("サ変"))
      return "動詞";
    return w.part_of_speech;
  }

  // 的 makes a flat word (きほんてきな), whatever the dictionary says; そう
  // (looks like) falls on its own first mora (おちそꜜうな).
  static ChainRule compound_rule(const Word& w) {
    if (w.base == "的") return {ChainRule::Kind::C, 4};
    if (w.base == "そう" && w.detail2 == "助動詞語幹") return {ChainRule::Kind::C, 2};
    // 者 read しゃ falls where the noun before it ends (うんてꜜんしゃ).
    if (w.base == "者" && w.reading == "しゃ") return {ChainRule::Kind::C, 3};
    const ChainRule rule = chain_rule(w.chain_rule, "");
    return rule.kind == ChainRule::Kind::C ? rule : ChainRule{ChainRule::Kind::C, 1};
  }

  static ChainRule prefix_rule(const Word& prefix) {
    const ChainRule rule = chain_rule(prefix.chain_rule, "");
    return rule.kind == ChainRule::Kind::P ? rule : ChainRule{ChainRule::Kind::P, 1};
  }

  void start(std::size_t i, std::size_t mora, const Part& part, bool nouns_only) {
    open_ = {true, mora, part.morae, part.nucleus, i, i, 1, nouns_only, false, pos_of(words_[i])};
  }

  // Ends the open phrase: its nucleus moved off a mora that holds none, and
  // left out where it falls on the phrase's last mora, which no pitch
  // within the phrase shows.
  void close() {
    if (!open_.active) return;
    int nucleus = open_.nucleus > 0 && open_.nucleus <= open_.morae ? open_.nucleus : 0;
    while (nucleus > 1 &&
           marker_.morae_[open_.first + static_cast<std::size_t>(nucleus) - 1].special)
      --nucleus;
    if (nucleus == open_.morae) nucleus = 0;
    marker_.phrases_.push_back({open_.first, static_cast<std::size_t>(open_.morae), nucleus});
    open_.active = false;
  }

  [[nodiscard]] std::size_t first_mora(std::size_t word) const { return marker_.first_[word]; }
  [[nodiscard]] int morae_of(std::size_t word) const {
    return static_cast<int>(marker_.first_[word + 1] - marker_.first_[word]);
  }

  Marker& marker_;
  std::span<const Word> words_;
  Open open_;
};

void Marker::mark(std::span<const Word> words, std::string& out) {
  morae_.clear();
  phrases_.clear();
  first_.clear();
  for (const Word& word : words) {
    first_.push_back(morae_.size());
    add_morae(word);
  }
  first_.push_back(morae_.size());
  Chain(*this, words).run();
  write(words, out);
}

void Marker::add_morae(const Word& word) {
  const std::size_t first = morae_.size();
  const std::string_view reading = word.reading;
  for (std::size_t at = 0; at < reading.size();) {
    const std::size_t begin = at;
    if (!starts_mora(next_code_point(reading, at))) continue;
    while (at < reading.size()) {
      std::size_t next = at;
      if (!joins_mora(next_code_point(reading, next))) break;
      at = next;
    }
    morae_.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(at), false});
  }
  // The pronunciation tells a long vowel where it has as many morae as the
  // reading (ー for the う of とう, but not for the う of 思う); else the kana
  // alone tell it.
  const std::string_view said = word.pronunciation;
  std::size_t mora = first;
  for (std::size_t at = 0; at < said.size() && mora <= morae_.size();) {
    const char32_t c = next_code_point(said, at);
    if (!starts_mora(c)) continue;
    if (mora < morae_.size()) morae_[mora].special = c == U'ン' || c == U'ッ' || c == U'ー';
    ++mora;
  }
  if (!said.empty() && mora == morae_.size()) return;
  std::string_view previous;
  for (mora = first; mora < morae_.size(); ++mora) {
    const std::string_view this_mora =
        reading.substr(morae_[mora].begin, morae_[mora].end - morae_[mora].begin);
    morae_[mora].special = is_special_mora(this_mora, previous);
    previous = this_mora;
  }
}

void Marker::write(std::span<const Word> words, std::string& out) const {
  // Most morae begin no phrase and hold no fall: the reading goes out in
  // stretches between the places where a space or a mark goes in.
  std::size_t phrase = 0;  // the next to begin
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view reading = words[i].reading;
    std::size_t done = 0;  // bytes of the reading written
    for (std::size_t mora = first_[i]; mora < first_[i + 1]; ++mora) {
      const Mora& m = morae_[mora];
      if (phrase < phrases_.size() && phrases_[phrase].first == mora) {
        // A phrase that begins with the word begins before what it has
        // ahead of its first mora (the T of Tシャツ).
        const std::size_t at = mora == first_[i] ? 0 : m.begin;
        out.append(reading.substr(done, at - done));
        out += ' ';
        done = at;
        ++phrase;
      }
      if (phrase > 0) {
        const Phrase& in = phrases_[phrase - 1];
        if (in.nucleus > 0 && in.first + static_cast<std::size_t>(in.nucleus) == mora + 1) {
          out.append(reading.substr(done, m.end - done));
          out += FALL;
          done = m.end;
        }
      }
    }
    out.append(reading.substr(done));
  }
}

}  // namespace tavimo::accent
