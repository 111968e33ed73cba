#include "app/core/mecab/homographs.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>

#include "app/core/text/japanese.hpp"
#include "app/core/text/utf8.hpp"

namespace tavimo::mecab {
namespace {

using Words = std::initializer_list<std::string_view>;

bool among(std::string_view word, Words words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

bool starts_with_any(std::string_view word, Words starts) {
  return std::any_of(starts.begin(), starts.end(),
                     [&](std::string_view start) { return word.starts_with(start); });
}

// One morpheme of a piece and the words around it, as the rules ask for
// them: `offset` counts morphemes from it, -1 the one before, 1 the one
// after. Outside the piece there is nothing: no morpheme and an empty word.
class Around {
 public:
  Around(std::string_view text, const std::vector<Morpheme>& ms, std::size_t i)
      : text_(text), ms_(ms), i_(i) {}

  [[nodiscard]] const Morpheme* at(std::ptrdiff_t offset) const {
    const auto at = static_cast<std::ptrdiff_t>(i_) + offset;
    return at < 0 || at >= static_cast<std::ptrdiff_t>(ms_.size())
               ? nullptr
               : &ms_[static_cast<std::size_t>(at)];
  }
  [[nodiscard]] std::string_view word(std::ptrdiff_t offset) const {
    const Morpheme* m = at(offset);
    return m == nullptr ? std::string_view() : text_.substr(m->begin, m->end - m->begin);
  }
  [[nodiscard]] Pos pos(std::ptrdiff_t offset) const {
    const Morpheme* m = at(offset);
    return m == nullptr ? Pos::other : m->pos;
  }
  // Whether the morpheme at `offset` is one of the particles `words`.
  [[nodiscard]] bool particle(std::ptrdiff_t offset, Words words) const {
    return pos(offset) == Pos::particle && among(word(offset), words);
  }
  // Whether the morpheme at `offset` is a noun written right against this one
  // (a compound: 自然湖).
  [[nodiscard]] bool noun_against(std::ptrdiff_t offset) const {
    const Morpheme* m = at(offset);
    return m != nullptr && m->pos == Pos::noun && !m->number &&
           (offset < 0 ? m->end == ms_[i_].begin : m->begin == ms_[i_].end);
  }
  // Whether the piece's text before this morpheme ends in one of `ends`.
  [[nodiscard]] bool after_text(Words ends) const {
    const std::size_t from = ms_.front().begin;
    const std::string_view before = text_.substr(from, ms_[i_].begin - from);
    return std::any_of(ends.begin(), ends.end(),
                       [&](std::string_view end) { return before.ends_with(end); });
  }
  // Whether nothing but a mark or the start of the piece comes before it.
  [[nodiscard]] bool starts_clause() const {
    const Morpheme* m = at(-1);
    return m == nullptr || m->role == Role::mark;
  }

 private:
  std::string_view text_;
  const std::vector<Morpheme>& ms_;
  std::size_t i_;
};

std::string_view last_character(std::string_view word) {
  return word.empty() ? word : word.substr(character_start(word, word.size() - 1));
}

bool is_katakana_word(std::string_view word) {
  return !word.empty() && all_of(word, [](char32_t c) {
    return script_of(c) == Script::katakana || c == U'ー' || c == U'・';
  });
}

// 行っ of 行く (いっ) or 行う (おこなっ): one does (行う) a thing, the object
// with を, or a thing done (a サ変 noun) with も or は; one goes (行く) to a
// place (に, へ) or along a path (道を行く).
const char* read_itte(const Around& w) {
  if (w.particle(-1, {"を"})) {
    const bool path = among(w.word(-2), {"道", "通り", "道路", "廊下", "街道", "坂", "坂道", "山道",
                                         "夜道", "小道", "大通り", "裏道", "近道", "一本道"});
    return path ? "いっ" : "おこなっ";
  }
  const Morpheme* before = w.at(-2);
  if (w.particle(-1, {"も", "は", "まで", "さえ", "すら"}) && before != nullptr && before->sahen)
    return "おこなっ";
  if (w.particle(-1, {"に", "へ"})) return "いっ";
  return nullptr;
}

// 方 after a verb, an adjective or の: ほう, the one of two or the way to
// something, or かた, a person, said politely. A comparison (方がいい, 方が
// 好き) or a direction (方へ, その方に行く) is ほう, as is the one of an
// adjective (早い方);
// a person is かた where the words say so: after an honorific verb (くださる
// 方), after この or その, after a noun of people (農家の方), or after a
// clause that marks out some people (〜する方だけ, 〜する方には, 〜てる方が
// いる). After a plain verb 方は and 方です stay ほう: the side one is on (食う
// 方は), what one tends to do (よく食べる方です).
bool names_a_person(const Around& w) {
  if (w.particle(1, {"へ"})) return false;
  const Morpheme* going = w.at(2);
  if (w.particle(1, {"に"}) && going != nullptr && going->pos == Pos::verb &&
      among(going->verb, {"行く", "来る", "向かう", "進む", "歩く", "走る", "寄る", "近づく",
                          "逃げる", "曲がる", "回る", "移る", "流れる", "傾く"}))
    return false;
  if (w.particle(1, {"が", "は", "も"})) {
    const Pos then = w.pos(2);
    const Morpheme* next = w.at(2);
    if (then == Pos::adjective || (next != nullptr && next->sub == Sub::adjectival) ||
        among(w.word(2), {"いい", "よい", "良い", "まし", "上", "得", "楽", "先"}))
      return false;
  }
  if (w.pos(-1) == Pos::adjective) return false;
  if (w.after_text({"される",       "された",   "されて",       "されてる",       "されている",
                    "されていない", "くださる", "くださった",   "下さる",         "下さった",
                    "なさる",       "なさった", "いらっしゃる", "いらっしゃった", "おっしゃる",
                    "おっしゃった", "おられる", "おられた",     "来られる",       "来られた",
                    "こられる",     "こられた"}))
    return true;
  if (w.pos(-1) == Pos::adnominal && among(w.word(-1), {"この", "その", "あの", "どの"}))
    return !w.particle(1, {"が"}) || w.pos(2) == Pos::verb;  // その方が楽: the other way
  if (w.particle(-1, {"の"})) {
    return among(w.word(-2), {"スタッフ", "農家", "地元", "近所",   "家族", "係",     "担当",
                              "店",       "お店", "店員", "病院",   "役所", "受付",   "年配",
                              "一般",     "外国", "海外", "主催者", "先方", "保護者", "生産者"});
  }
  if (w.pos(-1) != Pos::verb && w.pos(-1) != Pos::auxiliary) return false;
  if (w.particle(1, {"こそ", "だけ", "や"})) return true;
  if (w.particle(1, {"に"}) && w.particle(2, {"は"})) return true;
  const Morpheme* then = w.at(2);
  return w.particle(1, {"が", "も"}) && then != nullptr && then->pos == Pos::verb &&
         among(then->verb, {"いる", "居る", "いらっしゃる", "おる", "おられる", "ある"});
}

// 方 right after a noun of people: がた, the plural said politely (先生方,
// あなた方); after a verb's stem it is かた, the way (読み方).
bool after_people(const Around& w) {
  const Morpheme* before = w.at(-1);
  if (before == nullptr || before->pos != Pos::noun) return false;
  return before->sub == Sub::pronoun || before->person ||
         among(w.word(-1), {"先生", "皆様", "皆さん", "奥様", "お客様", "親御さん", "先輩", "選手",
                            "役員", "委員", "貴方", "あなた", "議員", "社員"}) ||
         among(w.word(-1), {"様", "さん", "殿"});
}

// 後 before に: のち, later on, where it opens a clause (彼は後に有名に
// なった); after の or a verb it is the time after something (食事の後に,
// 帰った後に), and so is 後になる, 後に続く, 後には (what is left).
const char* read_ato(const Around& w) {
  // 後には, 頭が後に: what is left behind, the back
  if (!w.particle(1, {"に"}) || w.particle(2, {"は", "も"})) return nullptr;
  if (!w.starts_clause() && !w.particle(-1, {"は", "も"})) return nullptr;
  if (starts_with_any(w.word(2), {"なる", "なっ", "なり", "続", "残", "回", "引", "退", "控", "来",
                                  "戻", "下が"}))
    return nullptr;
  return "のち";
}

// 額: ひたい, the brow, where a body is near (額に汗, 額が広い, 彼の額);
// else がく, a sum or a frame.
const char* read_gaku(const Around& w) {
  if (w.particle(1, {"に", "が", "を", "の"}) &&
      starts_with_any(w.word(2), {"汗", "手", "皺", "しわ", "傷", "髪", "前髪", "広", "狭", "当て",
                                  "冷や汗", "青筋", "キス", "触", "擦", "ぶつけ"}))
    return "ひたい";
  const Morpheme* owner = w.at(-2);
  if (w.particle(-1, {"の"}) && owner != nullptr &&
      (owner->sub == Sub::pronoun || owner->person ||
       among(w.word(-2), {"母", "父", "子供", "子", "赤ちゃん", "娘", "息子", "妻", "夫", "兄",
                          "姉", "弟", "妹", "少年", "少女", "男", "女", "老人"})))
    return "ひたい";
  return nullptr;
}

// 金 before a particle that makes it a thing one has or spends: かね, money
// (金を払う, 金がない); before の, beside 銀 and 銅 and in compounds it is
// きん, gold.
const char* read_kin(const Around& w) {
  if (!w.particle(1, {"を", "が", "で", "に", "も", "さえ", "だけ", "は"})) return nullptr;
  if (among(w.word(-1), {"銀", "銅", "・", "、"}) || among(w.word(2), {"銀", "銅"}) ||
      starts_with_any(w.word(2), {"採", "産", "含", "メッキ", "めっき"}))
    return nullptr;
  return "かね";
}

// Readings chosen by the words right before or after, each a phrase of its
// own kind.
const char* read_by_neighbour(const Around& w, std::string_view surface, const Morpheme& m) {
  if (surface == "一目" && m.reading == "いちもく")  // 一目で分かる; 一目置く is the idiom
    return w.word(1).starts_with("置") ? nullptr : "ひとめ";
  if (surface == "度" && m.reading == "たび" && w.particle(1, {"を", "が"}))
    return "ど";  // 度を越す, 度が過ぎる: the degree; その度に is たび
  if (surface == "他" && m.reading == "た" && w.particle(1, {"の"})) return "ほか";  // 他の人
  if (surface == "負" && m.reading == "まけ" && w.particle(1, {"の"})) return "ふ";  // 負の数
  if (surface == "実" && m.reading == "み" && w.particle(1, {"を"}) && w.word(2).starts_with("言"))
    return "じつ";  // 実を言うと: the truth
  if (surface == "年" && m.reading == "とし" && w.particle(1, {"に"})) {
    const Morpheme* count = w.at(2);  // 年に一度: a year, counted
    if (count != nullptr && (count->number || count->numeral)) return "ねん";
  }
  if (surface == "種" && m.reading == "たね" && w.particle(1, {"の"}) &&
      among(w.word(-1), {"ある", "この", "その", "あの", "同", "各", "別"}))
    return "しゅ";  // ある種の, この種の: a kind
  if (surface == "風" && m.reading == "かぜ" &&
      among(w.word(-1), {"こんな", "そんな", "あんな", "どんな"}))
    return "ふう";  // そんな風に: a manner
  if (surface == "今日" && m.reading == "きょう" && w.particle(1, {"で"}) && w.particle(2, {"は"}))
    return "こんにち";  // 今日では: these days
  return nullptr;
}

// Readings that idioms fix.
const char* read_in_idiom(const Around& w, std::string_view surface, const Morpheme& m) {
  if (surface == "期" && m.reading == "き" && w.word(-1) == "この" && w.particle(1, {"に"}) &&
      w.word(2).starts_with("及"))
    return "ご";  // この期に及んで
  if (surface == "性" && m.reading == "せい" && w.particle(1, {"に"}) &&
      w.word(2).starts_with("合"))
    return "しょう";  // 性に合う: one's nature
  if (surface == "表" && m.reading == "ひょう" && w.particle(1, {"に"}) &&
      starts_with_any(w.word(2), {"出", "立", "現"}))
    return "おもて";  // 表に出る: the outside
  if (surface == "表し" && m.verb == "表す" && w.particle(-1, {"を"}) && w.word(-2).ends_with("意"))
    return "ひょうし";  // 哀悼の意を表します: 表する, to express formally
  if (surface == "下" && m.reading == "した" && w.particle(-1, {"の"}) &&
      w.particle(1, {"で", "に"}) &&
      among(w.word(-2), {"支配", "指導", "管理", "監督", "条件", "名",   "法",   "旗",   "庇護",
                         "保護", "統治", "指揮", "前提", "原則", "方針", "体制", "制度", "命令",
                         "契約", "規則", "影響", "協力", "合意", "約束", "主導", "政権", "占領"}))
    return "もと";  // 支配の下で: under a rule, not beneath a thing
  return nullptr;
}

// Whether `word` is kanji with a kana ending, as a native word is written
// (受け, 支払い).
bool has_kana_ending(std::string_view word) {
  if (word.empty() || script_of(code_point_before(word, word.size())) != Script::hiragana)
    return false;
  std::size_t at = 0;
  return script_of(next_code_point(word, at)) == Script::kanji;
}

// Nouns and prefixes whose reading follows the word they join.
const char* read_in_compound(const Around& w, std::string_view surface, const Morpheme& m) {
  // 大 and 御 before a native word: おお and お (大受け, 御支払い); before a
  // Sino-Japanese one だい and ご (大成功, 御意見). 大好き keeps だい.
  if (m.pos == Pos::prefix && has_kana_ending(w.word(1))) {
    if (surface == "大" && m.reading == "だい" && !among(w.word(1), {"好き", "嫌い", "好き嫌い"}))
      return "おお";
    if (surface == "御" && m.reading == "ご") return "お";
  }
  if (surface == "者" && m.sub == Sub::suffix && m.reading == "しゃ") {
    // A person known by a habit or a trait is もの (働き者, 卑怯者); one who
    // does a thing is しゃ (研究者).
    const Morpheme* before = w.at(-1);
    if ((before != nullptr && before->stem) ||
        among(w.word(-1), {"卑怯", "臆病", "乱暴", "生意気", "頑固", "馬鹿", "利口", "横着", "浮気",
                           "小心", "強情", "果報"}))
      return "もの";
  }
  if (surface == "湖" && m.reading == "みずうみ" && w.noun_against(-1)) return "こ";  // 自然湖
  if (surface == "家" && m.sub == Sub::suffix && m.reading == "か" && w.at(-1) != nullptr &&
      w.at(-1)->person)
    return "け";  // 田中家: a family; 作家 is one who does a thing
  if (surface == "酒" && m.reading == "さけ" && w.noun_against(-1) && is_katakana_word(w.word(-1)))
    return "しゅ";  // シェリー酒
  if (surface == "間" && m.counter && m.reading == "けん" &&
      starts_with_any(last_character(w.word(-1)), {"分", "秒", "時", "日", "週", "月", "年"}))
    return "かん";  // after a length of time its span (数分間); けん measures a room
  return nullptr;
}

}  // namespace

void read_homographs(std::string_view text, std::vector<Morpheme>& ms) {
  for (std::size_t i = 0; i < ms.size(); ++i) {
    Morpheme& m = ms[i];
    if (m.forced || m.number || m.role == Role::mark) continue;
    const Around w(text, ms, i);
    const std::string_view surface = text.substr(m.begin, m.end - m.begin);
    const char* read = nullptr;
    if (surface == "行っ" && (m.verb == "行く" || m.verb == "行う")) {
      read = read_itte(w);
    } else if (surface == "通っ" && (m.verb == "通る" || m.verb == "通う")) {
      if (w.particle(-1, {"を", "が"})) read = "とおっ";  // 道を通った: pass, not commute
    } else if (surface == "方" && m.sub == Sub::dependent && m.reading == "ほう") {
      if (names_a_person(w)) read = "かた";
    } else if (surface == "方" && m.sub == Sub::suffix && m.reading == "かた") {
      if (after_people(w)) read = "がた";
    } else if (surface == "後" && m.reading == "あと") {
      read = read_ato(w);
    } else if (surface == "額" && m.reading == "がく") {
      read = read_gaku(w);
    } else if (surface == "金" && m.reading == "きん" && m.sub == Sub::general) {
      read = read_kin(w);
    } else if (surface == "間" && m.reading == "あいだ") {
      // 間が悪い, 間を置く: the timing, ま
      if (w.particle(1, {"が", "を"}) &&
          starts_with_any(w.word(2), {"悪", "抜", "持た", "持て", "置", "取", "空", "延び"}))
        read = "ま";
    } else if (surface == "この間" && m.reading == "このかん") {
      if (w.word(1) != "、") read = "このあいだ";  // この間、 opens a period in writing
    } else {
      read = read_by_neighbour(w, surface, m);
      if (read == nullptr) read = read_in_idiom(w, surface, m);
      if (read == nullptr) read = read_in_compound(w, surface, m);
    }
    if (read != nullptr) m.reading = read;
  }
}

}  // namespace tavimo::mecab
