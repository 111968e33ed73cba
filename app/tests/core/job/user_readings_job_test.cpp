// The user's own readings and the author's blank ones, through whole jobs
// with both readers: hiragana.docx, hangul.docx and the study sheet follow
// them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/app_state.hpp"
#include "app/core/docx/document.hpp"
#include "app/core/docx/ruby_document.hpp"
#include "app/core/hangul/kana2hangul.hpp"
#include "app/core/job/job.hpp"
#include "app/core/job/job_runner.hpp"
#include "app/core/program.hpp"
#include "app/core/text/user_readings.hpp"
#include "app/tests/support/files.hpp"
#include "app/tests/support/sheet_rubies.hpp"
#include "app/tests/support/temp_dir.hpp"

namespace tavimo {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

constexpr std::string_view NAMES = "# names\n月見里\tやまなし\n山田\tさんだ\n";
constexpr std::string_view TEXT = "月見里さんは富山田園へ。\n山田様と。";

class UserReadingsJob : public testing::Test {
 protected:
  UserReadingsJob() {
    fs::create_directory(save_dir());
    request_.working_dir = dir_.path();
    request_.results_dir = save_dir();
    request_.readings_file = readings_file_;
    channels_.kana.kana_program = TAVIMO_KANA_PROGRAM;
    channels_.kana.dictionary = TAVIMO_MECAB_DICTIONARY;
    channels_.diagnostics = [this](std::string_view line) {
      const std::lock_guard lock(mutex_);
      said_.emplace_back(line);
    };
  }

  [[nodiscard]] fs::path save_dir() const { return dir_.path() / "save"; }

  // Runs the job on `text` (a file named `name`); the one paragraph of
  // hiragana.docx.
  std::string convert(std::string_view text, const std::string& name = "in.txt") {
    test::write_file(dir_.path() / name, std::string(text));
    return convert_file(dir_.path() / name);
  }

  std::string convert_file(const fs::path& input) {
    request_.input = input.string();
    const JobOutcome outcome = run_conversion_job(request_, channels_);
    EXPECT_TRUE(outcome.ok) << outcome.reason;
    const std::vector<std::string> paragraphs =
        docx::Document::open(save_dir() / "hiragana.docx").paragraphs();
    return paragraphs.empty() ? std::string() : paragraphs.front();
  }

  // The readings over the words of the study sheet, in Hangul.
  std::vector<std::string> sheet_rubies() const {
    return test::ruby_readings(
        docx::Document::read(save_dir() / "hangul_ruby.docx").ruby_paragraphs());
  }

