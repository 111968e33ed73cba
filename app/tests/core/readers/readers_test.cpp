#include "app/core/readers/readers.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/reading/kana_pool.hpp"
#include "app/core/reading/lanes.hpp"
#include "app/tests/support/children.hpp"
#include "app/tests/support/kana_segments.hpp"
#include "app/tests/support/temp_dir.hpp"

namespace tavimo {
namespace {

namespace fs = std::filesystem;

const fs::path KANA_PROGRAM = TAVIMO_KANA_PROGRAM;

// One row for each reader, in the order of their ids, the default first;
// each name is its own, in lower-case ASCII, as the settings file and the
// command line take it, and found again by it alone.
TEST(ReaderTable, HasOneRowForEachReaderFoundByItsName) {
  const auto table = reader_table();
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(table.front().id, DEFAULT_READER);
  std::set<std::string_view> names;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const ReaderRow& row = table[i];
    EXPECT_EQ(static_cast<std::size_t>(row.id), i);
    EXPECT_EQ(&reader_row(row.id), &row);
    EXPECT_EQ(reader_named(row.name), &row);
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_FALSE(row.name.empty());
    for (const char c : row.name) EXPECT_TRUE(std::islower(c) || std::isdigit(c)) << row.name;
    EXPECT_FALSE(row.label.empty());
    EXPECT_NE(row.parts, nullptr);
  }
  for (const char* name : {"", "MeCab", "kakasi ", "juman"}) EXPECT_EQ(reader_named(name), nullptr);
}

// Only MeCab takes the author's readings, and only it can be missing; its
// error block says what to install, in the window's words.
TEST(ReaderTable, SaysWhichReaderTakesRubyAndWhatAMissingOneLacks) {
  EXPECT_FALSE(reader_row(KanaReaderChoice::kakasi).takes_author_readings);
  EXPECT_TRUE(reader_row(KanaReaderChoice::kakasi).unavailable.empty());
  EXPECT_TRUE(reader_row(KanaReaderChoice::mecab).takes_author_readings);
  EXPECT_THAT(
      reader_row(KanaReaderChoice::mecab).unavailable,
      testing::ElementsAre("\u3000MeCabの辞書が見つかりません。",
                           "\u3000open-jtalk-mecab-naist-jdic をインストールしてください。"));
  const test::TempDir dir;
  KanaReaderSetup setup;
  setup.kana_program = KANA_PROGRAM;
  setup.dictionary = dir.path() / "none";
  EXPECT_THAT([&] { static_cast<void>(make_kana_reader(KanaReaderChoice::mecab, setup, 1, {})); },
              testing::ThrowsMessage<KanaReaderUnavailable>(
                  testing::StartsWith("no MeCab dictionary in " + setup.dictionary.string())));
  EXPECT_NE(make_kana_reader(KanaReaderChoice::kakasi, setup, 1, {}), nullptr);
}

// The MeCab reader of the table reads the kanji its dictionary leaves unread
// with KAKASI, and keeps those that neither reads (彁, which KAKASI reads as
// nothing; 𠮷, which is not in KAKASI's character set): its converter, and
// the reader, which runs it in its kana workers.
TEST(ReaderTable, MecabReadsUnreadKanjiWithKakasi) {
  constexpr std::string_view TEXT = "嗤と鬯と彁と𠮷";
  KanaReaderSetup setup;
  setup.dictionary = TAVIMO_MECAB_DICTIONARY;
  const std::unique_ptr<KanaConverter> converter =
      reader_row(KanaReaderChoice::mecab).parts(setup).make_converter();
  std::string read;
  for (const KanaSegment& segment : converter->segments(TEXT)) read += segment.reading;
  EXPECT_EQ(read, "しとちょうと彁と𠮷");
  setup.kana_program = KANA_PROGRAM;
  for (const unsigned cores : {1U, 2U}) {
    std::string in_workers;
    EXPECT_TRUE(make_kana_reader(KanaReaderChoice::mecab, setup, cores, {})
                    ->read(TEXT, {}, {}, [&](std::vector<KanaSegment> segments) {
                      for (const KanaSegment& segment : segments) in_workers += segment.reading;
                    }));
    EXPECT_EQ(in_workers, read) << cores << " cores";
  }
}

// The kana worker makes the converter of the reader it is named: MeCab in a
// worker reads as MeCab does here, KAKASI as KAKASI; a name that is no
// reader's, or a dictionary that is not there, ends the worker at once.
TEST(KanaWorker, ReadsWithTheConverterOfTheReaderItIsNamed) {
  constexpr std::string_view TEXT = "今日は雨。";
  for (const ReaderRow& row : reader_table()) {
    SCOPED_TRACE(row.name);
    KanaPool pool(KANA_PROGRAM, {std::string(row.name)}, lanes_for(1));
    pool.submit(TEXT);
    const std::optional<std::vector<KanaSegment>> got = pool.next({});
    ASSERT_TRUE(got.has_value());
    KanaReaderSetup setup;
    setup.dictionary = TAVIMO_MECAB_DICTIONARY;
    EXPECT_EQ(test::shown(*got), test::shown(row.parts(setup).make_converter()->segments(TEXT)));
  }
  const test::TempDir dir;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"juman"}, std::vector<std::string>{},
        std::vector<std::string>{"mecab", (dir.path() / "none").string()}}) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    KanaPool pool(KANA_PROGRAM, arguments, lanes_for(1));
    EXPECT_THAT(
        [&] {
          pool.submit(TEXT);
          static_cast<void>(pool.next({}));
        },
        testing::Throws<KanaPoolFailure>());
  }
  EXPECT_TRUE(test::no_child_left());
}

}  // namespace
}  // namespace tavimo
