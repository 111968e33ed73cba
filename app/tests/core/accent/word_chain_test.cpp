/*
 * Feeds the accent marker words as a Japanese tokenizer would deliver them and compares the kana
 * it writes, where a space opens a phrase and ꜜ marks the fall. Dictionary lines are kept as
 * comma-separated text, split into the fields of a Word, gathered into one segment and run through
 * a Marker. The first test covers single segments, each with a new Marker, and checks both the
 * marks and the kana under them. The second keeps one Marker over several segments, to show that
 * nothing carries over from one to the next.
 */
#include "app/core/accent/word_chain.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "app/tests/support/kana_segments.hpp"

namespace tavimo::accent {
namespace {

// A word as the MeCab reader hands it over: as written, its reading, and the
// dictionary's features in IPAdic's layout with Open JTalk's accent fields.
struct Given {
  // The features may be cut short or empty; the fields not given then count as unknown.
  std::string_view surface, reading, features;
  // Set for a numeral with its counter, whose features stay empty, so that its accent has to come
  // from the surface and the reading.
  bool number = false;
};

// Splits the features at the commas, so their order is fixed: 0 to 2 part of speech, 4 and 5
// inflection, 6 base form, 8 pronunciation, 9 accent, 10 chain rule.
Word word_of(const Given& given) {
  std::vector<std::string_view> f;
  for (std::string_view rest = given.features; !rest.empty();) {
    const std::size_t comma = rest.find(',');
    f.push_back(rest.substr(0, comma));
    // The last field has no comma after it. Without the test for npos, npos + 1 would wrap to 0
    // and the loop would take the same field for ever.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  // Makes the indexes up to 10 valid for short features: "助詞,格助詞,一般" gives three fields, and the
  // other eight become empty.
  f.resize(11);
  // The dictionary's "*" becomes empty, so a field without a value and a field left out look the
  // same to the marker.
  const auto field = [&](std::size_t i) { return f[i] == "*" ? std::string_view() : f[i]; };
  // Fields 3 and 7 are passed over; the reading comes from the Given, in hiragana. The views point
  // into the string literals, not into the Given, which may therefore be a temporary.
  return {given.surface, given.reading, field(0), field(1), field(2),  field(4),
          field(5),      field(6),      field(8), field(9), field(10), given.number};
}

std::string marked(std::initializer_list<Given> given) {
  std::vector<Word> words;
  for (const Given& g : given) words.push_back(word_of(g));
  std::string out;
  Marker().mark(words, out);
  return out;
}

// The accent field is the nucleus over the number of morae: 1/2 falls after the first of two. This
// word and the next two share the reading はし, so only the accent and rule fields can tell them
// apart.
constexpr std::string_view HASHI_CHOPSTICKS = "名詞,一般,*,*,*,*,箸,ハシ,ハシ,1/2,C3";
constexpr std::string_view HASHI_BRIDGE = "名詞,一般,*,*,*,*,橋,ハシ,ハシ,2/2,C3";
constexpr std::string_view HASHI_EDGE = "名詞,一般,*,*,*,*,端,ハシ,ハシ,0/2,C1";
// The last field picks its rule by the word before. After a noun F1 keeps the nucleus: 箸 stays at
// 1 for はꜜしを, 橋 at 2 for はしꜜを.
constexpr std::string_view WO = "助詞,格助詞,一般,*,*,*,を,ヲ,ヲ,0/1,動詞%F5/名詞%F1";
// F1 after a noun would keep the 1 of 何 and give なꜜにも; the table expects なにも, so the marker must
// go beyond this field there.
constexpr std::string_view MO = "助詞,係助詞,*,*,*,*,も,モ,モ,0/1,名詞%F1/動詞%F2@0/形容詞%F2@0";
// F4@1 counts from the end of the phrase so far: 行き has 2 morae, 2 + 1 = 3, いきまꜜす. After 降ってい it
// would give 4 + 1 = 5, but the table expects the verb's own 1 to stay.
constexpr std::string_view MASU =
    "助動詞,*,*,*,特殊・マス,基本形,ます,マス,マス’,1/2,動詞%F4@1/助詞%F2@1";
// For 高かっ, F4@-2 gives 4 - 2 = 2, たかꜜかった. For 食べ, F2@1 would leave the nucleus at 2, yet the
// expected fall is at 1.
constexpr std::string_view TA = "助動詞,*,*,*,特殊・タ,基本形,た,タ,タ,0/1,動詞%F2@1/形容詞%F4@-2";
constexpr std::string_view NI = "助詞,格助詞,一般,*,*,*,に,ニ,ニ,0/1,動詞%F5/形容詞%F1/名詞%F1";
// It has no alternative for a particle before it, so the fall in がっこうにꜜは cannot come from this
// field.
constexpr std::string_view HA = "助詞,係助詞,*,*,*,*,は,ハ,ワ,0/1,名詞%F1/動詞%F2@0/形容詞%F2@0";
// F2@0 puts the fall of the flat 行け at 2 + 0 = 2, いけꜜば. すれ would keep its 2 by the same rule,
// while すꜜれば is expected.
constexpr std::string_view BA = "助詞,接続助詞,*,*,*,*,ば,バ,バ,0/1,動詞%F2@0/形容詞%F1";
constexpr std::string_view DAKE =
    "助詞,副助詞,*,*,*,*,だけ,ダケ,ダケ,0/2,形容詞%F1/名詞%F5/動詞%F1";
// This で is a form of the auxiliary だ; the で of 飲んで is a particle and has its own features in the
// table.
constexpr std::string_view DE = "助動詞,*,*,*,特殊・ダ,連用形,だ,デ,デ,1/1,名詞%F1";
constexpr std::string_view ARU = "助動詞,*,*,*,五段・ラ行アル,基本形,ある,アル,アル,1/2,動詞%F1";
// It has no chain rule, only its own accent 1/1: after the four flat morae of きこえて the fall comes
// at 4 + 1 = 5.
constexpr std::string_view KI = "動詞,非自立,*,*,カ変・クル,連用形,くる,キ,キ,1/1,*";
constexpr std::string_view TE = "助詞,接続助詞,*,*,*,*,て,テ,テ,0/1,動詞%F1/形容詞%F1/名詞%F5";

// Words and phrases with the accent that Tokyo speech gives them, each with
// why; every accent is its reading once its marks and spaces are gone.
TEST(AccentMarker, WritesEachPhraseWithItsNucleus) {
  // An initializer_list does not own its words. Their arrays last as long as `cases` because they
  // are written within its braces; a Case built elsewhere and copied in would point to arrays that
  // are gone.
  struct Case {
    std::initializer_list<Given> words;
    std::string_view accent, why;
  };
  // Where the expected accent differs from what the chain rule alone gives, the case pins a rule
  // of the marker's own. ライン and 川 show two steps: C3 gives 3, the ん, which holds no nucleus, so
  // the fall moves to 2.
  const Case cases[] = {
      {{{"箸", "はし", HASHI_CHOPSTICKS}, {"を", "を", WO}},
       " はꜜしを",
       "箸 falls after its first mora; を takes no accent of its own"},
      {{{"橋", "はし", HASHI_BRIDGE}, {"を", "を", WO}},
       " はしꜜを",
       "橋 falls after its last mora, which shows on the particle"},
      {{{"端", "はし", HASHI_EDGE}, {"を", "を", WO}}, " はしを", "端 does not fall"},
      {{{"橋", "はし", HASHI_BRIDGE}},
       " はし",
       "a fall after a phrase's last mora shows within no phrase: not written"},
      {{{"ライン", "らいん", "名詞,固有名詞,地域,一般,*,*,ライン,ライン,ライン,1/3,C1"},
        {"川", "がわ", "名詞,接尾,地域,*,*,*,川,ガワ,ガワ,2/2,C3"}},
       " らいꜜんがわ",
       "a compound on its first part's last mora (C3), moved off ん, which holds none"},
      {{{"基本", "きほん", "名詞,一般,*,*,*,*,基本,キホン,キホン,0/3,C2"},
        {"的", "てき", "名詞,接尾,形容動詞語幹,*,*,*,的,テキ,テキ,0/2,C3"},
        {"な", "な", "助動詞,*,*,*,特殊・ダ,体言接続,だ,ナ,ナ,1/1,動詞%F3@0"}},
       " きほんてきな",
       "的 makes a flat word"},
      {{{"行き", "いき", "動詞,自立,*,*,五段・カ行促音便,連用形,行く,イキ,イキ,0/2,*"},
        {"ます", "ます", MASU}},
       " いきまꜜす",
       "ます falls on its own first mora"},
      {{{"食べ", "たべ", "動詞,自立,*,*,一段,連用形,食べる,タベ,タベ,2/2,*"}, {"た", "た", TA}},
       " たꜜべた",
       "a verb's fall on its stem's last mora moves back before た"},
      {{{"降っ", "ふっ", "動詞,自立,*,*,五段・ラ行,連用タ接続,降る,フッ,フッ,1/2,*"},
        {"て", "て", TE},
        {"い", "い", "動詞,非自立,*,*,一段,連用形,いる,イ,イ,0/1,*"},
        {"ます", "ます", MASU}},
       " ふꜜっています",
       "after an auxiliary verb ます leaves the verb's accent as it is"},
      {{{"書い", "かい", "動詞,自立,*,*,五段・カ行イ音便,連用タ接続,書く,カイ,カイ,1/2,*"},
        {"て", "て", TE},
        {"ください", "ください",
         "動詞,非自立,*,*,五段・ラ行特殊,命令ｉ,くださる,クダサイ,クダサイ,3/4,*"}},
       " かꜜいて くださꜜい",
       "after a verb with an accent ください is a phrase of its own"},
      {{{"聞こえ", "きこえ", "動詞,自立,*,*,一段,連用形,聞こえる,キコエ,キコエ,0/3,*"},
        {"て", "て", TE},
        {"き", "き", KI},
        {"た", "た", TA}},
       " きこえてきꜜた",
       "くる after て brings its own fall into a flat phrase"},
      {{{"降っ", "ふっ", "動詞,自立,*,*,五段・ラ行,連用タ接続,降る,フッ,フッ,1/2,*"},
        {"て", "て", TE},
        {"き", "き", KI},
        {"た", "た", TA}},
       " ふꜜってきた",
       "but none into one that has its own"},
      {{{"飲ん", "のん", "動詞,自立,*,*,五段・マ行,連用タ接続,飲む,ノン,ノン,1/2,*"},
        {"で", "で", "助詞,接続助詞,*,*,*,*,で,デ,デ,1/1,動詞%F1"},
        {"しまっ", "しまっ",
         "動詞,非自立,*,*,五段・ワ行促音便,連用タ接続,しまう,シマッ,シマッ,2/3,*"},
        {"た", "た", TA}},
       " のꜜんでしまった",
       "しまう runs into the phrase of a verb with an accent, without one of its own"},
      {{{"行か", "いか", "動詞,自立,*,*,五段・カ行促音便,未然形,行く,イカ,イカ,0/2,*"},
        {"ない", "ない",
         "助動詞,*,*,*,特殊・ナイ,基本形,ない,ナイ,ナイ,1/2,動詞%F3@0/形容詞%F2@1"}},
       " いかなꜜい",
       "ない after a flat verb falls on its own な"},
      {{{"終わる", "おわる", "動詞,自立,*,*,五段・ラ行,基本形,終わる,オワル,オワル,0/3,*"},
        {"まで", "まで", "助詞,副助詞,*,*,*,*,まで,マデ,マデ,1/2,名詞%F2@1/動詞%F2@1"}},
       " おわるꜜまで",
       "まで puts the fall of a flat verb on its last mora"},
      {{{"行く", "いく", "動詞,自立,*,*,五段・カ行促音便,基本形,行く,イク,イク,0/2,*"},
        {"に", "に", NI},
        {"は", "は", HA}},
       " いくꜜには",
       "には after a flat verb falls on the verb's last mora"},
      {{{"学校", "がっこう", "名詞,一般,*,*,*,*,学校,ガッコウ,ガッコー,0/4,C2"},
        {"に", "に", NI},
        {"は", "は", HA}},
       " がっこうにꜜは",
       "but on に after a flat noun"},
      {{{"すれ", "すれ", "動詞,自立,*,*,サ変・スル,仮定形,する,スレ,スレ,2/2,*"}, {"ば", "ば", BA}},
       " すꜜれば",
       "a verb that takes れ before ば falls on the mora before it"},
      {{{"行け", "いけ", "動詞,自立,*,*,五段・カ行促音便,仮定形,行く,イケ,イケ,0/2,*"},
        {"ば", "ば", BA}},
       " いけꜜば",
       "one of the 五段 on its own last mora"},
      {{{"言う", "いう", "動詞,自立,*,*,五段・ワ行促音便,基本形,言う,イウ,イウ,0/2,*"},
        {"だけ", "だけ", DAKE},
        {"で", "で", DE}},
       " いうだけꜜで",
       "だけ falls on its own last mora after a flat phrase"},
      {{{"箸", "はし", HASHI_CHOPSTICKS}, {"だけ", "だけ", DAKE}, {"に", "に", NI}},
       " はしだけꜜに",
       "and after a noun, which loses its accent to it"},
      {{{"時間", "じかん", "名詞,副詞可能,*,*,*,*,時間,ジカン,ジカン,0/3,C2"},
        {"だ", "だ", "助動詞,*,*,*,特殊・ダ,基本形,だ,ダ,ダ,0/1,動詞%F1"},
        {"と", "と", "助詞,接続助詞,*,*,*,*,と,ト,ト,0/1,形容詞%F1/動詞%F1"}},
       " じかんだꜜと",
       "だ after a flat phrase falls on itself before a particle that joins clauses"},
      {{{"高い", "たかい", "形容詞,自立,*,*,形容詞・アウオ段,基本形,高い,タカイ,タカイ,2/3,*"},
        {"山", "やま", "名詞,一般,*,*,*,*,山,ヤマ,ヤマ,2/2,C3"}},
       " たかꜜい やま",
       "an adjective and the noun after it are two phrases"},
      {{{"高かっ", "たかかっ",
         "形容詞,自立,*,*,形容詞・アウオ段,連用タ接続,高い,タカカッ,タカカッ,2/4,*"},
        {"た", "た", TA}},
       " たかꜜかった",
       "an adjective's past falls two morae before た (F4@-2)"},
      {{{"お茶", "おちゃ", "名詞,一般,*,*,*,*,お茶,オチャ,オチャ,0/2,C3"}, {"を", "を", WO}},
       " おちゃを",
       "お茶 is flat"},
      {{{"ご", "ご", "接頭詞,名詞接続,*,*,*,*,ご,ゴ,ゴ,0/1,P1"},
        {"家族", "かぞく", "名詞,一般,*,*,*,*,家族,カゾク,カゾク,1/3,C1"},
        {"も", "も", MO}},
       " ごかꜜぞくも",
       "ご keeps the accent of the noun after it (P1)"},
      {{{"勉強", "べんきょう", "名詞,サ変接続,*,*,*,*,勉強,ベンキョウ,ベンキョー,0/4,C2"},
        {"し", "し", "動詞,自立,*,*,サ変・スル,連用形,する,シ,シ,0/1,*"},
        {"ます", "ます", MASU}},
       " べんきょうしまꜜす",
       "する runs into a flat noun of action"},
      {{{"検査", "けんさ", "名詞,サ変接続,*,*,*,*,検査,ケンサ,ケンサ,1/3,C1"},
        {"する", "する", "動詞,自立,*,*,サ変・スル,基本形,する,スル,スル,0/2,*"}},
       " けꜜんさ する",
       "but is a phrase of its own after one with an accent"},
      {{{"事実", "じじつ", "名詞,副詞可能,*,*,*,*,事実,ジジツ,ジジツ,1/3,C1"},
        {"で", "で", DE},
        {"ある", "ある", ARU}},
       " じꜜじつで あꜜる",
       "ある of である says its own accent after a phrase with one"},
      {{{"重要", "じゅうよう", "名詞,形容動詞語幹,*,*,*,*,重要,ジュウヨウ,ジューヨー,0/4,C2"},
        {"で", "で", DE},
        {"ある", "ある", ARU}},
       " じゅうようであꜜる",
       "but runs on after one without"},
      {{{"何", "なに", "名詞,代名詞,一般,*,*,*,何,ナニ,ナニ,1/2,C3"}, {"も", "も", MO}},
       " なにも",
       "a word of a question loses its accent before も"},
      {{{"ありがとうございました", "ありがとうございました",
         "感動詞,*,*,*,*,*,ありがとう:ございました,アリガトウ:ゴザイマシタ,アリガトー:"
         "ゴザイマシ’タ,2/5:4/6,-1"}},
       " ありꜜがとう ございまꜜした",
       "a word the dictionary holds in parts says each as a phrase"},
      {{{"三本", "さんぼん", "", true}, {"を", "を", WO}},
       " さꜜんぼんを",
       "a number by the rules of its counter"},
      {{{"1473年", "せんよんひゃくななじゅうさんねん", "", true}, {"に", "に", "助詞,格助詞,一般"}},
       " せꜜんよんひゃく ななꜜじゅう さꜜんねんに",
       "a long number in several phrases, the particle with the last"},
      {{{"三分の", "さんぶんの", "", true}, {"一", "いち", "", true}},
       " さんぶんのいち",
       "a fraction is one phrase"},
      {{{"東京", "とうきょう", ""}, {"へ", "へ", "助詞,格助詞,一般"}},
       " とうきょうへ",
       "a word of no known accent is flat"},
      {{{"、", "、", "記号,読点,*,*,*,*,、,、,、,*/*,*"}}, "、", "a mark stands as it is"},
      {{{"Ａ", "Ａ", "記号,アルファベット"}, {"さん", "さん", "名詞,接尾,人名"}},
       "Ａ さん",
       "what has no mora is in no phrase"},
  };
  for (const Case& c : cases) {
    std::string reading;
    for (const Given& g : c.words) reading += g.reading;
    const std::string accent = marked(c.words);
    EXPECT_EQ(accent, c.accent) << c.why;
    // This does not lean on the expected string: a mora lost by the marker and missing from the
    // table too would still fail here.
    EXPECT_EQ(test::unmarked(accent), reading) << c.why;
  }
}

// One marker writes segment after segment, each from its own words alone.
TEST(AccentMarker, WritesEachSegmentAlone) {
  const Word chopsticks[] = {word_of({"箸", "はし", HASHI_CHOPSTICKS})};
  // A flat word with the same reading follows an accented one, so a nucleus left over from the
  // first segment would show up as はꜜしを.
  const Word edge[] = {word_of({"端", "はし", HASHI_EDGE}), word_of({"を", "を", WO})};
  Marker marker;
  std::string first, second;
  marker.mark(chopsticks, first);
  marker.mark(edge, second);
  EXPECT_EQ(first, " はꜜし");
  EXPECT_EQ(second, " はしを");
  std::string none;
  // A segment without words gives no text, not even the space that opens a phrase, although the
  // marker has just written two others.
  marker.mark({}, none);
  EXPECT_EQ(none, "");
}

}  // namespace
}  // namespace tavimo::accent
