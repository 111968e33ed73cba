#include "app/core/accent/numerals.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/core/accent/morae.hpp"
#include "app/core/text/utf8.hpp"

namespace tavimo::accent {
namespace {

// The phrases of a number as sentences.tsv writes them: a space before each
// and ꜜ after the mora where it falls.
std::string marked(std::string_view written, std::string_view reading) {
  std::vector<NumberPhrase> phrases;
  number_phrases(written, reading, phrases);
  std::string out;
  std::size_t phrase = 0;
  int mora = 0;
  for (std::size_t at = 0; at < reading.size();) {
    std::size_t next = at;
    if (!starts_mora(next_code_point(reading, next))) {
      at = next;
      continue;
    }
    if (phrase < phrases.size() && mora == 0) out += ' ';
    out += next_mora(reading, at);
    if (phrase < phrases.size() && ++mora == phrases[phrase].nucleus) out += FALL;
    if (phrase < phrases.size() && mora == phrases[phrase].morae) {
      ++phrase;
      mora = 0;
    }
  }
  return out;
}

// Long numbers fall apart after each digit with its unit, as Tokyo speakers
// say them; a unit alone stays with what follows; 万, 億 and 兆 close the
// phrase they end.
TEST(Numerals, CutLongNumbersIntoPhrases) {
  struct Case {
    std::string_view written, reading, marked;
  };
  const Case cases[] = {
      {"1473年", "せんよんひゃくななじゅうさんねん", " せꜜんよんひゃく ななꜜじゅう さꜜんねん"},
      {"776年", "ななひゃくななじゅうろくねん", " ななꜜひゃく ななꜜじゅう ろくꜜねん"},
      {"119番", "ひゃくじゅうきゅうばん", " ひゃくじゅうきゅꜜうばん"},
      {"27日", "にじゅうしちにち", " にꜜじゅう しちꜜにち"},
      {"24日", "にじゅうよっか", " にꜜじゅう よっか"},
      {"31日", "さんじゅういちにち", " さꜜんじゅう いちꜜにち"},
      {"200万ドル", "にひゃくまんどる", " にひゃくまꜜんどる"},
      {"20億円", "にじゅうおくえん", " にじゅうおꜜくえん"},
      {"3万5000円", "さんまんごせんえん", " さꜜんまん ごせꜜんえん"},
      {"12時", "じゅうにじ", " じゅうにꜜじ"},
  };
  for (const Case& c : cases) EXPECT_EQ(marked(c.written, c.reading), c.marked) << c.written;
}

// The counter decides the phrase it ends, by its kind; its own words for
// whole counts keep their own accent.
TEST(Numerals, TakeTheAccentOfTheirCounters) {
  struct Case {
    std::string_view written, reading, marked, why;
  };
  const Case cases[] = {
      {"3年", "さんねん", " さꜜんねん", "on the numeral's last mora, moved off ん"},
      {"1本", "いっぽん", " いꜜっぽん", "moved off っ"},
      {"三本", "さんぼん", " さꜜんぼん", "kanji numerals alike"},
      {"9月", "くがつ", " くꜜがつ", "the month's own form of 9"},
      {"40歳", "よんじゅっさい", " よんじゅꜜっさい", "a numeral of two words"},
      {"1時間", "いちじかん", " いちじꜜかん", "間 falls on the counter's first mora"},
      {"2週間", "にしゅうかん", " にしゅꜜうかん", ""},
      {"3ヶ月", "さんかげつ", " さんかꜜげつ", "ヶ月 keeps its own accent"},
      {"10%", "じゅっぱーせんと", " じゅっぱーせꜜんと", "so does パーセント"},
      {"4回", "よんかい", " よんかい", "回 leaves the number flat"},
      {"何回", "なんかい", " なꜜんかい", "but 何 falls on itself"},
      {"何時", "なんじ", " なꜜんじ", "as before the others"},
      {"3回目", "さんかいめ", " さんかいめꜜ",
       "目 on its own mora (the phrase drops it as its last)"},
      {"10時半", "じゅうじはん", " じゅうじはꜜん", "半 on its own first mora"},
      {"1人", "ひとり", " ひとꜜり", "the counter's own word"},
      {"1日", "ついたち", " ついたちꜜ", "on its last mora (the phrase drops it)"},
      {"2日", "ふつか", " ふつか", "flat"},
      {"10号", "じゅうごう", " じゅꜜうごう", "号 is no digit ご after じゅう"},
      {"3丁目", "さんちょうめ", " さんちょꜜうめ", "nor 丁目 a 兆"},
      {"5語", "ごご", " ごꜜご", "nor 語 a second digit"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(marked(c.written, c.reading), c.marked) << c.written << ": " << c.why;
}

// What is not one plain number is one flat phrase: a clock time, a decimal,
// a reading that is no number's.
TEST(Numerals, LeaveWhatIsNoPlainNumberFlat) {
  EXPECT_EQ(marked("1.5倍", "いってんごばい"), " いってんごばい");
  EXPECT_EQ(marked("9:30", "くじさんじゅっぷん"), " くじさんじゅっぷん");
  EXPECT_EQ(marked("東京", "とうきょう"), " とうきょう");
  EXPECT_EQ(marked("090", "ぜろきゅうぜろ"), " ぜꜜろ きゅꜜう ぜꜜろ");
  EXPECT_EQ(marked("", ""), "");
}

}  // namespace
}  // namespace tavimo::accent
