#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/core/kakasi/kakasi_converter.hpp"
#include "app/tests/support/kana_segments.hpp"

namespace tavimo {
namespace {

using Segments = std::vector<std::string>;

std::string joined(const Segments& segments) {
  std::string out;
  for (const std::string& s : segments) out += s;
  return out;
}

TEST(KakasiConverter, ReadsKanjiBeforeSmallTsu) {
  struct Case {
    std::string_view text, reading;
  };
  const Case cases[] = {{"行った", "いった"}, {"思った", "おもった"}, {"待って", "まって"}};
  auto converter = make_kakasi_converter();
  for (const Case& c : cases)
    EXPECT_EQ(joined(test::readings_of(*converter, c.text)), c.reading) << c.text;
}

TEST(KakasiConverter, GivesSegmentsWithMarksAndSpacesInPlace) {
  struct Case {
    std::string_view text;
    Segments segments;
  };
  const Case cases[] = {
      {"私は、学生です", {"わたし", "は", "、", "がくせい", "です"}},
      {"東京へ行きます。", {"とうきょう", "へ", "いき", "ます", "。"}},
      {"今日は\u3000いい天気、、、です。。",
       {"こんにちは", "\u3000", "いい", "てんき", "、、、", "です", "。。"}},
      {"カタカナ", {"かたかな"}},
      {"a b  c 12", {"a b  c 12"}},
      {"", {}},
  };
  auto converter = make_kakasi_converter();
  for (const Case& c : cases)
    EXPECT_EQ(test::readings_of(*converter, c.text), c.segments) << c.text;
}

// ヶ and ヵ after a number are the counter 箇, which KAKASI by itself reads
// as nothing (3ヶ月 came out as 3がつ, March); in a name its dictionary has,
// they stay as it reads them.
TEST(KakasiConverter, ReadsTheCounterKeAfterANumber) {
  struct Case {
    std::string_view text;
    const char* shown;
  };
  const Case cases[] = {
      {"3ヶ月", "3[3]|ヶ月[かげつ]|"},        {"３ヵ月間", "３[３]|ヵ月[かげつ]|間[かん]|"},
      {"5ヶ所", "5[5]|ヶ所[かしょ]|"},        {"3ヶ", "3[3]|ヶ[か]|"},
      {"十ヶ所", "十[じゅう]|ヶ所[かしょ]|"}, {"一ヶ月", "一ヶ月[いっかげつ]|"},
      {"霞ヶ関", "霞ヶ関[かすみがせき]|"},    {"八ヶ岳", "八ヶ岳[やつがたけ]|"},
  };
  auto converter = make_kakasi_converter();
  for (const Case& c : cases)
    EXPECT_EQ(test::shown(converter->segments(c.text)), c.shown) << c.text;
}

// Characters that KAKASI would garble, drop or read wrongly come back as they
// were, each run as a segment of its own, and the text around them is read.
TEST(KakasiConverter, KeepsUnsafeCharactersOutAndInPlace) {
  struct Case {
    std::string_view text;
    Segments segments;
  };
  const Case cases[] = {
      {"今日～明日", {"きょう", "～", "あした"}},        // U+FF5E: no EUC-JP code
      {"猫－한국어😀犬", {"ねこ", "－한국어😀", "いぬ"}},  // no EUC-JP code
      {"丂です", {"丂", "です"}},                        // JIS X 0212
      {std::string_view("a\0b", 3), {"a", std::string(1, '\0'), "b"}},
      {"a\xC3\xBF"
       "b",
       {"a", "\xC3\xBF", "b"}},  // U+00FF
      {"a\x0E\x0F\x1B"
       "b\x1F"
       "c\td",
       {"a", "\x0E\x0F\x1B", "b", "\x1F", "c", "\t", "d"}},
      {"e\u0301", {"e", "\u0301"}},  // combining mark
  };
  auto converter = make_kakasi_converter();
  for (const Case& c : cases)
    EXPECT_EQ(test::readings_of(*converter, c.text), c.segments) << testing::PrintToString(c.text);
  // Nothing of it is left behind in KAKASI for the next call.
  EXPECT_EQ(test::readings_of(*converter, "漢字"), Segments{"かんじ"});
}

// Each reading comes with the characters it belongs to, cut where the
// readings alone are cut: marks KAKASI reads as nothing (ヵ 々) join a
// neighbour, and brackets in the text are not taken for its own.
TEST(KakasiConverter, PairsEachReadingWithItsCharacters) {
  struct Case {
    std::string_view text;
    std::vector<std::pair<std::string, std::string>> segments;  // original, reading
  };
  const Case cases[] = {
      {"私は、学生です",
       {{"私", "わたし"}, {"は", "は"}, {"、", "、"}, {"学生", "がくせい"}, {"です", "です"}}},
      {"行った", {{"行った", "いった"}}},
      {"漢字ヵ月", {{"漢字", "かんじ"}, {"ヵ月", "がつ"}}},
      {"漸々 ab", {{"漸々 ab", "ぜん ab"}}},
      {"あ々い", {{"あ", "あ"}, {"々い", "い"}}},
      {"漢[かん]", {{"漢", "かん"}, {"[", "["}, {"かん", "かん"}, {"]", "]"}}},
      {"a[b]", {{"a[b]", "a[b]"}}},
      {"ヴァイオリン ヵ月", {{"ヴァイオリン ヵ月", "う゛ぁいおりん がつ"}}},
      {"ヽヾｶﾞｷﾞ", {{"ヽヾｶﾞｷﾞ", "ゝゞがぎ"}}},
      {"猫－犬", {{"猫", "ねこ"}, {"－", "－"}, {"犬", "いぬ"}}},
      {"々", {{"々", ""}}},
  };
  auto converter = make_kakasi_converter();
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::string>> got;
    Segments readings;
    for (const KanaSegment& segment : converter->segments(c.text)) {
      EXPECT_TRUE(segment.paired) << c.text;
      got.emplace_back(segment.original, segment.reading);
      if (!segment.reading.empty()) readings.push_back(segment.reading);
    }
    EXPECT_EQ(got, c.segments) << c.text;
    EXPECT_EQ(test::readings_of(*converter, c.text), readings) << c.text;
  }
}

TEST(KakasiConverter, ReadsHalfWidthKatakana) {
  auto converter = make_kakasi_converter();
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(joined(test::readings_of(*converter, "ｶﾀｶﾅ")), "かたかな");
    EXPECT_EQ(joined(test::readings_of(*converter, "ｶﾞｷﾞﾊﾟﾝ")), "がぎぱん");
  }
}

