#include "app/core/mecab/mecab_converter.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/core/hangul/kana2hangul.hpp"
#include "app/core/text/cleanup_rules.hpp"
#include "app/tests/support/kana_segments.hpp"
#include "app/tests/support/temp_dir.hpp"

namespace tavimo {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;  // original, reading

// The dictionary the tests read with, the program's own folder in this build.
// Missing, every test here fails with MecabError's message: CI installs it
// (open-jtalk-mecab-naist-jdic).
std::shared_ptr<const MecabDictionary> dictionary() {
  static const std::shared_ptr<const MecabDictionary> loaded =
      MecabDictionary::load(TAVIMO_MECAB_DICTIONARY);
  return loaded;
}

Pairs pairs_of(const std::vector<KanaSegment>& segments) {
  Pairs out;
  for (const KanaSegment& segment : segments) out.emplace_back(segment.original, segment.reading);
  return out;
}

std::string originals(const std::vector<KanaSegment>& segments) {
  std::string out;
  for (const KanaSegment& segment : segments) out += segment.original;
  return out;
}

std::string reading(const std::vector<KanaSegment>& segments) {
  std::string out;
  for (const KanaSegment& segment : segments) out += segment.reading;
  return out;
}

struct Case {
  std::string_view text;
  Pairs segments;
};

void expect_segments(std::initializer_list<Case> cases) {
  auto converter = make_mecab_converter(dictionary());
  for (const Case& c : cases) {
    const std::vector<KanaSegment> segments = converter->segments(c.text);
    EXPECT_EQ(pairs_of(segments), c.segments) << c.text;
    EXPECT_EQ(originals(segments), c.text);
  }
}

struct ReadingCase {
  std::string_view text, reading;
};

void expect_readings(std::initializer_list<ReadingCase> cases) {
  auto converter = make_mecab_converter(dictionary());
  for (const ReadingCase& c : cases) {
    const std::vector<KanaSegment> segments = converter->segments(c.text);
    EXPECT_EQ(reading(segments), c.reading) << c.text;
    EXPECT_EQ(originals(segments), c.text);
  }
}

// A word with the particles and endings after it is one segment, so that the
// particles は and へ end theirs and the listing's clean-up finds them.
TEST(MecabConverter, GroupsWordsWithTheirParticlesAndEndings) {
  expect_segments({
      {"私は学生です。", {{"私は", "わたしは"}, {"学生です", "がくせいです"}, {"。", "。"}}},
      {"東京へ行きます。", {{"東京へ", "とうきょうへ"}, {"行きます", "いきます"}, {"。", "。"}}},
      {"東京への旅", {{"東京へ", "とうきょうへ"}, {"の", "の"}, {"旅", "たび"}}},
      {"歯が痛い", {{"歯が", "はが"}, {"痛い", "いたい"}}},
      {"書かれた手紙", {{"書かれた", "かかれた"}, {"手紙", "てがみ"}}},
      {"走っている", {{"走っている", "はしっている"}}},
      {"勉強する", {{"勉強する", "べんきょうする"}}},
      {"お茶を飲む", {{"お茶を", "おちゃを"}, {"飲む", "のむ"}}},
  });
}

// A は or へ that ends a word of its own is no particle: the segment goes on,
// so the table does not read it 와. A greeting's は sounds わ and may end it.
TEST(MecabConverter, KeepsTheHaOfAWordAwayFromASegmentsEnd) {
  expect_segments({
      {"母。", {{"母。", "はは。"}}},
      {"母と", {{"母と", "ははと"}}},
      {"こんばんは、", {{"こんばんは", "こんばんは"}, {"、", "、"}}},
  });
}

// Words KAKASI gets wrong, and readings the dictionary's first choice gets
// wrong whatever the words around them.
TEST(MecabConverter, ReadsCommonWordsAsMeant) {
  expect_readings({
      {"今日は雨", "きょうはあめ"},
      {"あの人は誰ですか", "あのひとはだれですか"},
      {"彼のペン", "かれのぺん"},
      {"入ったら", "はいったら"},
      {"彼の後で", "かれのあとで"},
      {"日本語を話す人々", "にほんごをはなすひとびと"},
      {"この辺に", "このへんに"},
      {"何が何でも", "なにがなんでも"},
      {"何の話", "なんのはなし"},
      {"食べました", "たべました"},
      {"一日中", "いちにちじゅう"},
      {"体中が", "からだじゅうが"},
      {"授業中", "じゅぎょうちゅう"},
      {"今週中", "こんしゅうちゅう"},
      {"雨が降りそうだ", "あめがふりそうだ"},
      {"次の駅で降ります", "つぎのえきでおります"},
      {"お腹が空いた", "おなかがすいた"},
      {"席が空いている", "せきがあいている"},
      {"オレンジ色の服", "おれんじいろのふく"},
      {"三色", "さんしょく"},
      {"語の意味", "ごのいみ"},
      {"黄色の花", "きいろのはな"},
      {"働いた分、休む", "はたらいたぶん、やすむ"},
      {"明後日", "あさって"},
      {"環になる", "わになる"},
      {"高音を出す", "こうおんをだす"},
      {"嫌な奴だ", "いやなやつだ"},
      {"パーフェクトな奴だ", "ぱーふぇくとなやつだ"},
      {"気持ちがよく解る", "きもちがよくわかる"},
  });
}

// Words written alike and read by their context: each reading here is the
// one the words around it ask for, which the dictionary alone gets wrong in
// one of each pair.
TEST(MecabConverter, ReadsHomographsByTheirContext) {
  struct Homograph {
    std::string_view text, reading, why;
  };
  const Homograph cases[] = {
      {"会議を行った", "かいぎをおこなった", "a thing done, with を: 行う"},
      {"議論も行っている", "ぎろんもおこなっている", "a thing done, with も"},
      {"学校に行った", "がっこうにいった", "a place gone to: 行く"},
      {"道を行った", "みちをいった", "a path gone along"},
      {"道を通った", "みちをとおった", "a path passed: 通る"},
      {"学校に通っている", "がっこうにかよっている", "a place gone to often: 通う"},
      {"この方は先生です", "このかたはせんせいです", "a person, after この"},
      {"来てくださる方だけに", "きてくださるかただけに", "a person, after an honorific verb"},
      {"迷っている方がいたら", "まよっているかたがいたら", "a person who is there"},
      {"農家の方が作った", "のうかのかたがつくった", "a person of a trade"},
      {"こちらの方が安い", "こちらのほうがやすい", "the one of two, compared"},
      {"早い方がいい", "はやいほうがいい", "the one of two, after an adjective"},
      {"彼の方へ行く", "かれのほうへいく", "a direction"},
      {"よく食べる方です", "よくたべるほうです", "what one tends to do"},
      {"食う方は腹が減る", "くうほうははらがへる", "the side one is on"},
      {"その方に行く", "そのほうにいく", "a direction, after その"},
      {"その方が便利だ", "そのほうがべんりだ", "the other way, compared"},
      {"先生方が来た", "せんせいがたがきた", "people, plural and polite"},
      {"読み方", "よみかた", "a way of doing"},
      {"彼は後に有名になった", "かれはのちにゆうめいになった", "later on, opening a clause"},
      {"食事の後に", "しょくじのあとに", "the time after a thing"},
      {"後には何も残らない", "あとにはなにものこらない", "what is left behind"},
      {"額に汗をかく", "ひたいにあせをかく", "the brow, by the body"},
      {"その額は大きい", "そのがくはおおきい", "a sum"},
      {"一目で分かった", "ひとめでわかった", "one look"},
      {"一目置かれる", "いちもくおかれる", "the idiom of respect"},
      {"金を払う", "かねをはらう", "money spent"},
      {"金の指輪", "きんのゆびわ", "gold"},
      {"大受けした", "おおうけした", "大 before a native word"},
      {"大成功", "だいせいこう", "大 before a Sino-Japanese word"},
      {"御支払い", "おしはらい", "御 before a native word"},
      {"御意見", "ごいけん", "御 before a Sino-Japanese word"},
      {"卑怯者", "ひきょうもの", "a person known by a trait"},
      {"研究者", "けんきゅうしゃ", "one who does a thing"},
      {"間が悪い", "まがわるい", "timing"},
      {"二人の間に", "ふたりのあいだに", "between"},
      {"数分間", "すうふんかん", "a span of time"},
      {"この間の話", "このあいだのはなし", "the other day"},
      {"度を越す", "どをこす", "a degree"},
      {"他の人", "ほかのひと", "other"},
      {"負の数", "ふのかず", "negative"},
      {"年に一度", "ねんにいちど", "a year, counted"},
      {"ある種の", "あるしゅの", "a kind"},
      {"そんな風に", "そんなふうに", "a manner"},
      {"今日では", "こんにちでは", "these days"},
      {"支配の下で", "しはいのもとで", "under a rule"},
      {"机の下で", "つくえのしたで", "beneath a thing"},
      {"哀悼の意を表します", "あいとうのいをひょうします", "to express formally"},
      {"この期に及んで", "このごにおよんで", "the idiom"},
      {"性に合わない", "しょうにあわない", "one's nature"},
      {"伊達家の人々", "だてけのひとびと", "a family"},
      {"作家の家", "さっかのいえ", "one who does a thing, and a house"},
  };
  auto converter = make_mecab_converter(dictionary());
  for (const Homograph& c : cases)
    EXPECT_EQ(reading(converter->segments(c.text)), c.reading) << c.text << ": " << c.why;
}

// The second word of a compound that MeCab read in two is voiced where the
// dictionary holds the compound whole and voiced, and where it is one of the
// words that voice after any noun; it stays unvoiced on its own, after a
// pronoun or an adverb, and where the first word is a suffix.
TEST(MecabConverter, VoicesTheSecondWordOfACompound) {
  expect_readings({
      {"色黒の女性", "いろぐろのじょせい"},  // 色黒 is in the dictionary
      {"芝居小屋", "しばいごや"},
      {"運動不足", "うんどうぶそく"},
      {"有限会社", "ゆうげんがいしゃ"},
      {"菓子皿", "かしざら"},
      {"映画好きの人", "えいがずきのひと"},
      {"一番好き", "いちばんすき"},
      {"小屋に入る", "こやにはいる"},
      {"不足している", "ふそくしている"},
  });
}

// A は or へ of a word written in kana stays part of its word, where MeCab
// took it for a particle with nothing in context to make it one: the Hangul
// reads it 하 and 헤, not 와 and 에. After a noun and before a predicate a
// particle stays one. IPAdic splits more of these words than Open JTalk's
// dictionary does (へ|いき|です), and reads them alike.
TEST(MecabConverter, KeepsTheHaAndHeOfWordsWrittenInKana) {
  struct InKana {
    std::string_view text, hangul;
  };
  const InKana cases[] = {
      {"へいきです", "헤이키데스"},
      {"はこをあける", "하코오\u3000아케루"},
      {"ちちとははとあに", "치치토하하토아니"},
      {"へいわなせかい", "헤이와나세카이"},
      {"はははと笑う", "하하하토와라우"},
      {"私は東京へ行く", "와타시와\u3000토우쿄우에\u3000이쿠"},
      {"ここへは来ない", "코코에\u3000와\u3000코나이"},
  };
  for (const auto& loaded :
       {dictionary(), MecabDictionary::load("/var/lib/mecab/dic/ipadic-utf8")}) {
    auto converter = make_mecab_converter(loaded);
    for (const InKana& c : cases) {
      std::string listing;
      for (const KanaSegment& segment : converter->segments(c.text))
        listing += segment.reading + "\n";
      EXPECT_EQ(kana2hangul(apply_cleanup_rules(listing)), c.hangul)
          << c.text << " in " << loaded->folder();
    }
  }
}

// Kanji the dictionary does not know go to the converter for unread kanji,
// alone; a kanji it reads as nothing stays, and without such a converter
// every one stays.
TEST(MecabConverter, ReadsUnreadKanjiWithTheConverterForThem) {
  class Stub final : public KanaConverter {
   public:
    explicit Stub(std::vector<std::string>& asked) : asked_(asked) {}

   private:
    std::vector<KanaSegment> convert(std::string_view text,
                                     std::span<const FixedReading>) override {
      asked_.emplace_back(text);
      return {{std::string(text), text == "彁" ? "" : "よみ"}};
    }
    std::vector<std::string>& asked_;
  };
  std::vector<std::string> asked;
  auto converter =
      make_mecab_converter(dictionary(), [&] { return std::make_unique<Stub>(asked); });
  EXPECT_EQ(reading(converter->segments("嗤と彁と東京")), "よみと彁ととうきょう");
  EXPECT_THAT(asked, testing::ElementsAre("嗤", "彁"));
  EXPECT_EQ(reading(make_mecab_converter(dictionary())->segments("嗤と東京")), "嗤ととうきょう");
}

// Words Open JTalk's dictionary holds in parts are read whole, without the
// marks between and inside its parts.
TEST(MecabConverter, ReadsWordsHeldInPartsAsKana) {
  expect_readings({
      {"一心不乱に働く", "いっしんふらんにはたらく"},
      {"骨が折れる仕事", "ほねがおれるしごと"},
      {"嘘八百を並べる", "うそはっぴゃくをならべる"},
  });
}

// Numbers as Japanese with their counters, in digits and in kanji.
TEST(MecabConverter, ReadsNumbersWithTheirCounters) {
  expect_readings({
      {"ビールを8本飲んだ", "びーるをはっぽんのんだ"},
      {"3本と6本", "さんぼんとろっぽん"},
      {"1人で食べた", "ひとりでたべた"},
      {"2人", "ふたり"},
      {"4時に起きる", "よじにおきる"},
      {"9月", "くがつ"},
      {"8000円です", "はっせんえんです"},
      {"3,500円", "さんぜんごひゃくえん"},
      {"1月1日は元日", "いちがつついたちはがんじつ"},
      {"2月20日に帰る", "にがつはつかにかえる"},
      {"4日間休んだ", "よっかかんやすんだ"},
      {"午後3時半", "ごごさんじはん"},
      {"10%引き", "じゅっぱーせんとびき"},
      {"1.5倍", "いってんごばい"},
      {"2010年", "にせんじゅうねん"},
      {"090-1234-5678", "ぜろきゅうぜろ-いちにさんよん-ごろくななはち"},
      {"２つください", "ふたつください"},
      {"三本", "さんぼん"},
      {"三百人", "さんびゃくにん"},
      {"六百円", "ろっぴゃくえん"},
      {"二十日", "はつか"},
      {"何人", "なんにん"},
      {"何百万", "なんびゃくまん"},
      {"一人", "ひとり"},
      {"3行目", "さんぎょうめ"},
      {"三行目は", "さんぎょうめは"},
      {"2棟", "にとう"},
      {"1戸建て", "いっこだて"},
      {"−3℃", "まいなすさんど"},
      {"気温は-5度", "きおんはまいなすごど"},
      {"0時に", "れいじに"},
      {"3/15(金)", "さんがつじゅうごにち(きん)"},
      {"1,234.56円", "せんにひゃくさんじゅうよんてんごろくえん"},
  });
  // The number and its counter stay in one segment with what follows.
  expect_segments({{"3人で来た", {{"3人で", "さんにんで"}, {"来た", "きた"}}}});
}

// Katakana in hiragana: ー kept, half-width made whole, ヴ as the b row it
// is said as (which the Hangul table reads; hiragana has no ヴ).
TEST(MecabConverter, ReadsKatakanaAsHiragana) {
  expect_readings({
      {"コーヒー", "こーひー"},
      {"ヴァイオリン", "ばいおりん"},
      {"ｶﾀｶﾅとｶﾞｷﾞ", "かたかなとがぎ"},
      {"ｶﾀｶﾅ､ｶﾅ｡", "かたかな､かな｡"},  // half-width marks stay marks
      {"シュヴァイツァー", "しゅばいつぁー"},
      {"ヴェルサイユのヴュルツブルク", "べるさいゆのびゅるつぶるく"},
      {"ｳﾞｫﾙｶﾞとヴ", "ぼるがとぶ"},
  });
}

// What has no reading comes through as it is and in place: marks (runs of
// them one segment), spaces, Latin letters, emoji, Hangul, rare kanji,
// control characters.
TEST(MecabConverter, PassesWhatHasNoReadingThroughInPlace) {
  expect_segments({
      {"今日はいい天気、、、です。。",
       {{"今日は", "きょうは"},
        {"いい", "いい"},
        {"天気", "てんき"},
        {"、、、", "、、、"},
        {"です", "です"},
        {"。。", "。。"}}},
      {"猫😀한국어犬", {{"猫", "ねこ"}, {"😀한국어", "😀한국어"}, {"犬", "いぬ"}}},
      {"𠮷", {{"𠮷", "𠮷"}}},
      // Marks MeCab makes one unknown word of, across a line's end.
      {"漂泊――」\u3000「漂泊",
       {{"漂泊", "ひょうはく"}, {"――」\u3000「", "――」\u3000「"}, {"漂泊", "ひょうはく"}}},
      {"a\tb c", {{"a", "a"}, {"\t", "\t"}, {"b", "b"}, {" ", " "}, {"c", "c"}}},
      // A number after a space: MeCab must not be handed it as a constraint
      // there, or it stops the program.
      {"x 12本", {{"x", "x"}, {" ", " "}, {"12本", "じゅうにほん"}}},
      {std::string_view("あ\0い", 7),
       {{"あ", "あ"}, {std::string(1, '\0'), std::string(1, '\0')}, {"い", "い"}}},
      {"\u3000あ\u3000", {{"\u3000", "\u3000"}, {"あ", "あ"}, {"\u3000", "\u3000"}}},
      {"", {}},
  });
}

// The author's readings win over the dictionary's and over the numbers;
// the words around them are read as usual.
TEST(MecabConverter, ReadsFixedStretchesAsTheAuthorGaveThem) {
  struct FixedCase {
    std::string_view text;
    std::vector<FixedReading> fixed;
    Pairs segments;
  };
  const FixedCase cases[] = {
      {"東京へ行く", {{0, 2, "ひがしきょう"}}, {{"東京へ", "ひがしきょうへ"}, {"行く", "いく"}}},
      {"今日は", {{0, 2, "コンニチ"}}, {{"今日は", "こんにちは"}}},
      {"1日", {{0, 2, "いちじつ"}}, {{"1日", "いちじつ"}}},
      {"a 漢字 b",
       {{2, 2, "かんじ"}},
       {{"a", "a"}, {" ", " "}, {"漢字", "かんじ"}, {" ", " "}, {"b", "b"}}},
      {"New York", {{0, 8, "にゅーよーく"}}, {{"New York", "にゅーよーく"}}},
      {"母が", {{0, 1, "はは"}}, {{"母が", "ははが"}}},
      {"漢字", {{0, 2, "\n"}}, {{"漢字", "かんじ"}}},  // nothing left to read: passed over
      {"二人と3人",
       {{1, 1, "にん"}, {0, 1, "ふた"}},
       {{"二人と", "ふたにんと"}, {"3人", "さんにん"}}},
      // A reading on the counter alone (3本《さんぼん》): it covers the digits
      // where it begins with their sound, else they are read before it.
      {"鉛筆を3本", {{4, 1, "さんぼん"}}, {{"鉛筆を", "えんぴつを"}, {"3本", "さんぼん"}}},
      {"6本だ", {{1, 1, "ろっぽん"}}, {{"6本だ", "ろっぽんだ"}}},
      {"3本", {{1, 1, "ほん"}}, {{"3本", "さんほん"}}},
      {"1,000円", {{5, 1, "えん"}}, {{"1,000円", "せんえん"}}},
  };
  auto converter = make_mecab_converter(dictionary());
  for (const FixedCase& c : cases) {
    const std::vector<KanaSegment> segments = converter->segments(c.text, c.fixed);
    EXPECT_EQ(pairs_of(segments), c.segments) << c.text;
    EXPECT_EQ(originals(segments), c.text);
  }
}

TEST(MecabConverter, RefusesFixedReadingsThatDoNotFitTheText) {
  auto converter = make_mecab_converter(dictionary());
  struct BadCase {
    std::vector<FixedReading> fixed;
    std::string_view message;
  };
  const BadCase cases[] = {
      {{{0, 0, "か"}}, "a fixed reading covers no text"},
      {{{1, 3, "か"}}, "a fixed reading reaches past the end of the text"},
      {{{3, 1, "か"}}, "a fixed reading reaches past the end of the text"},
      {{{0, 2, "か"}, {1, 1, "か"}}, "fixed readings overlap"},
      {{{0, 1, "\xFF"}}, "a fixed reading is not valid UTF-8"},
  };
  for (const BadCase& c : cases) {
    EXPECT_THAT([&] { (void)converter->segments("漢字を", c.fixed); },
                testing::ThrowsMessage<std::invalid_argument>(testing::StrEq(c.message)));
  }
}

TEST(MecabConverter, RefusesTextThatIsNotUtf8) {
  auto converter = make_mecab_converter(dictionary());
  EXPECT_THAT(
      [&] { (void)converter->segments("\x82\xA0"); },
      testing::ThrowsMessage<std::invalid_argument>(testing::StrEq("the text is not valid UTF-8")));
}

// A long text goes to MeCab in pieces, cut where a sentence ends where it
// can, anywhere where it cannot; nothing is lost at the cuts.
TEST(MecabConverter, ReadsLongTextsInPieces) {
  auto converter = make_mecab_converter(dictionary());
  std::string sentences;
  std::string read;
  while (sentences.size() < 100'000) {
    sentences += "日本語の文章です。";
    read += "にほんごのぶんしょうです。";
  }
  std::vector<KanaSegment> segments = converter->segments(sentences);
  EXPECT_EQ(originals(segments), sentences);
  EXPECT_EQ(reading(segments), read);

  for (const std::string& unbroken : {std::string(30'000, 'a'), std::string(20'000, '7'), [] {
                                        std::string kana;
                                        while (kana.size() < 30'000) kana += "あいうえお";
                                        return kana;
                                      }()}) {
    segments = converter->segments(unbroken);
    EXPECT_EQ(originals(segments), unbroken);
  }
}

// One dictionary, a converter on each thread, all reading at once: each
// gets the readings of its own text.
TEST(MecabConverter, ConvertersOnSeveralThreadsReadAtOnce) {
  const std::vector<std::string> texts = {"東京へ行った。", "私は学生です", "3本のペンと1人",
                                          "今日はいい天気、、、です。。"};
  std::vector<std::string> expected;
  {
    auto converter = make_mecab_converter(dictionary());
    for (const std::string& text : texts) expected.push_back(reading(converter->segments(text)));
  }
  std::vector<int> wrong(texts.size(), 0);
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      threads.emplace_back([&, i] {
        auto converter = make_mecab_converter(dictionary());
        for (int round = 0; round < 100; ++round)
          if (reading(converter->segments(texts[i])) != expected[i]) ++wrong[i];
      });
    }
  }
  EXPECT_EQ(wrong, std::vector<int>(texts.size(), 0));
}

