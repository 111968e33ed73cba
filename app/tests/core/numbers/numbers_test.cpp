/*
 * Checks how numbers in Japanese text are turned into kana, for numbers in digits through
 * read_numbers and in kanji through read_kanji_numeral. The digit tests are tables that go through
 * expect_cases, which compares the whole list of readings found in a text with the expected one. A
 * reading's start and length count code points, not bytes, and its span takes in the counter or
 * sign that was read with the number. The kanji test hands over the numeral, the text after it and
 * the character before it separately, and gets back one reading or none.
 */
#include "app/core/numbers/numbers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavimo {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the type's own
// namespace; inside the unnamed namespace below it would not be found, and a failed case would not
// print in the form of the tables.
void PrintTo(const FixedReading& fixed, std::ostream* out) {
  *out << '{' << fixed.start << ", " << fixed.length << ", \"" << fixed.reading << "\"}";
}

// Used for the value inside the std::optional that the kanji cases compare.
void PrintTo(const NumeralReading& numeral, std::ostream* out) {
  *out << "{\"" << numeral.reading << "\", " << numeral.counter_length << '}';
}

namespace {

struct Case {
  std::string_view text;
  // What is expected for the whole text, in order of place; empty where nothing in it is to be
  // read as a number.
  std::vector<FixedReading> numbers;
};

void expect_cases(std::initializer_list<Case> cases) {
  // The lists must be equal, so a reading too many, a missing one or a span off by one fails as
  // well as wrong kana. EXPECT_EQ lets the rows after a failed one run, and the text names the
  // row.
  for (const Case& c : cases) EXPECT_EQ(read_numbers(c.text), c.numbers) << c.text;
}

// The sound changes between a number and the counter after it, by the
// counter's first sound.
TEST(ReadNumbers, ChangesTheSoundsOfNumberAndCounter) {
  // The last part of the number decides: 23本 ends in 3 and so takes ぼん like 3本, with a span of 3
  // code points. Counters with the same first sound can still differ, as 4本 keeps ほん where 4分
  // turns to ぷん. Full-width １０％ must give the same reading and span as 10%.
  expect_cases({
      {"1本", {{0, 2, "いっぽん"}}},
      {"3本", {{0, 2, "さんぼん"}}},
      {"4本", {{0, 2, "よんほん"}}},
      {"6本", {{0, 2, "ろっぽん"}}},
      {"8本", {{0, 2, "はっぽん"}}},
      {"10本", {{0, 3, "じゅっぽん"}}},
      {"100本", {{0, 4, "ひゃっぽん"}}},
      {"1000本", {{0, 5, "せんぼん"}}},
      {"23本", {{0, 3, "にじゅうさんぼん"}}},
      {"3杯", {{0, 2, "さんばい"}}},
      {"6匹", {{0, 2, "ろっぴき"}}},
      {"3分", {{0, 2, "さんぷん"}}},
      {"4分", {{0, 2, "よんぷん"}}},
      {"5分", {{0, 2, "ごふん"}}},
      {"1回", {{0, 2, "いっかい"}}},
      {"6回", {{0, 2, "ろっかい"}}},
      {"3階", {{0, 2, "さんがい"}}},
      {"1歳", {{0, 2, "いっさい"}}},
      {"6歳", {{0, 2, "ろくさい"}}},
      {"20歳", {{0, 3, "はたち"}}},
      {"8頭", {{0, 2, "はっとう"}}},
      {"10%", {{0, 3, "じゅっぱーせんと"}}},
      {"１０％", {{0, 3, "じゅっぱーせんと"}}},
      {"5%", {{0, 2, "ごぱーせんと"}}},
      {"3ヶ月", {{0, 3, "さんかげつ"}}},
      {"1か月", {{0, 3, "いっかげつ"}}},
      {"5km", {{0, 3, "ごきろめーとる"}}},
      {"3冊", {{0, 2, "さんさつ"}}},
      {"3行目", {{0, 3, "さんぎょうめ"}}},
      {"10行", {{0, 3, "じゅうぎょう"}}},
      {"2棟", {{0, 2, "にとう"}}},
      {"1棟", {{0, 2, "いっとう"}}},
      {"1戸建て", {{0, 4, "いっこだて"}}},
      {"8戸", {{0, 2, "はっこ"}}},
  });
}

// Counters with words of their own for some numbers.
TEST(ReadNumbers, ReadsCountersWithWordsOfTheirOwn) {
  // Some special words hold for the exact number only, others carry over to larger ones: 11人 is
  // じゅういちにん, not built on ひとり, but 14時 keeps the よじ of 4時, and 14日 the よっか of 4日.
  expect_cases({
      {"1人", {{0, 2, "ひとり"}}},
      {"2人", {{0, 2, "ふたり"}}},
      {"4人", {{0, 2, "よにん"}}},
      {"5人", {{0, 2, "ごにん"}}},
      {"11人", {{0, 3, "じゅういちにん"}}},
      {"600人", {{0, 4, "ろっぴゃくにん"}}},
      {"２つ", {{0, 2, "ふたつ"}}},
      {"9つ", {{0, 2, "ここのつ"}}},
      {"4時", {{0, 2, "よじ"}}},
      {"7時", {{0, 2, "しちじ"}}},
      {"9時", {{0, 2, "くじ"}}},
      {"14時", {{0, 3, "じゅうよじ"}}},
      {"4月", {{0, 2, "しがつ"}}},
      {"9月", {{0, 2, "くがつ"}}},
      {"4年", {{0, 2, "よねん"}}},
      {"4円", {{0, 2, "よえん"}}},
      {"8000円", {{0, 5, "はっせんえん"}}},
      {"3日", {{0, 2, "みっか"}}},
      {"4日間", {{0, 3, "よっかかん"}}},
      {"1日", {{0, 2, "いちにち"}}},
      {"1日間", {{0, 3, "いちにちかん"}}},
      {"14日", {{0, 3, "じゅうよっか"}}},
      {"17日", {{0, 3, "じゅうしちにち"}}},
      {"20日", {{0, 3, "はつか"}}},
      {"25日", {{0, 3, "にじゅうごにち"}}},
  });
}

// Dates, times, years, suffixes after a counter.
TEST(ReadNumbers, ReadsDatesTimesAndOrdinals) {
  // What stands around a number matters here. 1日 is ついたち after 月 but いちにち in 1日目標, where 目 belongs
  // to the next word and stays outside the span of 2. 1月1日 gives two readings, at 0 and 2, while
  // 2024/3/15 is one of 9 code points. 3/15 becomes a date only with a weekday in brackets after
  // it, and the brackets are not covered.
  expect_cases({
      {"1月1日は元日", {{0, 2, "いちがつ"}, {2, 2, "ついたち"}}},
      {"2月20日に", {{0, 2, "にがつ"}, {2, 3, "はつか"}}},
      {"毎月1日", {{2, 2, "ついたち"}}},
      {"2010年に", {{0, 5, "にせんじゅうねん"}}},
      {"1990年代", {{0, 6, "せんきゅうひゃくきゅうじゅうねんだい"}}},
      {"2024/3/15", {{0, 9, "にせんにじゅうよねんさんがつじゅうごにち"}}},
      {"午前9時半", {{2, 3, "くじはん"}}},
      {"1時間半", {{0, 4, "いちじかんはん"}}},
      {"9:30に", {{0, 4, "くじさんじゅっぷん"}}},
      {"12:00", {{0, 5, "じゅうにじ"}}},
      {"3回目", {{0, 3, "さんかいめ"}}},
      {"2日目", {{0, 3, "ふつかめ"}}},
      {"1日目標", {{0, 2, "いちにち"}}},
      {"4年生", {{0, 3, "よねんせい"}}},
      {"0時", {{0, 2, "れいじ"}}},
      {"0:30", {{0, 4, "れいじさんじゅっぷん"}}},
      {"0度", {{0, 2, "れいど"}}},
      {"0円", {{0, 2, "ぜろえん"}}},
      {"2024.3.15", {{0, 9, "にせんにじゅうよねんさんがつじゅうごにち"}}},
      {"3/15(金)", {{0, 4, "さんがつじゅうごにち"}}},
      {"12/1（月曜日）", {{0, 4, "じゅうにがつついたち"}}},
      {"3/15", {{0, 1, "さん"}, {2, 2, "じゅうご"}}},  // a date or a fraction: left so
      {"3/15(x)", {{0, 1, "さん"}, {2, 2, "じゅうご"}}},
  });
}

// Separators, decimals, units written in kanji, currency signs.
TEST(ReadNumbers, ReadsLargeNumbersAndDecimals) {
  // Bare digits are a number up to four of them: 1234 is せんにひゃく…, but 12345 is read digit by
  // digit, as is 007 with its leading zeros. Commas make a number only in groups of three, so
  // 1,2,3 gives three readings. A hyphen is kept inside one reading for 090-1234-5678, but in 3-5人
  // it lies at place 1, between two readings. The sign of ¥1,200 is in the span, and its えん comes
  // last.
  expect_cases({
      {"3,500円", {{0, 6, "さんぜんごひゃくえん"}}},
      {"1,000,000", {{0, 9, "ひゃくまん"}}},
      {"1.5倍", {{0, 4, "いってんごばい"}}},
      {"0.5", {{0, 3, "れいてんご"}}},
      {"3.14", {{0, 4, "さんてんいちよん"}}},
      {"3万5000円", {{0, 7, "さんまんごせんえん"}}},
      {"1億2000万人", {{0, 8, "いちおくにせんまんにん"}}},
      {"5千円", {{0, 3, "ごせんえん"}}},
      {"1兆", {{0, 2, "いっちょう"}}},
      {"¥1,200", {{0, 6, "せんにひゃくえん"}}},
      {"12345", {{0, 5, "いちにさんよんご"}}},
      {"1234", {{0, 4, "せんにひゃくさんじゅうよん"}}},
      {"007", {{0, 3, "ぜろぜろなな"}}},
      {"090-1234-5678", {{0, 13, "ぜろきゅうぜろ-いちにさんよん-ごろくななはち"}}},
      {"3-5人", {{0, 1, "さん"}, {2, 2, "ごにん"}}},
      {"2024-3", {{0, 4, "にせんにじゅうよん"}, {5, 1, "さん"}}},
      {"3234-5678", {{0, 9, "さんにさんよん-ごろくななはち"}}},
      {"1,2,3", {{0, 1, "いち"}, {2, 1, "に"}, {4, 1, "さん"}}},
      {"0", {{0, 1, "ぜろ"}}},
      {"1,234.56円", {{0, 9, "せんにひゃくさんじゅうよんてんごろくえん"}}},
      {"1,000.5円", {{0, 8, "せんてんごえん"}}},
      // Too large to read as a number: digit by digit, none lost.
      {"10000000000000000.5",
       {{0, 19, "いちぜろぜろぜろぜろぜろぜろぜろぜろぜろぜろぜろぜろぜろぜろぜろぜろてんご"}}},
      {"12345678901234567890.5",
       {{0, 22,
         "いちにさんよんごろくななはちきゅうぜろいちにさんよんごろくななはちきゅうぜろてんご"}}},
      {"1,000,000,000,000,000,000.5",
       {{0, 27,
         "いち,ぜろぜろぜろ,ぜろぜろぜろ,ぜろぜろぜろ,ぜろぜろぜろ,ぜろぜろぜろ,"
         "ぜろぜろぜろてんご"}}},
      {"99999999999999999999",
       {{0, 20,
         "きゅうきゅうきゅうきゅうきゅうきゅうきゅうきゅうきゅうきゅう"
         "きゅうきゅうきゅうきゅうきゅうきゅうきゅうきゅうきゅうきゅう"}}},
  });
}

// A minus before a number is read; a hyphen is one only where nothing it
// could join stands before it.
TEST(ReadNumbers, ReadsAMinusSign) {
  // Where the sign is read, the span starts at it: 3 in 気温は-5度, after three characters. Where it
  // is not, it lies outside both spans, as place 1 does in 5−3.
  expect_cases({
      {"−3℃", {{0, 3, "まいなすさんど"}}},
      {"気温は-5度", {{3, 3, "まいなすごど"}}},
      {"（－1.5）", {{1, 4, "まいなすいってんご"}}},
      {"5−3", {{0, 1, "ご"}, {2, 1, "さん"}}},
      {"A-3", {{2, 1, "さん"}}},
      {"ルール-3", {{4, 1, "さん"}}},
  });
}

// A counter is only taken where it stands as a word: not the start of more
// katakana or Latin letters.
TEST(ReadNumbers, TakesACounterOnlyWhereItEnds) {
  // 5mm is taken whole, with a span of 3, but in 5min the m is no metre, since more letters
  // follow, and only the 5 is read.
  expect_cases({
      {"10ページ", {{0, 5, "じゅっぺーじ"}}},
      {"5mm", {{0, 3, "ごみりめーとる"}}},
      {"5min", {{0, 1, "ご"}}},
      {"3D", {{0, 1, "さん"}}},
      {"abc", {}},
      {"", {}},
  });
}

// The byte FF occurs nowhere in UTF-8. The valid 1 before it must not come back as a partial
// result: the whole text is refused.
TEST(ReadNumbers, RefusesTextThatIsNotUtf8) {
  EXPECT_THAT(
      [] { (void)read_numbers("1\xFF"); },
      testing::ThrowsMessage<std::invalid_argument>(testing::StrEq("the text is not valid UTF-8")));
}

TEST(ReadKanjiNumeral, ReadsNumeralsWithTheirCounters) {
  struct KanjiCase {
    // The counter is looked for at the start of `after`, which may run on into the sentence.
    std::string_view numeral, after;
    // The character before the numeral, 0 where the case gives none. It makes 一日 ついたち after 月.
    char32_t before;
    // counter_length tells how many characters of `after` the reading used up: 1 for 本飲んだ, 3 for
    // 時間目. nullopt means that the text is not read as a numeral.
    std::optional<NumeralReading> reading;
  };
  // Digits side by side are not always one number: 二〇一〇年 is the year 2010, but 二三日 is にさんにち, two
  // or three days, not 23. 何 needs a counter it can go with, so 何が and 何つ give nothing, and 万
  // alone is no numeral though 千 is.
  const KanjiCase cases[] = {
      {"三", "本飲んだ", 0, NumeralReading{"さんぼん", 1}},
      {"三百", "人が", 0, NumeralReading{"さんびゃくにん", 1}},
      {"六百", "", 0, NumeralReading{"ろっぴゃく", 0}},
      {"二十", "日に", 0, NumeralReading{"はつか", 1}},
      {"一", "日", U'月', NumeralReading{"ついたち", 1}},
      {"一", "人で", 0, NumeralReading{"ひとり", 1}},
      {"二〇一〇", "年", 0, NumeralReading{"にせんじゅうねん", 1}},
      {"〇三", "", 0, NumeralReading{"ぜろさん", 0}},
      {"千", "", 0, NumeralReading{"せん", 0}},
      {"三千五百", "円", 0, NumeralReading{"さんぜんごひゃくえん", 1}},
      {"何", "階ですか", 0, NumeralReading{"なんがい", 1}},
      {"何", "時間目", 0, NumeralReading{"なんじかんめ", 3}},
      {"何百万", "という", 0, NumeralReading{"なんびゃくまん", 0}},
      {"何十", "人", 0, NumeralReading{"なんじゅうにん", 1}},
      {"二三", "日", 0, NumeralReading{"にさんにち", 1}},
      {"一二", "歩", 0, NumeralReading{"いちにほ", 1}},
      {"三", "行目は", 0, NumeralReading{"さんぎょうめ", 2}},
      {"何", "が", 0, std::nullopt},
      {"何", "つ", 0, std::nullopt},
      {"万", "", 0, std::nullopt},
      {"山", "", 0, std::nullopt},
  };
  for (const KanjiCase& c : cases)
    EXPECT_EQ(read_kanji_numeral(c.numeral, c.after, c.before), c.reading) << c.numeral << c.after;
}

}  // namespace
}  // namespace tavimo