  const test::TempDir dir_;
  const fs::path readings_file_ = dir_.path() / "config" / "Tavimo" / "readings.tsv";
  JobRequest request_;
  JobChannels channels_;
  std::mutex mutex_;
  std::vector<std::string> said_;
};

// With either reader the user's 月見里 and 山田 hold where the reader's own
// words begin and end with them, in hiragana.docx, hangul.docx and above
// the word in the study sheet, and 富山田園 stays 富山・田園; without the
// file the text reads as the reader reads it.
TEST_F(UserReadingsJob, HoldInEveryResultWithEitherReader) {
  for (const KanaReaderChoice reader : {KanaReaderChoice::kakasi, KanaReaderChoice::mecab}) {
    SCOPED_TRACE(reader_row(reader).name);
    request_.reader = reader;
    fs::remove_all(readings_file_.parent_path());
    EXPECT_THAT(convert(TEXT), HasSubstr("つきみ"));

    make_user_readings_file(readings_file_);
    test::write_file(readings_file_, std::string(NAMES));
    const std::string hiragana = convert(TEXT);
    EXPECT_THAT(hiragana, testing::StartsWith("やまなし"));
    EXPECT_THAT(hiragana, HasSubstr("とやまでんえん"));
    EXPECT_THAT(hiragana, HasSubstr("さんださま"));
    EXPECT_THAT(hiragana, Not(HasSubstr("つきみ")));
    EXPECT_EQ(docx::Document::open(save_dir() / "hangul.docx").paragraphs(),
              std::vector<std::string>{kana2hangul(hiragana)});
    EXPECT_THAT(sheet_rubies(), testing::Contains(testing::StartsWith("야마나시")));
    EXPECT_THAT(said_, testing::IsEmpty());
  }
}

// The file is read once a job: a change holds from the next job on.
TEST_F(UserReadingsJob, AChangedFileHoldsFromTheNextJob) {
  make_user_readings_file(readings_file_);
  test::write_file(readings_file_, "月見里\tやまなし\n");
  EXPECT_THAT(convert("月見里さん"), testing::StartsWith("やまなし"));
  test::write_file(readings_file_, "月見里\tたかあそび\n");
  EXPECT_THAT(convert("月見里さん"), testing::StartsWith("たかあそび"));
}

// A line that cannot be used is said by its number, and the rest hold; a
// file that cannot be read at all is said once, and the job goes on without.
TEST_F(UserReadingsJob, SaysWhatItCannotUseAndGoesOn) {
  fs::create_directories(readings_file_.parent_path());
  test::write_file(readings_file_, "月見里 やまなし\n山田\tさんだ\n");
  EXPECT_THAT(convert(TEXT), HasSubstr("さんださま"));
  EXPECT_THAT(said_, testing::ElementsAre(
                         "readings.tsv line 1 skipped: no tab between the word and its reading"));
  said_.clear();
  test::write_file(readings_file_, std::string(MAX_USER_READINGS_BYTES + 1, '#'));
  EXPECT_THAT(convert(TEXT), HasSubstr("つきみ"));
  EXPECT_THAT(said_, testing::ElementsAre(HasSubstr("readings.tsv not used: it holds 1 MiB")));
}

// The author's ruby wins over the user's reading where they overlap; the
// user's still holds beside it.
TEST_F(UserReadingsJob, TheAuthorsRubyWinsOverThem) {
  request_.reader = KanaReaderChoice::mecab;
  fs::create_directories(readings_file_.parent_path());
  test::write_file(readings_file_, "東京都\tひがしきょうと\n都\tみやこ\n");
  EXPECT_THAT(convert("｜東京《とーきょー》都へ"), testing::StartsWith("とーきょーみやこ"));

  docx::RubyDocument document;
  document.begin_paragraph();
  document.add_ruby("東京", "とーきょー");
  document.add_text("都へ");
  document.save(dir_.path() / "in.docx");
  EXPECT_THAT(convert_file(dir_.path() / "in.docx"), testing::StartsWith("とーきょーみやこ"));
}

// An author's reading of spaces alone wipes the word, so that the voice
// never says it: in a text file's notation and in a Word document's ruby,
// whatever the spaces. An empty one, and 《　》 (which the notation takes for
// a line end), are no ruby at all.
TEST_F(UserReadingsJob, ABlankAuthorsReadingWipesTheWord) {
  request_.reader = KanaReaderChoice::mecab;
  struct Case {
    std::string text;
    std::string hiragana;
  };
  const Case texts[] = {
      {"東京《 》へ行く", " へ\u3000いく"},
      {"東京《  》へ行く", " へ\u3000いく"},
      {"東京《　》へ", "とうきょう《　》へ"},
      {"東京《》へ", "とうきょう《》へ"},
  };
  for (const Case& c : texts) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(convert(c.text), testing::StartsWith(c.hiragana));
  }
  for (const char* blank : {" ", "\u3000", " \u3000"}) {
    SCOPED_TRACE(testing::PrintToString(blank));
    docx::RubyDocument document;
    document.begin_paragraph();
    document.add_ruby("東京", blank);
    document.add_text("へ行く");
    document.save(dir_.path() / "in.docx");
    EXPECT_THAT(convert_file(dir_.path() / "in.docx"), testing::StartsWith(" へ\u3000いく"));
  }
}

// The window's jobs read readings.tsv of the settings folder they are given.
TEST(WindowJobs, TakeTheUsersReadingsOfTheSettingsFolder) {
  const test::TempDir base;
  const fs::path readings = base.path() / "config" / "Tavimo" / "readings.tsv";
  make_user_readings_file(readings);
  test::write_file(readings, "月見里\tやまなし\n");
  fs::create_directory(base.path() / "save");
  test::write_file(base.path() / "in.txt", "月見里さん");
  AppState state;
  state.set_iniFile((base.path() / "in.txt").string());
  Conversions conversions(state, {base.path(), {}, {}, readings});
  const std::unique_ptr<JobStarter> jobs = conversions.make_jobs()([](std::string) {}, {});
  jobs->replace2hangul();
  dynamic_cast<JobRunner&>(*jobs).wait_idle();
  EXPECT_THAT(docx::Document::open(base.path() / "save" / "hiragana.docx").paragraphs(),
              testing::ElementsAre(testing::StartsWith("やまなし")));
}

}  // namespace
}  // namespace tavimo
