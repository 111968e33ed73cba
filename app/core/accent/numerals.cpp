#include "app/core/accent/numerals.hpp"

#include <array>
#include <cstdint>

#include "app/core/accent/morae.hpp"
#include "app/core/text/utf8.hpp"

namespace tavimo::accent {
namespace {

// A word of a number's reading.
enum class Kind : std::uint8_t {
  digit,   // いち .. きゅう, with the forms before counters (いっ, よ, しち, く) and 何
  unit,    // じゅう, ひゃく, せん and their forms
  myriad,  // まん, おく, ちょう
  whole,   // a counter's own word for a whole count: ひとり, ふたつ, ついたち
};

struct Token {
  std::string_view kana;
  Kind kind;
  int nucleus;  // said alone
};

// The nuclei of numerals said alone (NHK's Tokyo accents), and of the
// counters' own words for whole counts.
constexpr std::array TOKENS{
    Token{"ぜろ", Kind::digit, 1},     Token{"れい", Kind::digit, 1},
    Token{"いち", Kind::digit, 2},     Token{"いっ", Kind::digit, 1},
    Token{"に", Kind::digit, 1},       Token{"さん", Kind::digit, 0},
    Token{"よん", Kind::digit, 1},     Token{"よ", Kind::digit, 1},
    Token{"し", Kind::digit, 1},       Token{"ご", Kind::digit, 1},
    Token{"ろく", Kind::digit, 2},     Token{"ろっ", Kind::digit, 1},
    Token{"なな", Kind::digit, 1},     Token{"しち", Kind::digit, 2},
    Token{"はち", Kind::digit, 2},     Token{"はっ", Kind::digit, 1},
    Token{"きゅう", Kind::digit, 1},   Token{"く", Kind::digit, 1},
    Token{"なん", Kind::digit, 1},     Token{"じゅう", Kind::unit, 1},
    Token{"じゅっ", Kind::unit, 1},    Token{"ひゃく", Kind::unit, 2},
    Token{"びゃく", Kind::unit, 2},    Token{"ぴゃく", Kind::unit, 2},
    Token{"ひゃっ", Kind::unit, 1},    Token{"ぴゃっ", Kind::unit, 1},
    Token{"せん", Kind::unit, 1},      Token{"ぜん", Kind::unit, 1},
    Token{"まん", Kind::myriad, 1},    Token{"おく", Kind::myriad, 1},
    Token{"ちょう", Kind::myriad, 1},  Token{"ちょっ", Kind::myriad, 1},
    Token{"ひとり", Kind::whole, 2},   Token{"ふたり", Kind::whole, 3},
    Token{"ひとつ", Kind::whole, 2},   Token{"ふたつ", Kind::whole, 3},
    Token{"みっつ", Kind::whole, 3},   Token{"よっつ", Kind::whole, 3},
    Token{"いつつ", Kind::whole, 2},   Token{"むっつ", Kind::whole, 3},
    Token{"ななつ", Kind::whole, 2},   Token{"やっつ", Kind::whole, 3},
    Token{"ここのつ", Kind::whole, 2}, Token{"とお", Kind::whole, 1},
    Token{"ついたち", Kind::whole, 4}, Token{"いちにち", Kind::whole, 4},
    Token{"ふつか", Kind::whole, 0},   Token{"みっか", Kind::whole, 0},
    Token{"よっか", Kind::whole, 0},   Token{"いつか", Kind::whole, 0},
    Token{"むいか", Kind::whole, 0},   Token{"なのか", Kind::whole, 0},
    Token{"ようか", Kind::whole, 0},   Token{"ここのか", Kind::whole, 0},
    Token{"とおか", Kind::whole, 0},   Token{"はつか", Kind::whole, 0},
    Token{"はたち", Kind::whole, 1},
};

// How a counter decides the phrase it ends, in the terms of the
// dictionary's chain rules for the noun that ends a compound.
enum class Counts : std::uint8_t {
  numeral_last,  // C3: on the last mora of the numeral
  own_first,     // C2: on the counter's first mora
  own_accent,    // C1: where the counter's own accent is
  flat,          // C4
};

struct CounterAccent {
  std::string_view written;
  Counts counts;
  int nucleus = 0;  // the counter's own, for Counts::own_accent
};

// The counters that do not fall on the numeral's last mora, by how they are
// written; the kinds are the dictionary's for them as nouns after a number,
// with 回 and 度 flat as Tokyo says them (いっかい, いちど). Where one is the
// start of another, the longer one is listed first.
constexpr std::array COUNTER_ACCENTS{
    CounterAccent{"回", Counts::flat},
    CounterAccent{"階", Counts::flat},
    CounterAccent{"度", Counts::flat},
    CounterAccent{"課", Counts::flat},
    CounterAccent{"周", Counts::flat},
    CounterAccent{"勝", Counts::flat},
    CounterAccent{"敗", Counts::flat},
    CounterAccent{"問", Counts::flat},
    CounterAccent{"ヶ月", Counts::own_accent, 1},
    CounterAccent{"ケ月", Counts::own_accent, 1},
    CounterAccent{"か月", Counts::own_accent, 1},
    CounterAccent{"カ月", Counts::own_accent, 1},
    CounterAccent{"ヵ月", Counts::own_accent, 1},
    CounterAccent{"箇月", Counts::own_accent, 1},
    CounterAccent{"ヶ所", Counts::own_accent, 1},
    CounterAccent{"か所", Counts::own_accent, 1},
    CounterAccent{"カ所", Counts::own_accent, 1},
    CounterAccent{"ヵ所", Counts::own_accent, 1},
    CounterAccent{"ヶ国", Counts::own_accent, 1},
    CounterAccent{"か国", Counts::own_accent, 1},
    CounterAccent{"カ国", Counts::own_accent, 1},
    CounterAccent{"ヵ国", Counts::own_accent, 1},
    CounterAccent{"キロメートル", Counts::own_accent, 3},
    CounterAccent{"キログラム", Counts::own_accent, 3},
    CounterAccent{"km", Counts::own_accent, 3},
    CounterAccent{"kg", Counts::own_accent, 3},
    CounterAccent{"センチメートル", Counts::own_accent, 4},
    CounterAccent{"センチ", Counts::own_accent, 1},
    CounterAccent{"cm", Counts::own_accent, 4},
    CounterAccent{"頭", Counts::own_accent, 2},
    CounterAccent{"等", Counts::own_accent, 1},
    CounterAccent{"%", Counts::own_accent, 3},
    CounterAccent{"％", Counts::own_accent, 3},
    CounterAccent{"パーセント", Counts::own_accent, 3},
    CounterAccent{"年生", Counts::own_accent, 1},
    CounterAccent{"年度", Counts::own_accent, 1},
    CounterAccent{"年代", Counts::own_first},
    CounterAccent{"時限", Counts::own_accent, 1},
    CounterAccent{"グラム", Counts::own_accent, 1},
    CounterAccent{"ユーロ", Counts::own_accent, 1},
    CounterAccent{"巻", Counts::own_accent, 1},
    CounterAccent{"丁目", Counts::own_first},
    CounterAccent{"ページ", Counts::own_first},
    CounterAccent{"ポイント", Counts::own_first},
    CounterAccent{"位", Counts::own_first},
    CounterAccent{"番線", Counts::own_first},
    CounterAccent{"畳", Counts::own_first},
    CounterAccent{"試合", Counts::own_first},
    CounterAccent{"メートル", Counts::own_first},
    CounterAccent{"リットル", Counts::own_first},
    CounterAccent{"mm", Counts::own_first},
    CounterAccent{"ml", Counts::own_first},
    CounterAccent{"mL", Counts::own_first},
    CounterAccent{"m", Counts::own_first},
};

// A word of a number: a digit with the unit after it (ななひゃく), a unit
// alone (ひゃく), a digit alone (the last), or a counter's whole word; a
// myriad closes the word before it.
struct NumberWord {
  int morae = 0;
  int nucleus = 0;          // said alone, from the word's start
  bool multiplied = false;  // a digit and a unit, or a digit and a myriad
  bool unit_first = false;  // begins with a unit alone
  bool myriad = false;      // ends with 万, 億 or 兆
};

// The longest word of a numeral at `at`; a counter's whole word only where
// `whole` (31日 is さんじゅう いち にち, not さんじゅう いちにち).
const Token* token_at(std::string_view reading, std::size_t at, bool whole = true) {
  const Token* best = nullptr;
  for (const Token& token : TOKENS)
    if ((whole || token.kind != Kind::whole) && reading.substr(at).starts_with(token.kana) &&
        (best == nullptr || token.kana.size() > best->kana.size()))
      best = &token;
  return best;
}

// How the number is written: its numeral and its counter.
struct Written {
  std::string_view counter;  // what follows the numeral: 年, ヶ月, 時間
  bool ones = false;         // the numeral ends in a digit other than 0: a ones word is read
  bool myriads = false;      // it holds 万, 億 or 兆, or five digits or more
  bool plain = true;         // one number: no clock time, date, range or decimal point
  bool sign = false;         // after ¥ or $, which are read as its counter
};

constexpr std::u32string_view KANJI_DIGITS = U"一二三四五六七八九";

Written written_of(std::string_view text) {
  Written out;
  std::size_t digits = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t from = at;
    const char32_t c = next_code_point(text, at);
    const bool digit = (c >= U'0' && c <= U'9') || (c >= U'０' && c <= U'９');
    if (digit || KANJI_DIGITS.find(c) != std::u32string_view::npos || c == U'何') {
      out.ones = c != U'0' && c != U'０';
      digits += digit;
    } else if (c == U'〇' || c == U'零' || c == U'十' || c == U'百' || c == U'千') {
      out.ones = false;
    } else if (c == U'万' || c == U'億' || c == U'兆') {
      out.ones = false;
      out.myriads = true;
    } else if (c == U',' || c == U'，') {
      continue;
    } else if (c == U'¥' || c == U'￥' || c == U'$' || c == U'＄') {
      out.sign = from == 0;
      out.plain = out.plain && from == 0;
    } else if (c == U':' || c == U'：' || c == U'/' || c == U'／' || c == U'.' || c == U'．' ||
               c == U'-' || c == U'－' || c == U'‐' || c == U'−' || c == U'–') {
      out.plain = false;
    } else {
      out.counter = text.substr(from);
      break;
    }
  }
  out.myriads = out.myriads || digits >= 5;
  return out;
}

const CounterAccent* counter_accent(std::string_view written) {
  for (const CounterAccent& c : COUNTER_ACCENTS)
    if (written.starts_with(c.written)) return &c;
  return nullptr;
}

// The size of a unit, to keep them falling within a group: せん, ひゃく, じゅう.
int unit_rank(std::string_view kana) {
  if (kana.starts_with("せ") || kana.starts_with("ぜ")) return 3;
  if (kana.starts_with("じゅ")) return 1;
  return 2;
}

// The words of the numeral at the start of `reading`, in `words`; returns
// where it ends, after which the counter is read. `written` keeps a counter
// that begins like a numeral (号 ごう, 丁目 ちょうめ, センチ) out of it.
std::size_t numeral_words(std::string_view reading, const Written& written,
                          std::vector<NumberWord>& words) {
  std::size_t at = 0;
  int rank = 4;             // units fall within a group of four digits
  bool one_by_one = false;  // digits read one after another
  while (at < reading.size()) {
    const Token* token = token_at(reading, at);
    // After tens a counter's whole word is only よっか: 24日 にじゅうよっか.
    if (token != nullptr && token->kind == Kind::whole && !words.empty() && token->kana != "よっか")
      token = token_at(reading, at, false);
    if (token == nullptr) break;
    const int morae = count_morae(token->kana);
    if (token->kind == Kind::whole) {
      words.push_back({morae, token->nucleus});
      return at + token->kana.size();
    }
    if (token->kind == Kind::digit) {
      const Token* next = token_at(reading, at + token->kana.size());
      if (next != nullptr && ((next->kind == Kind::unit && unit_rank(next->kana) < rank) ||
                              (next->kind == Kind::myriad && written.myriads))) {
        const int both = morae + count_morae(next->kana);
        words.push_back({both, morae, true, false, next->kind == Kind::myriad});
        rank = next->kind == Kind::myriad ? 4 : unit_rank(next->kana);
        at += token->kana.size() + next->kana.size();
        continue;
      }
      if (!words.empty() && !written.ones && !one_by_one) break;
      words.push_back({morae, token->nucleus});
      at += token->kana.size();
      // A ones digit ends the numeral, but where digits are read one by one.
      if (!written.counter.empty() || written.sign) break;
      one_by_one = true;
      continue;
    }
    if (token->kind == Kind::unit) {
      const int r = unit_rank(token->kana);
      if (r >= rank) break;
      rank = r;
      words.push_back({morae, token->nucleus, false, true});
    } else {
      if (!written.myriads) break;
      rank = 4;
      if (!words.empty() && !words.back().myriad) {
        NumberWord& last = words.back();  // にひゃくまん, せんまん: on 万's own
        last.nucleus = last.morae + token->nucleus;
        last.morae += morae;
        last.myriad = true;
      } else {
        words.push_back({morae, token->nucleus, false, false, true});
      }
    }
    at += token->kana.size();
  }
  return at;
}

// The nucleus that the counter gives the phrase it ends: `numeral` morae
// of numeral with `nucleus`, then `counter` morae of counter.
int with_counter(const Written& written, const NumberWord& last, int numeral, int nucleus,
                 int counter, bool what) {
  if (counter == 0) return nucleus;
  const std::string_view c = written.counter;
  const CounterAccent* found = counter_accent(c);
  // What follows a counter (回目, 時半, 時間) decides, but for a counter
  // that ends so itself (丁目).
  if (found == nullptr || found->written != c) {
    if (c.ends_with("目")) return numeral + counter;      // 三番目の さんばんめꜜの
    if (c.ends_with("半")) return numeral + counter - 1;  // 十時半 じゅうじはꜜん
  }
  Counts counts = Counts::numeral_last;
  int own = 0;
  if (found != nullptr) {
    counts = found->counts;
    own = found->nucleus;
  } else if (c.size() > std::string_view("間").size() && c.ends_with("間")) {
    counts = Counts::own_first;  // 時間, 週間, 年間
  }
  switch (counts) {
    case Counts::numeral_last:
      return last.myriad ? nucleus : numeral;  // にじゅうおꜜくえん
    case Counts::own_first:
      return numeral + 1;
    case Counts::own_accent:
      return own > 0 ? numeral + own : 0;
    case Counts::flat:
      return what ? 1 : 0;  // 何回 なꜜんかい
  }
  return 0;
}

// Moves each nucleus off the morae that hold none.
void off_special_morae(std::string_view reading, std::vector<NumberPhrase>& phrases) {
  std::vector<std::string_view> morae;
  for (std::size_t at = 0; at < reading.size();) {
    std::size_t next = at;
    if (starts_mora(next_code_point(reading, next))) {
      morae.push_back(next_mora(reading, at));
    } else {
      at = next;
    }
  }
  std::size_t first = 0;
  for (NumberPhrase& phrase : phrases) {
    while (phrase.nucleus > 1 && first + phrase.nucleus - 1 < morae.size() &&
           is_special_mora(morae[first + phrase.nucleus - 1], morae[first + phrase.nucleus - 2]))
      --phrase.nucleus;
    first += static_cast<std::size_t>(phrase.morae);
  }
}

}  // namespace

void number_phrases(std::string_view written, std::string_view reading,
                    std::vector<NumberPhrase>& out) {
  out.clear();
  const int total = count_morae(reading);
  const Written w = written_of(written);
  std::vector<NumberWord> words;
  const std::size_t end = w.plain ? numeral_words(reading, w, words) : 0;
  if (words.empty()) {
    if (total > 0) out.push_back({total, 0});
    return;
  }
  // A phrase ends after a digit with its unit, a myriad, or a ones word; a
  // unit alone joins what follows.
  int morae = 0;
  int nucleus = 0;
  bool unit_first = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const NumberWord& word = words[i];
    if (morae == 0) unit_first = word.unit_first;
    if (!unit_first || morae == 0) nucleus = morae + word.nucleus;
    morae += word.morae;
    if (word.unit_first && i + 1 < words.size()) continue;
    if (i + 1 < words.size()) {
      out.push_back({morae, nucleus});
      morae = 0;
    }
  }
  const int counter = count_morae(reading.substr(end));
  out.push_back({morae + counter, with_counter(w, words.back(), morae, nucleus, counter,
                                               reading.starts_with("なん"))});
  off_special_morae(reading, out);
}

}  // namespace tavimo::accent