TEST(MecabDictionary, SaysClearlyWhatIsWrongWithADictionary) {
  const test::TempDir folder;
  EXPECT_THAT([&] { (void)MecabDictionary::load(folder.path() / "none"); },
              testing::ThrowsMessage<MecabError>(
                  testing::StrEq("no MeCab dictionary in " + (folder.path() / "none").string() +
                                 " (Debian's package open-jtalk-mecab-naist-jdic installs it)")));
  std::ofstream(folder.path() / "sys.dic") << "not a dictionary";
  EXPECT_THAT([&] { (void)MecabDictionary::load(folder.path()); },
              testing::ThrowsMessage<MecabError>(testing::StartsWith(
                  "cannot load the MeCab dictionary in " + folder.path().string() + ": ")));
  // The package's own folder has no settings for MeCab: the program's has.
  EXPECT_THAT([] { (void)MecabDictionary::load(TAVIMO_NAIST_JDIC_FILES); },
              testing::ThrowsMessage<MecabError>(testing::AllOf(
                  testing::StartsWith(std::string("cannot load the MeCab dictionary in ") +
                                      TAVIMO_NAIST_JDIC_FILES + ": "),
                  testing::HasSubstr("dicrc"))));
  // mecab-ipadic-utf8 is made from it, so it is there too.
  EXPECT_THAT([] { (void)MecabDictionary::load("/var/lib/mecab/dic/ipadic"); },
              testing::ThrowsMessage<MecabError>(testing::StrEq(
                  "the MeCab dictionary in /var/lib/mecab/dic/ipadic is in euc-jp, not UTF-8")));
  EXPECT_THAT([] { (void)MecabDictionary::load(TAVIMO_OTHER_LAYOUT_DICTIONARY); },
              testing::ThrowsMessage<MecabError>(testing::StrEq(
                  std::string("the MeCab dictionary in ") + TAVIMO_OTHER_LAYOUT_DICTIONARY +
                  " is neither Open JTalk's dictionary nor IPAdic")));
}

// IPAdic, in the other layout the reader knows, reads too; its words have no
// accent.
TEST(MecabDictionary, ReadsWithIpadicToo) {
  auto converter = make_mecab_converter(MecabDictionary::load("/var/lib/mecab/dic/ipadic-utf8"));
  EXPECT_EQ(pairs_of(converter->segments("私は学生です。")),
            (Pairs{{"私は", "わたしは"}, {"学生です", "がくせいです"}, {"。", "。"}}));
}

}  // namespace
}  // namespace tavimo
