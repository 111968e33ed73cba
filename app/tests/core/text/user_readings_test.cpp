#include "app/core/text/user_readings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/core/text/text_file.hpp"
#include "app/tests/support/files.hpp"
#include "app/tests/support/temp_dir.hpp"

namespace tavimo {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

std::string many(std::string_view text, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += text;
  return out;
}

FixedReading mine(std::size_t start, std::size_t length, std::string reading) {
  return {start, length, std::move(reading), true};
}

// Each line that cannot be used is told by its number and why, and the rest
// are taken: trimmed, their katakana made hiragana, selectors dropped from
// the word, the later of two lines for one word.
TEST(UserReadings, SkipEachLineThatCannotBeUsedByItsNumber) {
  const std::string file =
      "\xEF\xBB\xBF# names\n"  // 1: a comment after the byte-order mark
      "月見里\tつきみさと\n"   // 2
      "\n"                     // 3: empty
      " \u3000\r\n"            // 4: spaces
      "名前だけ\n"             // 5
      "\tよみ\n"               // 6
      "語\t \u3000\n"          // 7
      "語\tyomi\n"             // 8
      "語\tよ\tみ\n"           // 9
      "\xff\tよ\n"             // 10
      "a\x01"
      "b\tよ\n"                                            // 11
      + std::string(MOST_USER_WORD + 1, 'x') + "\tよ\n"    // 12
      + "語\t" + many("あ", MOST_USER_READING + 1) + "\n"  // 13
      + "  東京 \t トーキョー \r\n"                        // 14
      + "葛\U000E0100城\tｶｽﾞﾗｷ\n"                          // 15
      + "月見里\tやまなし";                                // 16: no line end, and wins over line 2
  std::vector<std::pair<std::size_t, std::string>> skipped;
  const UserReadings readings =
      UserReadings::parse(file, [&](std::size_t line, std::string_view why) {
        skipped.emplace_back(line, std::string(why));
      });
  EXPECT_THAT(skipped,
              ElementsAre(Pair(5, "no tab between the word and its reading"),
                          Pair(6, "no word before the tab"), Pair(7, "no reading after the tab"),
                          Pair(8, "the reading holds U+0079, which is not kana"),
                          Pair(9, "the reading holds U+0009, which is not kana"),
                          Pair(10, "it is not valid UTF-8"),
                          Pair(11, "the word holds the control character U+0001"),
                          Pair(12, "the word is longer than 64 characters"),
                          Pair(13, "the reading is longer than 256 characters")));
  EXPECT_EQ(readings.size(), 3U);
  EXPECT_THAT(
      readings.matches("月見里と東京と葛城"),
      ElementsAre(mine(0, 3, "やまなし"), mine(4, 2, "とーきょー"), mine(7, 2, "かずらき")));
}

TEST(UserReadings, TakeTheLongestEntryAtEachPlaceFromTheLeft) {
  const UserReadings readings = UserReadings::parse(
      "東京\tとうきょう\n東京都\tとうきょうと\n京都\tきょうと\n都\tみやこ\nヴ\tヴ\n");
  struct Case {
    std::string text;
    std::vector<FixedReading> around;
    std::vector<FixedReading> found;
  };
  const Case cases[] = {
      {"東京都と京都", {}, {mine(0, 3, "とうきょうと"), mine(4, 2, "きょうと")}},
      // A line end, CR LF as one character, stops a match.
      {"東京\r\n都\r都",
       {},
       {mine(0, 2, "とうきょう"), mine(3, 1, "みやこ"), mine(5, 1, "みやこ")}},
      // None reaches into or starts in the author's readings.
      {"東京都と京都", {{1, 1, "けい"}, {5, 1, "と"}}, {mine(2, 1, "みやこ")}},
      {"東京都", {{0, 3, "ひがし"}}, {}},
      // Selectors belong to the character before them, and so to its match.
      {"東\uFE00京\U000E0100都", {}, {mine(0, 5, "とうきょうと")}},
      {"\uFE00都", {}, {mine(1, 1, "みやこ")}},
      {"ヴ", {}, {mine(0, 1, "ぶ")}},
      {"とうきょう", {}, {}},
      {"東京\xff", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(readings.matches(c.text, c.around), c.found);
  }
  EXPECT_THAT(UserReadings().matches("東京"), IsEmpty());
  EXPECT_THAT(readings.matches("都と都と都", {}, 2),
              ElementsAre(mine(0, 1, "みやこ"), mine(2, 1, "みやこ")));
}

// The author's readings win; a reading of nothing but spaces is no reading,
// one space, so that the word is not said.
TEST(SettledFixedReadings, AreTheAuthorsWithTheUsersBetweenThem) {
  const UserReadings user = UserReadings::parse("東京\tとうきょう\n京\tみやこ\n大阪\tおおさか\n");
  EXPECT_EQ(settle_fixed_readings("東京へ大阪", {{0, 2, "\u3000"}}, user),
            (std::vector<FixedReading>{{0, 2, " "}, mine(3, 2, "おおさか")}));
  EXPECT_EQ(settle_fixed_readings("東京", {{0, 1, "ひがし"}}, user),
            (std::vector<FixedReading>{{0, 1, "ひがし"}, mine(1, 1, "みやこ")}));
  for (const char* blank : {" ", "  ", "\u3000", " \u3000 "})
    EXPECT_EQ(settle_fixed_readings("東京", {{0, 2, blank}}, {}),
              (std::vector<FixedReading>{{0, 2, " "}}));
  EXPECT_EQ(settle_fixed_readings("東京", {{0, 2, " と "}}, {}),
            (std::vector<FixedReading>{{0, 2, " と "}}));
}

// An entry found at nearly every character costs no more than
// MOST_USER_MATCHES of them, which the job is told.
TEST(SettledFixedReadings, HoldNoMoreThanTheMostMatches) {
  const UserReadings user = UserReadings::parse("の\tの\n");
  std::vector<std::string> said;
  const std::vector<FixedReading> settled =
      settle_fixed_readings(many("の", MOST_USER_MATCHES + 10), {}, user,
                            [&](std::string_view line) { said.emplace_back(line); });
  EXPECT_EQ(settled.size(), MOST_USER_MATCHES);
  EXPECT_THAT(said, ElementsAre("the user's readings: 1000000 matches held; the text after the "
                                "last of them reads without them"));
}

class ReadingsFile : public testing::Test {
 protected:
  UserReadings read(const fs::path& file) {
    return read_user_readings(file, [this](std::string_view line) { said_.emplace_back(line); });
  }

  const test::TempDir dir_;
  const fs::path file_ = dir_.path() / "readings.tsv";
  std::vector<std::string> said_;
};

// A missing or empty file is no news; one that cannot be read is not used
// at all, and said once; a FIFO is never opened, so nothing waits on it.
TEST_F(ReadingsFile, IsReadWhenItCanBeAndOtherwiseLeftOutWithOneLine) {
  EXPECT_TRUE(read(file_).empty());
  EXPECT_TRUE(read({}).empty());
  test::write_file(file_, "");
  EXPECT_TRUE(read(file_).empty());
  EXPECT_THAT(said_, IsEmpty());

  test::write_file(file_, std::string(MAX_USER_READINGS_BYTES - 10, '#') + "\n語\tご\n");
  EXPECT_EQ(read(file_).size(), 1U);
  test::write_file(file_, std::string(MAX_USER_READINGS_BYTES + 1, '#'));
  EXPECT_TRUE(read(file_).empty());
  fs::remove(file_);
  ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
  EXPECT_TRUE(read(file_).empty());
  fs::remove(file_);
  fs::create_directory(file_);
  EXPECT_TRUE(read(file_).empty());
  EXPECT_THAT(said_, ElementsAre("readings.tsv not used: it holds 1 MiB (1048577 bytes), more "
                                 "than the limit of 1 MiB",
                                 "readings.tsv not used: it is a FIFO, not a regular file",
                                 "readings.tsv not used: it is a folder"));
}

TEST_F(ReadingsFile, NamesTheFirstSkippedLinesAndCountsTheRest) {
  std::string bytes = "語\tご\n";
  for (std::size_t i = 0; i < MOST_SKIPPED_LINES_NAMED + 5; ++i) bytes += "no tab\n";
  test::write_file(file_, bytes);
  EXPECT_EQ(read(file_).size(), 1U);
  ASSERT_EQ(said_.size(), MOST_SKIPPED_LINES_NAMED + 1);
  EXPECT_EQ(said_.front(), "readings.tsv line 2 skipped: no tab between the word and its reading");
  EXPECT_EQ(said_[MOST_SKIPPED_LINES_NAMED - 1],
            "readings.tsv line 21 skipped: no tab between the word and its reading");
  EXPECT_EQ(said_.back(), "readings.tsv: 5 more lines skipped");
}

// The file the settings menu opens: made with its example, which is all
// comment, where nothing is; left alone where something is, a link too.
TEST_F(ReadingsFile, IsMadeWithItsExampleOnlyWhereNothingIs) {
  const fs::path made = dir_.path() / "config" / "Tavimo" / "readings.tsv";
  make_user_readings_file(made);
  EXPECT_EQ(test::read_file(made), USER_READINGS_EXAMPLE);
  EXPECT_TRUE(read(made).empty());
  EXPECT_THAT(said_, IsEmpty());
  EXPECT_THAT(std::string(USER_READINGS_EXAMPLE), testing::HasSubstr("#月見里\tやまなし\n"));

  test::write_file(made, "語\tご\n");
  make_user_readings_file(made);
  EXPECT_EQ(test::read_file(made), "語\tご\n");

  const fs::path link = dir_.path() / "link.tsv";
  fs::create_symlink(dir_.path() / "elsewhere.tsv", link);
  make_user_readings_file(link);
  EXPECT_FALSE(fs::exists(dir_.path() / "elsewhere.tsv"));

  fs::create_directory(dir_.path() / "locked");
  fs::permissions(dir_.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  if (::geteuid() != 0) {
    EXPECT_THROW(make_user_readings_file(dir_.path() / "locked" / "readings.tsv"), FileError);
  }
  fs::permissions(dir_.path() / "locked", fs::perms::owner_all);
}

}  // namespace
}  // namespace tavimo
