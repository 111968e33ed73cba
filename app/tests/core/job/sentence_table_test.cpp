#include "app/core/job/sentence_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/text/text_file.hpp"
#include "app/tests/support/temp_dir.hpp"

namespace tavimo {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view LINE_END = "\u3000";

KanaSegment word(std::string original, std::string reading, std::string accent = {}) {
  return {std::move(original), std::move(reading), true, std::move(accent)};
}

// The text of sentences.tsv for `text`, read as `segments`, whose originals
// join up to the text as the reader is given it.
std::string table_of(std::string_view text, const std::vector<KanaSegment>& segments) {
  std::string joined;
  for (const KanaSegment& segment : segments) joined += segment.original;
  EXPECT_EQ(joined, replace_line_ends(text, LINE_END)) << "the segments do not make the text";
  SentenceTable table(text, LINE_END);
  for (const KanaSegment& segment : segments) table.add(segment);
  const test::TempDir dir;
  table.save(dir.path() / "sentences.tsv");
  return read_file(dir.path() / "sentences.tsv");
}

// Every row of a table: three fields, no BOM, CR LF after each.
void expect_rows(const std::string& table) {
  EXPECT_FALSE(table.starts_with("\xEF\xBB\xBF"));
  for (std::size_t start = 0; start < table.size();) {
    const std::size_t end = table.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "a row without its CR LF";
    const std::string_view row(table.data() + start, end - start);
    EXPECT_EQ(std::count(row.begin(), row.end(), '\t'), 2) << row;
    EXPECT_EQ(row.find_first_of("\r\n"), std::string_view::npos) << row;
    start = end + 2;
  }
}

TEST(SentenceTable, GivesEachSentenceItsReadingAndHangulWithTheAccent) {
  struct Case {
    std::string_view name;
    std::string text;
    std::vector<KanaSegment> segments;
    std::string table;
  };
  const std::vector<Case> cases = {
      {"phrases apart, marks after the falls",
       "箸を使う。今日は雨。",
       {word("箸を", "はしを", " はꜜしを"), word("使う", "つかう", " つかう"), word("。", "。"),
        word("今日は", "きょうは", " きょꜜうは"), word("雨", "あめ", " あꜜめ"), word("。", "。")},
       "箸を使う。\tはꜜしを つかう。\t하ꜜ시오 츠카우。\r\n"
       "今日は雨。\tきょꜜうは あꜜめ。\t쿄ꜜ우와 아ꜜ메。\r\n"},
      {"a syllable that holds ん or っ",
       "本はちょっと。",
       {word("本は", "ほんは", " ほꜜんは"), word("ちょっと", "ちょっと", " ちょꜜっと"),
        word("。", "。")},
       "本はちょっと。\tほꜜんは ちょꜜっと。\t혼ꜜ와 촛ꜜ토。\r\n"},
      {"no accent known, as with KAKASI",
       "私は学生です。",
       {word("私", "わたし"), word("は", "は"), word("学生", "がくせい"), word("です", "です"),
        word("。", "。")},
       "私は学生です。\tわたしはがくせいです。\t와타시와가쿠세이데스。\r\n"},
      {"an accent that does not fit its reading is none",
       "箸を。",
       {word("箸を", "はしを", " はꜜしが"), word("。", "。")},
       "箸を。\tはしを。\t하시오。\r\n"},
      {"a tab is a space; no control character stays",
       "猫\t犬\x01！",
       {word("猫", "ねこ"), word("\t", "\t"), word("犬", "いぬ"), word("\x01", "\x01"),
        word("！", "！")},
       "猫 犬！\tねこ いぬ！\t네코 이누！\r\n"},
      {"every line end ends a row, and a mark run may hold some",
       "「行く？」と言った。……\r\n\r\n＊＊＊\n\u3000\r",
       {word("「", "「"), word("行く", "いく"), word("？」", "？」"), word("と", "と"),
        word("言った", "いった"),
        word("。……\u3000\u3000＊＊＊\u3000\u3000\u3000",
             "。……\u3000\u3000＊＊＊\u3000\u3000\u3000")},
       // A closing bracket stays with its sentence, the marks after the
       // line's last sentence too; a line of marks only is a row of its own,
       // an empty line none.
       "「行く？」\t「いく？」\t「이쿠？」\r\n"
       "と言った。……\tといった。……\t토잇타。……\r\n"
       "＊＊＊\t＊＊＊\t＊＊＊\r\n"},
      {"a segment across a line end reads where its kana are",
       "あ、\nい",
       {word("あ", "あ"), word("、\u3000い", "、\u3000い")},
       "あ、\tあ、\t아、\r\n"
       "い\tい\t이\r\n"},
      {"marks before a sentence go with it; ! and ? end one too",
       "……ああ!そう?",
       {word("……", "……"), word("ああ", "ああ"), word("!", "!"), word("そう", "そう"),
        word("?", "?")},
       "……ああ!\t……ああ!\t……아아!\r\n"
       "そう?\tそう?\t소우?\r\n"},
      {"a field that begins with a quote or # is quoted",
       "#タグ。\n\"引用\"だ。",
       {word("#", "#"), word("タグ", "たぐ"), word("。\u3000\"", "。\u3000\""),
        word("引用", "いんよう"), word("\"", "\""), word("だ", "だ"), word("。", "。")},
       "\"#タグ。\"\t\"#たぐ。\"\t\"#타구。\"\r\n"
       "\"\"\"引用\"\"だ。\"\t\"\"\"いんよう\"\"だ。\"\t\"\"\"인요우\"\"다。\"\r\n"},
      {"a text file's byte-order mark is none of the sentence's",
       "\uFEFFあ。",
       {word("\uFEFFあ", "\uFEFFあ"), word("。", "。")},
       "あ。\tあ。\t아。\r\n"},
      {"nothing to say: no row",
       "\n \u3000\n",
       {word("\u3000 \u3000\u3000", "\u3000 \u3000\u3000")},
       ""},
  };
  for (const Case& c : cases) {
    const std::string table = table_of(c.text, c.segments);
    EXPECT_EQ(table, c.table) << c.name;
    expect_rows(table);
  }
}

// A sentence without an end is cut into rows between its segments, each of
// about MAX_SENTENCE characters, and the rows keep its text whole.
TEST(SentenceTable, CutsALongSentenceIntoRowsOfBoundedLength) {
  std::string text;
  std::vector<KanaSegment> segments;
  for (std::size_t i = 0; i < SentenceTable::MAX_SENTENCE; ++i) {
    text += "猫と";
    segments.push_back(word("猫", "ねこ"));
    segments.push_back(word("と", "と"));
  }
  const std::string table = table_of(text, segments);
  expect_rows(table);
  std::string joined;
  std::size_t rows = 0;
  for (std::size_t start = 0; start < table.size(); ++rows) {
    const std::size_t tab = table.find('\t', start);
    const std::string sentence = table.substr(start, tab - start);
    EXPECT_LE(sentence.size() / std::string_view("猫").size(), SentenceTable::MAX_SENTENCE + 1);
    joined += sentence;
    start = table.find("\r\n", start) + 2;
  }
  EXPECT_EQ(rows, 2u);
  EXPECT_TRUE(joined == text);
}

// A table whose rows have gone past the memory they wait in is whole.
TEST(SentenceTable, KeepsEveryRowOfALongText) {
  std::string text;
  std::vector<KanaSegment> segments;
  for (std::size_t i = 0; i < 60000; ++i) {
    text += "箸を使う。\n";
    for (KanaSegment segment : {word("箸を", "はしを", " はꜜしを"),
                                word("使う", "つかう", " つかう"), word("。\u3000", "。\u3000")})
      segments.push_back(std::move(segment));
  }
  const std::string table = table_of(text, segments);
  std::string expected;
  for (std::size_t i = 0; i < 60000; ++i)
    expected += "箸を使う。\tはꜜしを つかう。\t하ꜜ시오 츠카우。\r\n";
  EXPECT_GT(table.size(), std::size_t{2} << 20);
  EXPECT_TRUE(table == expected);
}

// The file is replaced whole: what stood at the path before is gone.
TEST(SentenceTable, ReplacesTheFileAndFailsWhereNoneCanBeWritten) {
  const test::TempDir dir;
  write_file(dir.path() / "sentences.tsv", "earlier");
  SentenceTable table("あ", LINE_END);
  table.add(word("あ", "あ"));
  table.save(dir.path() / "sentences.tsv");
  EXPECT_EQ(read_file(dir.path() / "sentences.tsv"), "あ\tあ\t아\r\n");
  SentenceTable blocked("あ", LINE_END);
  blocked.add(word("あ", "あ"));
  EXPECT_THROW(blocked.save(dir.path() / "no folder" / "sentences.tsv"), FileError);
}

// Closed, the table is written beside its place and what is there stays
// until it is saved; closed for another place, or dropped, it leaves no file
// behind.
TEST(SentenceTable, AClosedTableTakesItsPlaceOnlyWhenSaved) {
  const test::TempDir dir;
  const fs::path file = dir.path() / "sentences.tsv";
  const auto files = [&] {
    return std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
  };
  write_file(file, "earlier");
  {
    SentenceTable dropped("あ", LINE_END);
    dropped.add(word("あ", "あ"));
    dropped.close(file);
    EXPECT_EQ(files(), 2);
  }
  EXPECT_EQ(read_file(file), "earlier");
  EXPECT_EQ(files(), 1);

  SentenceTable table("あ。い", LINE_END);
  table.add(word("あ。", "あ。"));
  table.add(word("い", "い"));
  table.close(dir.path() / "elsewhere.tsv");
  EXPECT_EQ(read_file(file), "earlier");
  table.save(file);
  EXPECT_EQ(files(), 1);
  EXPECT_EQ(read_file(file), "あ。\tあ。\t아。\r\nい\tい\t이\r\n");
}

}  // namespace
}  // namespace tavimo
