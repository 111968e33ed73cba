#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/mecab/mecab_converter.hpp"
#include "app/tests/support/kana_segments.hpp"

namespace tavimo {
namespace {

std::shared_ptr<const MecabDictionary> dictionary() {
  static const std::shared_ptr<const MecabDictionary> loaded =
      MecabDictionary::load(TAVIMO_MECAB_DICTIONARY);
  return loaded;
}

// The accents of a text's segments, each ended by '|'.
std::string accents(std::string_view text, std::span<const FixedReading> fixed = {}) {
  std::string out;
  for (const KanaSegment& segment : make_mecab_converter(dictionary())->segments(text, fixed))
    out += segment.accent + "|";
  return out;
}

// Words and phrases read with the dictionary's accents and the chain rules,
// each with why: a phrase begins with every segment, and the pitch falls
// right after the mora marked.
TEST(MecabAccent, GivesEachSegmentTheAccentOfItsPhrases) {
  struct Case {
    std::string_view text, accents, why;
  };
  const Case cases[] = {
      {"箸を使う。", " はꜜしを| つかう|。|", "箸 falls after its first mora"},
      {"橋を渡る。", " はしꜜを| わたる|。|", "橋 after its last, which shows on を"},
      {"端を歩く。", " はしを| あるꜜく|。|", "端 does not fall"},
      {"東京大学に行きます。", " とうきょうだꜜいがくに| いきまꜜす|。|",
       "a compound the dictionary holds; ます on its own first mora"},
      {"ビールを8本飲んだ。", " びꜜーるを| はꜜっぽん| のꜜんだ|。|",
       "本 falls on the numeral's last mora, moved off っ"},
      {"1473年に建てられた。", " せꜜんよんひゃく ななꜜじゅう さꜜんねんに| たてらꜜれた|。|",
       "a long number as Tokyo speakers cut it; られる on ら before た"},
      {"高い山に登った。", " たかꜜい| やまꜜに| のぼった|。|", "an adjective, an odaka noun"},
      {"お茶とご家族", " おちゃと| ごかꜜぞく|", "お茶 flat; ご keeps 家族's accent"},
      {"何も見えない。", " なにも| みえꜜない|。|", "何 loses its accent before も"},
      {"毎日勉強しています。", " まꜜいにち べんきょうしていまꜜす|。|",
       "an adverbial noun apart from the compound after it; する in 勉強's flat phrase"},
      {"聞こえてきた。", " きこえてきꜜた|。|", "くる after て brings its fall into a flat phrase"},
      {"薬を飲んでしまった。", " くすりを| のꜜんでしまった|。|",
       "しまう after a verb with an accent takes none of its own"},
      {"それは事実である。", " それは| じꜜじつで あꜜる|。|",
       "ある of である is a phrase of its own after an accent"},
      {"仕事が終わるまで待つ。", " しごとが| おわるꜜまで| まꜜつ|。|",
       "まで puts the fall of a flat verb on its last mora"},
      {"駅に行くには遠い。学校には行く。",
       " えꜜきに| いくꜜには| とおい|。| がっこうにꜜは| いく|。|",
       "には after a flat verb on its last mora, after a flat noun on に"},
      {"そうすれば間に合う。", " そう| すꜜれば| まにあꜜう|。|",
       "する before ば on the mora before its れ"},
      {"言うだけでいい。", " いうだけꜜでいい|。|", "だけ on its own last mora after a flat verb"},
      {"もう時間だから帰る。", " もꜜう| じかんだꜜから| かꜜえる|。|",
       "だ after a flat noun falls on itself before から"},
      {"「はい」", "「| はꜜい|」|", "marks stand as they are, with no space"},
  };
  for (const Case& c : cases) EXPECT_EQ(accents(c.text), c.accents) << c.why;
}

// An author's ruby that the dictionary reads so too keeps the word's accent;
// another reading is flat, as no accent is known for it.
TEST(MecabAccent, TakesTheAccentOfAFixedReadingFromTheDictionaryWhereItMatches) {
  const FixedReading same[] = {{0, 1, "はし"}};
  const FixedReading other[] = {{0, 1, "ちょ"}};
  EXPECT_EQ(accents("箸を使う", same), " はꜜしを| つかう|");
  EXPECT_EQ(accents("箸を使う", other), " ちょを| つかう|");
}

// Every accent is its segment's reading once the marks and spaces are gone,
// and every segment with a reading has one.
TEST(MecabAccent, KeepsTheReadingOfEverySegment) {
  const std::string text = test::repeated(
      "私は東京へ行きました。今日は３月１５日です。「はい、そうです」と彼は言った。"
      "コンピューターで1,000円を払う。Ｃ＋＋とPythonで書いた。\u3000ありがとうございました！\n",
      20'000);
  for (const KanaSegment& segment : make_mecab_converter(dictionary())->segments(text)) {
    EXPECT_EQ(test::unmarked(segment.accent), test::unmarked(segment.reading)) << segment.original;
    EXPECT_EQ(segment.accent.empty(), segment.reading.empty()) << segment.original;
  }
}

}  // namespace
}  // namespace tavimo
