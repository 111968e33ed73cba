#include "app/core/hangul/kana2hangul.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/hangul/hangul_table.hpp"
#include "app/core/text/utf8.hpp"
#include "app/tests/core/hangul/literal_kana2hangul.hpp"

namespace tavimo {
namespace {

struct Case {
  std::string input;
  std::string expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.input << '"'; }

class Kana2HangulTable : public ::testing::TestWithParam<Case> {};

TEST_P(Kana2HangulTable, GivesTheListedHangul) {
  EXPECT_EQ(kana2hangul(GetParam().input), GetParam().expected);
}

// "\u3000" is the ideographic space that the conversion job puts behind
// particles, every 。 and every を.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, Kana2HangulTable,
    ::testing::Values(
        Case{"わたしは\u3000がくせいです。\u3000", "와타시와\u3000가쿠세이데스。\u3000"},
        Case{"こんにちは\u3000", "콘니치와\u3000"},
        Case{"とうきょうへ\u3000いきます。\u3000", "토우쿄우에\u3000이키마스。\u3000"},
        Case{"は\u3000は\u3000", "와\u3000와\u3000"}, Case{"はは\u3000", "하와\u3000"},
        Case{"は、", "와、"}, Case{"へ、", "헤、"}, Case{"はな", "하나"}, Case{"は", "하"},
        Case{"は ", "하 "}, Case{"を\u3000", "오\u3000"}, Case{"きって", "킷테"},
        Case{"ちょっと", "촛토"}, Case{"しょっちゅう", "숏추우"}, Case{"がっこう", "갓코우"},
        Case{"ほっかいどう", "홋카이도우"}, Case{"しゅっぱつ", "슛파츠"},
        Case{"にほんご", "니혼고"}, Case{"しんぶん", "신분"}, Case{"せんせい", "센세이"},
        Case{"でんしゃ", "덴샤"}, Case{"にゃんこ", "냔코"}, Case{"じゃんけん", "잔켄"},
        Case{"じゅんばん", "준반"}, Case{"てん", "텐"}, Case{"ぎゅうにゅう", "규우뉴우"},
        Case{"ぴゃ", "퍄"}, Case{"びゃ", "뱌"}, Case{"ぴょん", "푠"}, Case{"びゅん", "뷴"},
        Case{"ぴゅっ", "퓻"}, Case{"びょっ", "뵷"}, Case{"ろっぽんぎ", "롯폰기"},
        Case{"ぐん", "근"}, Case{"らん", "라은"}, Case{"れんあい", "레은아이"}, Case{"ん", "은"},
        Case{"てぃ", "티"}, Case{"でぃ", "데이"}, Case{"きぃん", "킨"}, Case{"きぃ", "키이"},
        Case{"ふぁ", "후아"}, Case{"ちぇ", "치에"}, Case{"てぃっ", "티っ"}, Case{"かんっ", "칸っ"},
        Case{"ぢゃ", "지ゃ"}, Case{"ゔぁ", "ゔ아"}, Case{"か\u3099", "카\u3099"}, Case{"っ", "っ"},
        Case{"ゃ", "ゃ"}, Case{"ー", "ー"}, Case{"コーヒー", "コーヒー"}, Case{"ABC123", "ABC123"},
        Case{"", ""},
        // A key cut off by the end of the text, and invalid UTF-8 around kana.
        Case{"きゃ\xE3\x82", "캬\xE3\x82"},
        Case{"\xFF"
             "か\x80",
             "\xFF"
             "카\x80"},
        Case{"\xE3\x81"
             "か",
             "\xE3\x81"
             "카"},
        Case{std::string("か\0か", 7), std::string("카\0카", 7)}));

// The keys, with what lies between them, make up kana2hangul's result.
TEST_P(Kana2HangulTable, KeysRebuildTheTransliteration) {
  const std::string& text = GetParam().input;
  if (!is_valid_utf8(text)) {
    EXPECT_THROW(static_cast<void>(hangul_keys(text)), std::invalid_argument);
    return;
  }
  EXPECT_EQ(test::rebuilt_from_keys(text), GetParam().expected);
}

TEST(HangulKeys, NameTheKanaEachReplacementCameFrom) {
  EXPECT_EQ(hangul_keys("ちょっと!"), (std::vector<HangulKey>{{0, 3, "촛"}, {3, 1, "토"}}));
  EXPECT_EQ(hangul_keys("aーは\u3000"), (std::vector<HangulKey>{{2, 2, "와\u3000"}}));
  EXPECT_EQ(hangul_keys("ABC"), std::vector<HangulKey>{});
}

TEST(HangulTable, HasThreeHundredSixteenRulesWithDistinctKeys) {
  std::set<std::string_view> keys;
  for (const HangulRule& rule : HANGUL_TABLE) keys.insert(rule.key);
  EXPECT_EQ(keys.size(), 316u);
}

TEST(HangulTable, ALongerKeyAlwaysComesBeforeTheKeysItContains) {
  for (std::size_t i = 0; i < HANGUL_TABLE.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      EXPECT_EQ(HANGUL_TABLE[i].key.find(HANGUL_TABLE[j].key), std::string_view::npos)
          << "rule " << i + 1 << " (" << HANGUL_TABLE[i].key << ") contains the earlier rule "
          << j + 1 << " (" << HANGUL_TABLE[j].key << ")";
    }
  }
}

