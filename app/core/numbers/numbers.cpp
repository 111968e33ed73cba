#include "app/core/numbers/numbers.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

#include "app/core/text/japanese.hpp"
#include "app/core/text/utf8.hpp"

namespace tavimo {
namespace {

using Text = std::u32string_view;

// Up to 9999兆; anything larger is read digit by digit.
constexpr std::uint64_t LARGEST = 10'000'000'000'000'000ull;

// Whether the number before a counter takes a small っ, by the counter's
// first sound: k (回 いっかい), s (歳 いっさい), t (頭 いっとう), h (本 いっぽん,
// whose は-row then turns to ぱ-row), p (パーセント じゅっぱーせんと; only
// after ten).
enum class Sound : std::uint8_t { plain, k, s, t, h, p };

// Counters whose numbers have words of their own.
enum class Forms : std::uint8_t {
  none,
  people,  // 1人 ひとり, 2人 ふたり, 4人 よにん
  things,  // ひとつ .. ここのつ, とお
  days,    // ついたち, ふつか .. とおか, はつか; 4 よっか
  months,  // しがつ, しちがつ, くがつ
  hours,   // よじ, しちじ, くじ
  years,   // よねん
  yen,     // よえん
  ages,    // 20歳 はたち
};

// One row of the table: the characters as written and how they are read after a number. `reading`
// is the usual form; read_count takes one of the others by the last word of the number.
struct Counter {
  Text text;
  std::string_view reading;
  Sound sound = Sound::plain;
  // After さん, せん, まん and なん, where it changes (本 ぼん, 階 がい).
  std::string_view after_n = {};
  // After よん, where it changes (分 ぷん).
  std::string_view after_4 = {};
  // Picks the case in whole_form and digit_form; with none, both give nothing and the number keeps
  // its usual words.
  Forms forms = Forms::none;
  // A stretch of time: takes 間 (3日間) and 半 (3時半).
  bool time = false;
};

// The counters, as written after a number. Where one is the start of
// another, the longer one is taken.
constexpr std::array COUNTERS{
    // k
    Counter{U"回", "かい", Sound::k},
    Counter{U"個", "こ", Sound::k},
    Counter{U"階", "かい", Sound::k, "がい"},
    Counter{U"軒", "けん", Sound::k, "げん"},
    Counter{U"件", "けん", Sound::k},
    Counter{U"曲", "きょく", Sound::k},
    Counter{U"校", "こう", Sound::k},
    Counter{U"缶", "かん", Sound::k},
    Counter{U"巻", "かん", Sound::k},
    Counter{U"課", "か", Sound::k},
    Counter{U"区", "く", Sound::k},
    Counter{U"期", "き", Sound::k},
    Counter{U"機", "き", Sound::k},
    Counter{U"戸", "こ", Sound::k},
    Counter{U"戸建て", "こだて", Sound::k},
    Counter{U"ヶ月", "かげつ", Sound::k, {}, {}, Forms::none, true},
    Counter{U"ケ月", "かげつ", Sound::k, {}, {}, Forms::none, true},
    Counter{U"か月", "かげつ", Sound::k, {}, {}, Forms::none, true},
    Counter{U"カ月", "かげつ", Sound::k, {}, {}, Forms::none, true},
    Counter{U"ヵ月", "かげつ", Sound::k, {}, {}, Forms::none, true},
    Counter{U"箇月", "かげつ", Sound::k, {}, {}, Forms::none, true},
    Counter{U"ヶ所", "かしょ", Sound::k},
    Counter{U"か所", "かしょ", Sound::k},
    Counter{U"カ所", "かしょ", Sound::k},
    Counter{U"ヵ所", "かしょ", Sound::k},
    Counter{U"箇所", "かしょ", Sound::k},
    Counter{U"ヶ国", "かこく", Sound::k},
    Counter{U"か国", "かこく", Sound::k},
    Counter{U"カ国", "かこく", Sound::k},
    Counter{U"ヵ国", "かこく", Sound::k},
    Counter{U"キロ", "きろ", Sound::k},
    Counter{U"キロメートル", "きろめーとる", Sound::k},
    Counter{U"キログラム", "きろぐらむ", Sound::k},
    Counter{U"km", "きろめーとる", Sound::k},
    Counter{U"kg", "きろぐらむ", Sound::k},
    // s
    Counter{U"歳", "さい", Sound::s, {}, {}, Forms::ages},
    Counter{U"才", "さい", Sound::s, {}, {}, Forms::ages},
    Counter{U"冊", "さつ", Sound::s},
    Counter{U"足", "そく", Sound::s, "ぞく"},
    Counter{U"週", "しゅう", Sound::s, {}, {}, Forms::none, true},
    Counter{U"周", "しゅう", Sound::s},
    Counter{U"隻", "せき", Sound::s},
    Counter{U"席", "せき", Sound::s},
    Counter{U"種", "しゅ", Sound::s},
    Counter{U"社", "しゃ", Sound::s},
    Counter{U"章", "しょう", Sound::s},
    Counter{U"勝", "しょう", Sound::s},
    Counter{U"世紀", "せいき", Sound::s},
    Counter{U"センチ", "せんち", Sound::s},
    Counter{U"センチメートル", "せんちめーとる", Sound::s},
    Counter{U"cm", "せんちめーとる", Sound::s},
    // t
    Counter{U"頭", "とう", Sound::t},
    Counter{U"棟", "とう", Sound::t},
    Counter{U"等", "とう", Sound::t},
    Counter{U"点", "てん", Sound::t},
    Counter{U"通", "つう", Sound::t},
    Counter{U"着", "ちゃく", Sound::t},
    Counter{U"丁目", "ちょうめ", Sound::t},
    Counter{U"トン", "とん", Sound::t},
    // h
    Counter{U"本", "ほん", Sound::h, "ぼん"},
    Counter{U"杯", "はい", Sound::h, "ばい"},
    Counter{U"匹", "ひき", Sound::h, "びき"},
    Counter{U"分", "ふん", Sound::h, "ぷん", "ぷん", Forms::none, true},
    Counter{U"泊", "はく", Sound::h, "ぱく"},
    Counter{U"発", "はつ", Sound::h, "ぱつ"},
    Counter{U"敗", "はい", Sound::h, "ぱい"},
    Counter{U"歩", "ほ", Sound::h, "ぽ"},
    Counter{U"票", "ひょう", Sound::h, "びょう"},
    Counter{U"品", "ひん", Sound::h, "ぴん"},
    Counter{U"遍", "へん", Sound::h, "べん"},
    // p
    Counter{U"%", "ぱーせんと", Sound::p},
    Counter{U"％", "ぱーせんと", Sound::p},
    Counter{U"パーセント", "ぱーせんと", Sound::p},
    Counter{U"ページ", "ぺーじ", Sound::p},
    Counter{U"ポイント", "ぽいんと", Sound::p},
    // no change
    Counter{U"人", "にん", Sound::plain, {}, {}, Forms::people},
    Counter{U"つ", "つ", Sound::plain, {}, {}, Forms::things},
    Counter{U"日", "にち", Sound::plain, {}, {}, Forms::days, true},
    Counter{U"月", "がつ", Sound::plain, {}, {}, Forms::months},
    Counter{U"時", "じ", Sound::plain, {}, {}, Forms::hours, true},
    Counter{U"年", "ねん", Sound::plain, {}, {}, Forms::years, true},
    Counter{U"年生", "ねんせい", Sound::plain, {}, {}, Forms::years},
    Counter{U"年代", "ねんだい", Sound::plain},
    Counter{U"年度", "ねんど", Sound::plain, {}, {}, Forms::years},
    Counter{U"円", "えん", Sound::plain, {}, {}, Forms::yen},
    Counter{U"分の", "ぶんの", Sound::plain},
    Counter{U"秒", "びょう", Sound::plain, {}, {}, Forms::none, true},
    Counter{U"名", "めい"},
    Counter{U"枚", "まい"},
    Counter{U"台", "だい"},
    Counter{U"代", "だい"},
    Counter{U"度", "ど"},
    Counter{U"番", "ばん"},
    Counter{U"番線", "ばんせん"},
    Counter{U"行", "ぎょう"},
    Counter{U"号", "ごう"},
    Counter{U"位", "い"},
    Counter{U"倍", "ばい"},
    Counter{U"割", "わり"},
    Counter{U"部", "ぶ"},
    Counter{U"列", "れつ"},
    Counter{U"問", "もん"},
    Counter{U"語", "ご"},
    Counter{U"羽", "わ"},
    Counter{U"両", "りょう"},
    Counter{U"畳", "じょう"},
    Counter{U"錠", "じょう"},
    Counter{U"次", "じ"},
    Counter{U"試合", "しあい"},
    Counter{U"文字", "もじ"},
    Counter{U"時限", "じげん"},
    Counter{U"メートル", "めーとる"},
    Counter{U"グラム", "ぐらむ"},
    Counter{U"リットル", "りっとる"},
    Counter{U"ミリ", "みり"},
    Counter{U"ドル", "どる"},
    Counter{U"ユーロ", "ゆーろ"},
    Counter{U"mm", "みりめーとる"},
    Counter{U"m", "めーとる"},
    Counter{U"g", "ぐらむ"},
    Counter{U"mg", "みりぐらむ"},
    Counter{U"ml", "みりりっとる"},
    Counter{U"mL", "みりりっとる"},
    Counter{U"℃", "ど"},
};

// Indexed by the digit. 4 and 7 are よん and なな here; digit_form puts よ, し or しち in their place
// before some counters.
constexpr std::array<std::string_view, 10> DIGITS{"ぜろ", "いち", "に",   "さん", "よん",
                                                  "ご",   "ろく", "なな", "はち", "きゅう"};
// Indexed by the digit in that place. Entry 0 stays empty because append_group skips a zero, and
// entry 1 has no いち in front: 10 is じゅう.
constexpr std::array<std::string_view, 10> TENS{
    "",         "じゅう",     "にじゅう",   "さんじゅう", "よんじゅう",
    "ごじゅう", "ろくじゅう", "ななじゅう", "はちじゅう", "きゅうじゅう"};
// The changes of sound inside a number (さんびゃく, ろっぴゃく) are written out here, so no later step has
// to work them out.
constexpr std::array<std::string_view, 10> HUNDREDS{
    "",         "ひゃく",     "にひゃく",   "さんびゃく", "よんひゃく",
    "ごひゃく", "ろっぴゃく", "ななひゃく", "はっぴゃく", "きゅうひゃく"};
constexpr std::array<std::string_view, 10> THOUSANDS{
    "",       "せん",     "にせん",   "さんぜん", "よんせん",
    "ごせん", "ろくせん", "ななせん", "はっせん", "きゅうせん"};

constexpr std::string_view SMALL_TSU = "っ";
constexpr std::size_t KANA_BYTES = 3;  // every kana is three bytes in UTF-8

// Digits and marks count in either width: ３，５００ is 3,500.
int digit_value(char32_t c) {
  const char32_t narrow = narrow_full_width(c);
  return narrow >= U'0' && narrow <= U'9' ? static_cast<int>(narrow - U'0') : -1;
}

bool is_digit(char32_t c) { return digit_value(c) >= 0; }

// Where 目 after a counter begins a word (1日目標) rather than an ordinal.
bool continues_word(char32_t c) { return is_ideograph(c) || c == U'々'; }

bool is_latin(char32_t c) {
  const char32_t narrow = narrow_full_width(c);
  return (narrow >= U'a' && narrow <= U'z') || (narrow >= U'A' && narrow <= U'Z');
}

// One word of a number's reading. The last one decides how the counter after
// it sounds.
struct Word {
  enum class Kind : std::uint8_t { digit, ten, hundred, thousand, unit };
  std::string text;
  Kind kind = Kind::digit;
  int digit = 0;  // for Kind::digit
};

// `group` has to be below 10,000, since its thousands digit indexes a table of ten. A zero digit
// adds no word: 3005 gives さんぜん and ご.
void append_group(std::vector<Word>& words, unsigned group) {
  if (const unsigned d = group / 1000; d > 0)
    words.push_back({std::string(THOUSANDS[d]), Word::Kind::thousand});
  if (const unsigned d = group / 100 % 10; d > 0)
    words.push_back({std::string(HUNDREDS[d]), Word::Kind::hundred});
  if (const unsigned d = group / 10 % 10; d > 0)
    words.push_back({std::string(TENS[d]), Word::Kind::ten});
  if (const unsigned d = group % 10; d > 0)
    words.push_back({std::string(DIGITS[d]), Word::Kind::digit, static_cast<int>(d)});
}

// Gives `word` its small っ where a counter of `sound` asks for one:
// いち いっ, はち はっ, ろく ろっ, じゅう じゅっ, ひゃく ひゃっ.
bool geminate(Word& word, Sound sound) {
  bool takes = false;
  switch (word.kind) {
    case Word::Kind::digit:
      // いち and はち take it before k, s, t and h, ろく only before k and h: 1冊 いっさつ, 6冊 ろくさつ, 6回 ろっかい.
      takes = (word.digit == 1 && sound != Sound::p) || (word.digit == 8 && sound != Sound::p) ||
              (word.digit == 6 && (sound == Sound::k || sound == Sound::h));
      break;
    case Word::Kind::ten:
      takes = true;
      break;
    case Word::Kind::hundred:
      takes = sound == Sound::k || sound == Sound::h;
      break;
    case Word::Kind::thousand:
    case Word::Kind::unit:
      break;
  }
  // The cases above do not look at plain, so it is turned away here; without this 1枚 would become
  // いっまい.
  if (sound == Sound::plain || !takes) return false;
  // The words that get this far end in a kana that っ replaces: いち loses ち, じゅう loses う.
  word.text.resize(word.text.size() - KANA_BYTES);
  word.text += SMALL_TSU;
  return true;
}

// The words of `n`, below LARGEST.
std::vector<Word> number_words(std::uint64_t n) {
  std::vector<Word> words;
  // Zero has no group to say, and callers take words.back(), so it gets a word of its own. For an
  // `n` below LARGEST the list is never empty.
  if (n == 0) {
    words.push_back({std::string(DIGITS[0]), Word::Kind::digit, 0});
    return words;
  }
  struct Unit {
    std::uint64_t size;
    std::string_view reading;
  };
  constexpr Unit UNITS[] = {
      {1'000'000'000'000ull, "ちょう"}, {100'000'000ull, "おく"}, {10'000ull, "まん"}};
  for (const Unit& unit : UNITS) {
    // Cuts out the four digits that stand before this unit. For 35,000 the 万 group is 35000 /
    // 10000 % 10000 = 3, giving さん and まん; the rest, 5000, adds ごせん after the loop.
    const auto group = static_cast<unsigned>(n / unit.size % 10'000);
    // An empty group drops its unit too: 100,000,000 is いちおく, with no まん.
    if (group == 0) continue;
    append_group(words, group);
    // 一兆 いっちょう, 十兆 じゅっちょう
    if (unit.reading == "ちょう") geminate(words.back(), Sound::t);
    words.push_back({std::string(unit.reading), Word::Kind::unit});
  }
  append_group(words, static_cast<unsigned>(n % 10'000));
  return words;
}

std::string joined(const std::vector<Word>& words) {
  std::string out;
  for (const Word& word : words) out += word.text;
  return out;
}

std::string digit_by_digit(Text digits) {
  std::string out;
  // What is not a digit is copied as it stands, so the hyphen of 03-1234 stays: ぜろさん-いちにさんよん.
  for (const char32_t c : digits) {
    const int d = digit_value(c);
    if (d >= 0) {
      out += DIGITS[static_cast<std::size_t>(d)];
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

// The reading of the whole count where the counter has a word of its own.
std::optional<std::string_view> whole_form(Forms forms, std::uint64_t n, bool date) {
  // The result covers number and counter in one, so read_count adds nothing to it. No value means
  // that the reading is put together from the words of the number.
  switch (forms) {
    case Forms::people:
      if (n == 1) return "ひとり";
      if (n == 2) return "ふたり";
      break;
    case Forms::things: {
      constexpr std::array<std::string_view, 11> THINGS{"",       "ひとつ",   "ふたつ", "みっつ",
                                                        "よっつ", "いつつ",   "むっつ", "ななつ",
                                                        "やっつ", "ここのつ", "とお"};
      if (n >= 1 && n <= 10) return THINGS[n];
      break;
    }
    case Forms::days: {
      constexpr std::array<std::string_view, 11> DAYS{"",       "",         "ふつか", "みっか",
                                                      "よっか", "いつか",   "むいか", "なのか",
                                                      "ようか", "ここのか", "とおか"};
      // 1日 is ついたち only as a date, which read_with_counter tells by a 月 before it: 3月1日 ends in
      // ついたち, while 1日間 is いちにちかん.
      if (n == 1) return date ? "ついたち" : "いちにち";
      if (n >= 2 && n <= 10) return DAYS[n];
      if (n == 14) return "じゅうよっか";
      if (n == 20) return "はつか";
      if (n == 24) return "にじゅうよっか";
      break;
    }
    case Forms::ages:
      if (n == 20) return "はたち";
      break;
    default:
      break;
  }
  return std::nullopt;
}

// How a last digit is said before this counter, where not as usual.
std::optional<std::string_view> digit_form(Forms forms, int digit) {
  // Asked only when the last word of the number is a digit, so 14人 is じゅうよにん while 40人 keeps
  // よんじゅう.
  switch (forms) {
    case Forms::people:
    case Forms::years:
    case Forms::yen:
      if (digit == 4) return "よ";
      break;
    case Forms::hours:
      if (digit == 4) return "よ";
      if (digit == 7) return "しち";
      if (digit == 9) return "く";
      break;
    case Forms::months:
      if (digit == 4) return "し";
      if (digit == 7) return "しち";
      if (digit == 9) return "く";
      break;
    case Forms::days:
      // 7日 and 9日 by themselves come from whole_form; this is for numbers such as 17日 じゅうしちにち and
      // 19日 じゅうくにち.
      if (digit == 7) return "しち";
      if (digit == 9) return "く";
      break;
    default:
      break;
  }
  return std::nullopt;
}

// ほん ぽん, ひょう ぴょう: the first kana of a は-row counter after っ.
std::string with_p_sound(std::string_view reading) {
  // Only the first kana changes: ひき becomes ぴき, for 1匹 いっぴき. A reading that begins with another
  // kana comes back as it was.
  constexpr std::array<std::pair<std::string_view, std::string_view>, 5> ROW{
      {{"は", "ぱ"}, {"ひ", "ぴ"}, {"ふ", "ぷ"}, {"へ", "ぺ"}, {"ほ", "ぽ"}}};
  for (const auto& [plain, p] : ROW)
    if (reading.starts_with(plain))
      return std::string(p) + std::string(reading.substr(plain.size()));
  return std::string(reading);
}

// よん ends in ん as well but is left out, because after_4 decides what follows it: 4本 is よんほん, 4分
// よんぷん. The entries of THOUSANDS in use all end in ん, so the kind alone is enough there.
bool ends_in_n(const Word& word) {
  return (word.kind == Word::Kind::digit && word.digit == 3) || word.kind == Word::Kind::thousand ||
         (word.kind == Word::Kind::unit && word.text == "まん");
}

// `n` of `counter`. Without `whole`, the counter's own words for whole numbers
// (ひとり, みっか) are not used: 二三日 is にさんにち.
std::string read_count(std::uint64_t n, const Counter& counter, bool date, bool whole = true) {
  if (const auto form = whole ? whole_form(counter.forms, n, date) : std::nullopt)
    return std::string(*form);
  // 0時 れいじ, 0度 れいど: the hour and the temperature say zero so.
  if (n == 0 && (counter.forms == Forms::hours || counter.reading == "ど"))
    return "れい" + std::string(counter.reading);
  std::vector<Word> words = number_words(n);
  Word& last = words.back();
  std::string said(counter.reading);
  if (counter.forms == Forms::days && last.kind == Word::Kind::digit && last.digit == 4) {
    last.text = "よっか";
    said.clear();
  } else if (const auto form = last.kind == Word::Kind::digit
                                   ? digit_form(counter.forms, last.digit)
                                   : std::nullopt) {
    last.text = *form;
  } else if (geminate(last, counter.sound)) {
    if (counter.sound == Sound::h) said = with_p_sound(counter.reading);
  } else if (ends_in_n(last) && !counter.after_n.empty()) {
    said = counter.after_n;
  } else if (last.kind == Word::Kind::digit && last.digit == 4 && !counter.after_4.empty()) {
    said = counter.after_4;
  }
  return joined(words) + said;
}

// The counter that starts at `at`, if any: the longest that stands as a word
// of its own there (ページ not before more katakana, m not before more
// letters).
const Counter* counter_at(Text text, std::size_t at) {
  const Counter* best = nullptr;
  for (const Counter& counter : COUNTERS) {
    if (text.substr(at).substr(0, counter.text.size()) != counter.text) continue;
    if (best != nullptr && best->text.size() >= counter.text.size()) continue;
    const std::size_t end = at + counter.text.size();
    if (end < text.size()) {
      const char32_t last = counter.text.back();
      const char32_t next = text[end];
      if (is_katakana_word_part(last) && is_katakana_word_part(next)) continue;
      if (is_latin(last) && (is_latin(next) || is_digit(next))) continue;
    }
    best = &counter;
  }
  return best;
}

// What follows a counter: 間 and 半 after a stretch of time (3日間, 3時半),
// 目 for an ordinal (3回目) unless it begins a word (1日目標).
struct Suffixes {
  std::size_t length = 0;
  std::string reading;
  bool counting = false;  // 日 counts days (1日間 いちにち), not a date
};

Suffixes suffixes_at(Text text, std::size_t at, const Counter& counter) {
  Suffixes out;
  const auto next = [&](std::size_t i) { return at + i < text.size() ? text[at + i] : 0; };
  if (counter.time && next(out.length) == U'間') {
    out.reading += "かん";
    ++out.length;
    out.counting = true;
  }
  if (counter.time && next(out.length) == U'半' && next(out.length + 1) != U'ば') {
    out.reading += "はん";
    ++out.length;
  }
  if (next(out.length) == U'目' && !continues_word(next(out.length + 1))) {
    out.reading += "め";
    ++out.length;
    out.counting = true;
  }
  return out;
}

// The number and its counter read together; `before` is the character before
// the number.
std::string read_with_counter(std::uint64_t n, Text text, std::size_t counter_start,
                              const Counter* counter, char32_t before, std::size_t& length) {
  // `length` comes back as the code points taken from counter_start on, by the counter and its
  // suffixes together; it stays 0 when the number is read alone.
  length = 0;
  if (counter == nullptr) return joined(number_words(n));
  const Suffixes suffixes = suffixes_at(text, counter_start + counter->text.size(), *counter);
  length = counter->text.size() + suffixes.length;
  const bool date = before == U'月' && !suffixes.counting;
  return read_count(n, *counter, date) + suffixes.reading;
}

std::size_t run_end(Text text, std::size_t at) {
  while (at < text.size() && is_digit(text[at])) ++at;
  // This is `at` itself where no digit stands there, so a result of at + n means exactly n digits.
  // Callers test for groups of two and three this way.
  return at;
}

// The value of the digits, or LARGEST for any at least as large: never a
// value that has lost its first digits.
std::uint64_t value_of(Text digits) {
  std::uint64_t value = 0;
  for (const char32_t c : digits) {
    const int d = digit_value(c);
    if (d < 0) continue;
    value = std::min(value * 10 + static_cast<std::uint64_t>(d), LARGEST);
  }
  return value;
}

bool is_comma(char32_t c) { return narrow_full_width(c) == U','; }
bool is_colon(char32_t c) { return narrow_full_width(c) == U':'; }
bool is_point(char32_t c) { return narrow_full_width(c) == U'.'; }
bool is_slash(char32_t c) { return narrow_full_width(c) == U'/'; }
bool is_hyphen(char32_t c) {
  return narrow_full_width(c) == U'-' || c == U'‐' || c == U'−' || c == U'–';
}

int small_unit(char32_t c) { return c == U'十' ? 10 : c == U'百' ? 100 : c == U'千' ? 1000 : 0; }

std::uint64_t big_unit(char32_t c) {
  return c == U'万'   ? 10'000ull
         : c == U'億' ? 100'000'000ull
         : c == U'兆' ? 1'000'000'000'000ull
                      : 0;
}

// Adds up a numeral made of digits and the units 十 百 千 万 億 兆 (3万5000,
// 三百二十), one part at a time; each part says whether the numeral is still
// a well-formed number below LARGEST.
class UnitSum {
 public:
  // A run of digits: a group's count or, after 十 百 千, its rest.
  bool digits(std::uint64_t value) {
    // Two runs with no unit between them are refused. 3万5000 goes digits(3), big(10'000),
    // digits(5000), which leaves total_ 30000 and current_ 5000, a value of 35000.
    if (has_current_ || value >= LARGEST) return false;
    current_ = value;
    has_current_ = true;
    return true;
  }
  bool small(int unit) {
    const std::uint64_t count = has_current_ ? current_ : 1;
    // Only one digit can stand before a small unit, so the 千 of 12千 is refused. The test comes
    // before any change because read_number still uses the sum after a refusal.
    if (count > 9) return false;
    section_ += count * static_cast<std::uint64_t>(unit);
    current_ = 0;
    has_current_ = false;
    return section_ < LARGEST;
  }
  bool big(std::uint64_t unit) {
    // Big units have to fall from left to right: 1億2000万 passes, a 億 after 3万 does not.
    if (last_big_ != 0 && unit >= last_big_) return false;
    const std::uint64_t count = section_ + current_;
    // The count takes in all that is still open: in 三百二十万 it is section_ 320 plus current_ 0. A
    // count of 0 is a 万 with nothing before it.
    if (count == 0 || count >= 10'000 || count > LARGEST / unit) return false;
    total_ += count * unit;
    section_ = current_ = 0;
    has_current_ = false;
    last_big_ = unit;
    return total_ < LARGEST;
  }
  // Includes the open parts, so it holds after any part that was taken, whether or not a unit came
  // last.
  [[nodiscard]] std::uint64_t value() const { return total_ + section_ + current_; }

 private:
  // The groups closed by 万, 億 or 兆, already multiplied.
  std::uint64_t total_ = 0;
  // What 十, 百 and 千 have given since the last big unit.
  std::uint64_t section_ = 0;
  // Digits still waiting for their unit.
  std::uint64_t current_ = 0;
  // Tells a 0 that was read from no digits at all; without digits, 十 counts as one ten.
  bool has_current_ = false;
  // The last big unit taken, 0 before the first.
  std::uint64_t last_big_ = 0;
};

// A number found in the text and how it reads.
struct Found {
  // One past the last code point read, counted from the start of the text passed in; read_numbers
  // adds its own position.
  std::size_t end = 0;
  std::string reading;
  bool counted = false;  // a counter was read with it
};

// 9:30 くじさんじゅっぷん, 9:30:15; the hours end at `hours_end`.
Found read_time(Text text, std::size_t hours_end, std::size_t minutes_at) {
  // The caller has checked that the hours are at most 24 and that the minutes are two digits below
  // 60.
  const std::uint64_t hours = value_of(text.substr(0, hours_end));
  std::size_t at = run_end(text, minutes_at);
  const std::uint64_t minutes = value_of(text.substr(minutes_at, at - minutes_at));
  // Looked up once and kept. The dereference relies on 時, 分 and 秒 being in COUNTERS; without its
  // row the lookup would give a null pointer.
  static const Counter& HOUR = *counter_at(U"時", 0);
  static const Counter& MINUTE = *counter_at(U"分", 0);
  static const Counter& SECOND = *counter_at(U"秒", 0);
  std::string reading = read_count(hours, HOUR, false);
  // Minutes of 0 are left unsaid: 9:00 is くじ.
  if (minutes > 0) reading += read_count(minutes, MINUTE, false);
  // Seconds have to be exactly two digits after the colon. From 60 up they are not taken, and the
  // end stays before that colon.
  if (at + 2 < text.size() && is_colon(text[at]) && run_end(text, at + 1) == at + 3) {
    const std::uint64_t seconds = value_of(text.substr(at + 1, 2));
    if (seconds < 60) {
      if (seconds > 0) reading += read_count(seconds, SECOND, false);
      at += 3;
    }
  }
  return {at, reading};
}

// The digits a number starts with: its first run and, after one to three
// digits, the groups of three that commas join to it (3,500).
struct Digits {
  std::u32string digits;  // without the commas
  std::size_t end = 0;    // in the text, past the last group
  bool leading_zero = false;
  bool grouped = false;
};

Digits digits_at(Text text) {
  Digits number;
  number.end = run_end(text, 0);
  number.digits = text.substr(0, number.end);
  number.leading_zero = number.end > 1 && digit_value(text[0]) == 0;
  if (number.end > 3 || number.leading_zero) return number;
  std::size_t& end = number.end;
  while (end + 3 < text.size() && is_comma(text[end]) && run_end(text, end + 1) == end + 4) {
    number.digits += text.substr(end + 1, 3);
    end += 4;
    number.grouped = true;
  }
  return number;
}

// 9:30 くじさんじゅっぷん, 9:30:15; nothing unless the hours and minutes
// make a time of day.
std::optional<Found> read_clock(Text text, const Digits& number) {
  const std::size_t end = number.end;
  if (!is_colon(text[end]) || end > 2 || run_end(text, end + 1) != end + 3) return std::nullopt;
  if (value_of(text.substr(0, end)) > 24 || value_of(text.substr(end + 1, 2)) >= 60)
    return std::nullopt;
  return read_time(text, end, end + 1);
}

// 2024/3/15, 2024-03-15, 2024.3.15: a year of four digits, a month and a
// day of one or two, the same mark between them, and nothing after that goes
// on with them.
std::optional<Found> read_date(Text text, const Digits& number) {
  const std::size_t end = number.end;
  const char32_t mark = text[end];
  if ((!is_slash(mark) && !is_hyphen(mark) && !is_point(mark)) || end != 4 || number.leading_zero)
    return std::nullopt;
  const std::size_t month_end = run_end(text, end + 1);
  const std::size_t month_digits = month_end - end - 1;
  if (month_digits < 1 || month_digits > 2 || month_end >= text.size() || text[month_end] != mark)
    return std::nullopt;
  const std::size_t day_end = run_end(text, month_end + 1);
  const std::size_t day_digits = day_end - month_end - 1;
  const std::uint64_t month = value_of(text.substr(end + 1, month_digits));
  const std::uint64_t day = value_of(text.substr(month_end + 1, day_digits));
  const bool ends = day_end == text.size() || (!is_digit(text[day_end]) &&
                                               !is_hyphen(text[day_end]) && text[day_end] != mark);
  if (day_digits < 1 || day_digits > 2 || month < 1 || month > 12 || day < 1 || day > 31 || !ends)
    return std::nullopt;
  static const Counter& YEAR = *counter_at(U"年", 0);
  static const Counter& MONTH = *counter_at(U"月", 0);
  static const Counter& DAY = *counter_at(U"日", 0);
  return Found{day_end, read_count(value_of(number.digits), YEAR, false) +
                            read_count(month, MONTH, false) + read_count(day, DAY, true)};
}

// Where a weekday in brackets begins at `at`: (金), （金曜）, (金曜日).
bool weekday_at(Text text, std::size_t at) {
  constexpr Text DAYS = U"月火水木金土日";
  if (at + 2 >= text.size() || (text[at] != U'(' && text[at] != U'（') ||
      DAYS.find(text[at + 1]) == Text::npos)
    return false;
  std::size_t close = at + 2;
  if (text.substr(close).starts_with(U"曜日")) {
    close += 2;
  } else if (text[close] == U'曜') {
    ++close;
  }
  return close < text.size() && (text[close] == U')' || text[close] == U'）');
}

// 3/15(金) さんがつじゅうごにち: a month and a day of one or two digits, with
// the weekday after them that makes them a date rather than a fraction.
std::optional<Found> read_month_day(Text text, const Digits& number) {
  const std::size_t end = number.end;
  if (!is_slash(text[end]) || end > 2) return std::nullopt;
  const std::size_t day_end = run_end(text, end + 1);
  const std::size_t day_digits = day_end - end - 1;
  const std::uint64_t month = value_of(number.digits);
  const std::uint64_t day = value_of(text.substr(end + 1, day_digits));
  if (day_digits < 1 || day_digits > 2 || month < 1 || month > 12 || day < 1 || day > 31 ||
      !weekday_at(text, day_end))
    return std::nullopt;
  static const Counter& MONTH = *counter_at(U"月", 0);
  static const Counter& DAY = *counter_at(U"日", 0);
  return Found{day_end, read_count(month, MONTH, false) + read_count(day, DAY, true)};
}

// 090-1234-5678: digit by digit, hyphens and all. Two short groups are a
// range (3-5人) and are left to be read as numbers.
std::optional<Found> read_digit_groups(Text text, const Digits& number) {
  const std::size_t end = number.end;
  if (!is_hyphen(text[end]) || end + 1 >= text.size() || !is_digit(text[end + 1]))
    return std::nullopt;
  std::size_t groups_end = end;
  std::size_t groups = 1;
  std::size_t count = end;
  bool zero_led = number.leading_zero;
  while (groups_end + 1 < text.size() && is_hyphen(text[groups_end]) &&
         is_digit(text[groups_end + 1])) {
    const std::size_t group_end = run_end(text, groups_end + 1);
    zero_led = zero_led || (group_end - groups_end > 2 && digit_value(text[groups_end + 1]) == 0);
    count += group_end - groups_end - 1;
    groups_end = group_end;
    ++groups;
  }
  if (groups < 3 && !zero_led && count < 7) return std::nullopt;
  return Found{groups_end, digit_by_digit(text.substr(0, groups_end))};
}

// 1.5 いってんご, 1,234.56 せんにひゃくさんじゅうよんてんごろく, with the
// counter after it; a whole part too large to read as a number is read digit
// by digit.
std::optional<Found> read_decimal(Text text, const Digits& number) {
  const std::size_t end = number.end;
  if (!is_point(text[end]) || end + 1 >= text.size() || !is_digit(text[end + 1]))
    return std::nullopt;
  const std::size_t fraction_end = run_end(text, end + 1);
  std::string whole;
  if (const std::uint64_t value = value_of(number.digits); value >= LARGEST) {
    whole = digit_by_digit(text.substr(0, end));
  } else {
    std::vector<Word> words = number_words(value);
    if (words.size() == 1 && words.front().digit == 0 && words.front().kind == Word::Kind::digit)
      words.front().text = "れい";
    geminate(words.back(), Sound::t);
    whole = joined(words);
  }
  std::string reading =
      whole + "てん" + digit_by_digit(text.substr(end + 1, fraction_end - end - 1));
  const Counter* counter = counter_at(text, fraction_end);
  std::size_t length = 0;
  if (counter != nullptr) {
    reading += counter->reading;
    length = counter->text.size();
  }
  return Found{fraction_end + length, reading, counter != nullptr};
}

// The number with the kanji units after its digits (3万5000, 5千, 1億2000万)
// and the counter after them; a long run or one after a leading zero that
// has neither is read digit by digit.
Found read_counted(Text text, const Digits& number, char32_t before) {
  UnitSum sum;
  sum.digits(value_of(number.digits));
  bool units = false;
  std::size_t end = number.end;
  for (std::size_t at = end; at < text.size();) {
    bool took = false;
    if (const int small = small_unit(text[at]); small != 0) {
      took = sum.small(small);
      if (took) ++at;
    } else if (const std::uint64_t big = big_unit(text[at]); big != 0) {
      took = sum.big(big);
      if (took) ++at;
    } else if (units && is_digit(text[at])) {
      const std::size_t next_end = run_end(text, at);
      took = next_end - at <= 4 && sum.digits(value_of(text.substr(at, next_end - at)));
      if (took) at = next_end;
    }
    if (!took) break;
    units = true;
    end = at;
  }
  const std::uint64_t value = units ? sum.value() : value_of(number.digits);
  const Counter* counter = counter_at(text, end);
  if (!units && !number.grouped && counter == nullptr &&
      (number.leading_zero || number.digits.size() >= 5))
    return {end, digit_by_digit(number.digits)};
  std::size_t length = 0;
  std::string reading = read_with_counter(value, text, end, counter, before, length);
  return {end + length, reading, counter != nullptr};
}

// The number whose first digit is text[0], read up to where it ends; `before`
// is the character before it.
Found read_number(Text text, char32_t before) {
  const Digits number = digits_at(text);
  if (number.grouped && number.end < text.size()) {
    if (std::optional<Found> found = read_decimal(text, number)) return *std::move(found);
  } else if (number.end < text.size()) {
    for (const auto read : {read_clock, read_date, read_month_day, read_digit_groups, read_decimal})
      if (std::optional<Found> found = read(text, number)) return *std::move(found);
  }
  if (value_of(number.digits) >= LARGEST || number.digits.size() > 16)
    return {number.end, digit_by_digit(text.substr(0, number.end))};
  return read_counted(text, number, before);
}

// Whether text[at], right before a number, is its minus sign (−3℃, 気温は-5度):
// a minus, or a hyphen that nothing it could join stands before (not 3-5,
// A-3 or ルール-3).
bool is_minus(Text text, std::size_t at) {
  const char32_t sign = text[at];
  if (sign != U'−' && narrow_full_width(sign) != U'-') return false;
  if (at == 0) return true;
  const char32_t before = text[at - 1];
  return !is_digit(before) && !is_latin(before) && !is_katakana_word_part(before);
}

// The place of a character in the string is its value.
constexpr Text KANJI_DIGITS = U"〇一二三四五六七八九";

int kanji_digit(char32_t c) {
  if (c == U'零') return 0;
  const std::size_t at = KANJI_DIGITS.find(c);
  return at == Text::npos ? -1 : static_cast<int>(at);
}

// Whether the valid UTF-8 `text` holds a digit, half- or full-width (U+FF10
// to U+FF19, EF BC 90 to EF BC 99), where every number begins. Most pieces a
// reader hands over hold none, and are not decoded to find none.
bool has_digit(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= '0' && byte <= '9') return true;
    if (byte == 0xEF && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0xBC) {
      const auto last = static_cast<unsigned char>(text[at + 2]);
      if (last >= 0x90 && last <= 0x99) return true;
    }
  }
  return false;
}

}  // namespace

std::vector<FixedReading> read_numbers(std::string_view text) {
  if (!is_valid_utf8(text)) throw std::invalid_argument("the text is not valid UTF-8");
  if (!has_digit(text)) return {};
  const std::u32string code_points = decode_utf8(text);
  const Text all(code_points);
  std::vector<FixedReading> out;
  std::size_t done = 0;  // where the last number ended
  for (std::size_t at = 0; at < all.size();) {
    if (!is_digit(all[at])) {
      ++at;
      continue;
    }
    std::size_t start = at;
    const char32_t sign = at > done ? all[at - 1] : 0;
    const bool yen = sign == U'¥' || sign == U'￥';
    const bool dollars = narrow_full_width(sign) == U'$';
    const bool minus = at > done && is_minus(all, at - 1);
    if (yen || dollars || minus) --start;
    const char32_t before = start > 0 ? all[start - 1] : 0;
    Found found = read_number(all.substr(at), before);
    found.end += at;
    if ((yen || dollars) && !found.counted) found.reading += yen ? "えん" : "どる";
    if (minus) found.reading.insert(0, "まいなす");
    out.push_back({start, found.end - start, std::move(found.reading)});
    at = done = found.end;
  }
  return out;
}

std::optional<NumeralReading> read_kanji_numeral(std::string_view numeral, std::string_view after,
                                                 char32_t before) {
  if (!is_valid_utf8(numeral) || !is_valid_utf8(after) || numeral.empty()) return std::nullopt;
  const std::u32string digits = decode_utf8(numeral);
  // Eight characters are more than any counter with its suffixes.
  const std::u32string rest = decode_utf8(after.substr(0, advance_code_points(after, 0, 8)));
  const Counter* counter = counter_at(rest, 0);

  if (digits == U"何") {
    if (counter == nullptr || counter->forms == Forms::things) return std::nullopt;
    const Suffixes suffixes = suffixes_at(rest, counter->text.size(), *counter);
    const std::string_view said = counter->after_n.empty() ? counter->reading : counter->after_n;
    return NumeralReading{"なん" + std::string(said) + suffixes.reading,
                          counter->text.size() + suffixes.length};
  }

  if (digits.size() > 1 && digits[0] == U'何') {
    // 何百 なんびゃく, 何千 なんぜん: 何 sounds as 三 does there.
    if (small_unit(digits[1]) == 0 && big_unit(digits[1]) == 0) return std::nullopt;
    std::string three = "三";
    three += numeral.substr(std::string_view("何").size());
    std::optional<NumeralReading> read = read_kanji_numeral(three, after, before);
    if (read) read->reading.replace(0, std::string_view("さん").size(), "なん");
    return read;
  }

  std::uint64_t value = 0;
  bool has_unit = false;
  for (const char32_t c : digits) {
    if (kanji_digit(c) < 0 && small_unit(c) == 0 && big_unit(c) == 0) return std::nullopt;
    has_unit = has_unit || kanji_digit(c) < 0;
  }
  if (!has_unit) {
    // 二〇一〇: one digit after another.
    if (digits.size() > 1 && kanji_digit(digits[0]) == 0) {
      std::string reading;
      for (const char32_t c : digits) reading += DIGITS[static_cast<std::size_t>(kanji_digit(c))];
      return NumeralReading{reading, 0};
    }
    // 二三日 にさんにち, 一二歩 いちにほ: two digits are two numbers, about so
    // many.
    if (digits.size() == 2) {
      const auto second = static_cast<std::uint64_t>(kanji_digit(digits[1]));
      std::string reading(DIGITS[static_cast<std::size_t>(kanji_digit(digits[0]))]);
      if (counter == nullptr) return NumeralReading{reading + joined(number_words(second)), 0};
      const Suffixes suffixes = suffixes_at(rest, counter->text.size(), *counter);
      reading += read_count(second, *counter, false, false) + suffixes.reading;
      return NumeralReading{std::move(reading), counter->text.size() + suffixes.length};
    }
    if (digits.size() > 16) return std::nullopt;
    for (const char32_t c : digits) value = value * 10 + static_cast<std::uint64_t>(kanji_digit(c));
  } else {
    if (big_unit(digits[0]) != 0) return std::nullopt;  // 万 alone is no count
    UnitSum sum;
    std::uint64_t current = 0;
    bool has_current = false;
    for (const char32_t c : digits) {
      if (const int d = kanji_digit(c); d >= 0) {
        current = current * 10 + static_cast<std::uint64_t>(d);
        has_current = true;
        if (current >= 10'000) return std::nullopt;
        continue;
      }
      if (has_current && !sum.digits(current)) return std::nullopt;
      current = 0;
      has_current = false;
      const bool took = small_unit(c) != 0 ? sum.small(small_unit(c)) : sum.big(big_unit(c));
      if (!took) return std::nullopt;
    }
    if (has_current && !sum.digits(current)) return std::nullopt;
    value = sum.value();
  }
  if (value >= LARGEST) return std::nullopt;
  std::size_t length = 0;
  std::string reading = read_with_counter(value, rest, 0, counter, before, length);
  return NumeralReading{std::move(reading), length};
}

}  // namespace tavimo