TEST(KakasiConverter, RefusesTextThatIsNotUtf8) {
  auto converter = make_kakasi_converter();
  EXPECT_THAT(
      [&] { (void)test::readings_of(*converter, "\x82\xA0"); },
      testing::ThrowsMessage<std::invalid_argument>(testing::StrEq("the text is not valid UTF-8")));
}

TEST(KakasiConverter, ReadsALongLineWhole) {
  std::string text;
  while (text.size() < (1u << 20)) text += "日本語の文章です。";
  const Segments segments = test::readings_of(*make_kakasi_converter(), text);
  ASSERT_FALSE(segments.empty());
  EXPECT_EQ(segments.front(), "にほんご");
  EXPECT_EQ(segments.back(), "。");
}

// KAKASI keeps all its state in globals: calls from two threads at once must
// still give each thread the readings of its own text.
TEST(KakasiConverter, ThreadsCallingAtOnceGetTheirOwnReadings) {
  const auto run = [](std::string_view text, std::string_view reading, bool& all_right) {
    auto converter = make_kakasi_converter();
    for (int i = 0; i < 200; ++i)
      if (joined(test::readings_of(*converter, text)) != reading) all_right = false;
  };
  bool first_right = true;
  bool second_right = true;
  {
    std::jthread first(run, "東京へ行った。", "とうきょうへいった。", std::ref(first_right));
    std::jthread second(run, "私は学生です", "わたしはがくせいです", std::ref(second_right));
  }
  EXPECT_TRUE(first_right);
  EXPECT_TRUE(second_right);
}

}  // namespace
}  // namespace tavimo