// The single longest-key pass must equal the 316 plain replace-all passes on
// text made of exactly the characters that interact with the keys.
TEST(Kana2Hangul, AgreesWithTheRuleByRuleReplacementOnRandomText) {
  std::vector<std::string> alphabet;
  for (char32_t cp = 0x3041; cp <= 0x3096; ++cp) {
    std::string s;
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
    alphabet.push_back(s);
  }
  for (const char* extra : {"\u3000", "、", "。", "ア", "ッ", "ャ", "ー", "\u3099", "\u309A", "a",
                            " ", "1", "\n", "漢"}) {
    alphabet.emplace_back(extra);
  }
  // Weighted towards the characters that follow a syllable in keys.
  for (const char* follow :
       {"ん", "っ", "ゃ", "ゅ", "ょ", "ぃ", "\u3000", "、", "は", "へ", "て", "き"}) {
    for (int k = 0; k < 6; ++k) alphabet.emplace_back(follow);
  }

  std::mt19937 random(20261215);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 40);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int k = length(random); k > 0; --k) text += alphabet[pick(random)];
    ASSERT_EQ(kana2hangul(text), test::literal_kana2hangul(text)) << "input: " << text;
  }
}

// A text given in pieces, cut at every byte, between characters and inside
// them, gives the Hangul of the text whole: a key that runs on from one piece
// into the next is still found, and nothing is held back at the end.
TEST(HangulStream, PiecesGiveTheHangulOfTheTextWhole) {
  std::string text;
  for (const HangulRule& rule : HANGUL_TABLE) {
    text += rule.key;
    text += "a";
  }
  text += "ちょっと\u3000きゃ";
  const std::string whole = kana2hangul(text);
  for (const std::size_t piece : {1U, 2U, 3U, 4U, 5U, 8U, 9U, 10U, 64U}) {
    SCOPED_TRACE(piece);
    HangulStream stream;
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += piece)
      stream.add(std::string_view(text).substr(at, piece), out);
    stream.add("", out);
    stream.finish(out);
    EXPECT_EQ(out, whole);
  }
}

TEST(Kana2Hangul, EveryRuleAloneGivesItsReplacement) {
  for (const HangulRule& rule : HANGUL_TABLE) {
    EXPECT_EQ(kana2hangul(rule.key), rule.replacement) << rule.key;
  }
}

}  // namespace
}  // namespace tavimo
