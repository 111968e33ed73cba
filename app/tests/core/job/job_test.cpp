#include "app/core/job/job.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "app/core/docx/document.hpp"
#include "app/core/kana2hangul.hpp"
#include "app/core/text/text_file.hpp"
#include "app/tests/support/log_texts.hpp"
#include "app/tests/support/temp_dir.hpp"

namespace tavimo {
namespace {

namespace fs = std::filesystem;
using Inserts = std::vector<std::string>;

using test::hangul_block;
using test::hiragana_block;
using test::NO_FILE_BLOCK;
using test::NOT_UTF8_BLOCK;

// Gives the whole text it gets as one segment and remembers it.
class RecordingConverter final : public KanaConverter {
 public:
  explicit RecordingConverter(std::string& seen) : seen_(seen) {}
  std::vector<std::string> readings(std::string_view text) override {
    seen_ += text;
    return {std::string(text)};
  }

 private:
  std::string& seen_;
};

// A zip with stored entries, for packages that our own writer would never make.
// `declared` replaces each entry's uncompressed size in the headers when set.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& entries,
                       std::uint32_t declared = 0) {
  const auto crc32 = [](std::string_view data) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char c : data) {
      crc ^= static_cast<unsigned char>(c);
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
  };
  const auto put = [](std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
  };
  std::string local;
  std::string central;
  for (const auto& [name, data] : entries) {
    const auto offset = static_cast<std::uint32_t>(local.size());
    const auto size = static_cast<std::uint32_t>(data.size());
    const auto name_size = static_cast<std::uint32_t>(name.size());
    const std::uint32_t crc = crc32(data);
    put(local, 0x04034b50, 4);
    put(local, 20, 2), put(local, 0, 2), put(local, 0, 2), put(local, 0, 4);
    const std::uint32_t full_size = declared != 0 ? declared : size;
    put(local, crc, 4), put(local, size, 4), put(local, full_size, 4);
    put(local, name_size, 2), put(local, 0, 2);
    local += name + data;
    put(central, 0x02014b50, 4);
    put(central, 20, 2), put(central, 20, 2), put(central, 0, 2), put(central, 0, 2);
    put(central, 0, 4), put(central, crc, 4), put(central, size, 4), put(central, full_size, 4);
    put(central, name_size, 2), put(central, 0, 2), put(central, 0, 2), put(central, 0, 2);
    put(central, 0, 2), put(central, 0, 4), put(central, offset, 4);
    central += name;
  }
  std::string zip = local + central;
  put(zip, 0x06054b50, 4);
  put(zip, 0, 2), put(zip, 0, 2);
  put(zip, static_cast<std::uint32_t>(entries.size()), 2);
  put(zip, static_cast<std::uint32_t>(entries.size()), 2);
  put(zip, static_cast<std::uint32_t>(central.size()), 4);
  put(zip, static_cast<std::uint32_t>(local.size()), 4);
  put(zip, 0, 2);
  return zip;
}

class Job : public testing::Test {
 protected:
  Job() {
    fs::create_directory(save_dir());
    context_.state = &state_;
    context_.base_dir = dir_.path();
    context_.log = [this](std::string insert) {
      std::lock_guard lock(mutex_);
      inserts_.push_back(std::move(insert));
    };
    context_.speech = [this](const std::string& text, std::stop_token /*stop*/) {
      std::lock_guard lock(mutex_);
      spoken_.push_back(text);
    };
  }

  void record_converter_input() {
    context_.make_converter = [this] {
      return std::make_unique<RecordingConverter>(converter_saw_);
    };
  }

  fs::path input(const std::string& name, std::string_view bytes) {
    const fs::path path = dir_.path() / "in" / name;
    fs::create_directories(path.parent_path());
    write_file(path, bytes);
    state_.set_iniFile(path.string());
    return path;
  }

  fs::path save_dir() const { return dir_.path() / "save"; }

  void run(std::stop_token stop = {}) { thred_replace2hangul(context_, std::move(stop)); }

  // The log as it reads, newest on top.
  std::string log() const {
    std::string text;
    for (const std::string& insert : inserts_) text.insert(0, insert);
    return text;
  }

  std::vector<std::string> paragraphs(const std::string& name) const {
    return docx::Document::open(save_dir() / name).paragraphs();
  }

  bool working_files_exist() const {
    return fs::exists(dir_.path() / "replace.txt") || fs::exists(dir_.path() / "replace2.txt");
  }

  bool results_exist() const {
    return fs::exists(save_dir() / "hiragana.docx") || fs::exists(save_dir() / "hangul.docx");
  }

  test::TempDir dir_;
  AppState state_;
  JobContext context_;
  std::mutex mutex_;
  Inserts inserts_;
  std::vector<std::string> spoken_;
  std::string converter_saw_;
};

TEST_F(Job, TextFileGivesBothResultBlocksDocumentsAndSpeech) {
  input("in.txt", "私は学生です。\r\nこんにちは");
  run();
  const std::string hiragana = "わたしは\u3000がくせいです。\u3000\u3000こんにちは\u3000";
  const std::string hangul = "와타시와\u3000가쿠세이데스。\u3000\u3000콘니치와\u3000";
  EXPECT_EQ(log(), hangul_block(hangul) + hiragana_block(hiragana));
  EXPECT_EQ(inserts_.size(), 14u);
  EXPECT_EQ(paragraphs("hiragana.docx"), std::vector<std::string>{hiragana});
  EXPECT_EQ(paragraphs("hangul.docx"), std::vector<std::string>{hangul});
  EXPECT_EQ(spoken_, std::vector<std::string>{hangul});
  EXPECT_FALSE(working_files_exist());
}

TEST_F(Job, WordDocumentGivesOneIdeographicSpacePerParagraphBreak) {
  docx::Document document = docx::Document::create();
  for (const char* text : {"あ", "", "い"}) document.add_paragraph(text);
  const fs::path path = dir_.path() / "in.docx";
  document.save(path);
  state_.set_iniFile(path.string());
  run();
  EXPECT_EQ(log(), hangul_block("아\u3000\u3000이") + hiragana_block("あ\u3000\u3000い"));

  record_converter_input();
  run();
  EXPECT_EQ(converter_saw_, "あ\u3000\u3000い");
}

TEST_F(Job, EveryLineEndBecomesOneIdeographicSpaceAndTheBomStays) {
  record_converter_input();
  struct Case {
    std::string_view bytes, working_text;
  };
  const Case cases[] = {
      {"a\r\nb\r\n", "a\u3000b\u3000"},
      {"a\rb\nc\r\n\r\nd", "a\u3000b\u3000c\u3000\u3000d"},
      {"\xEF\xBB\xBFあ\n", "\xEF\xBB\xBFあ\u3000"},
  };
  for (const Case& c : cases) {
    converter_saw_.clear();
    input("in.txt", c.bytes);
    run();
    EXPECT_EQ(converter_saw_, c.working_text) << testing::PrintToString(c.bytes);
  }
}

TEST_F(Job, EmptyFileGivesEmptyBlocksAnEmptyParagraphAndSilentSpeech) {
  input("empty.txt", "");
  run();
  EXPECT_EQ(log(), hangul_block("") + hiragana_block(""));
  EXPECT_EQ(paragraphs("hiragana.docx"), std::vector<std::string>{""});
  EXPECT_EQ(paragraphs("hangul.docx"), std::vector<std::string>{""});
  EXPECT_EQ(spoken_, std::vector<std::string>{""});
}

TEST_F(Job, MissingInputShowsItsErrorBlockAndTouchesNothing) {
  for (const std::string& path : {std::string(), (dir_.path() / "gone.txt").string()}) {
    inserts_.clear();
    state_.set_iniFile(path);
    run();
    EXPECT_EQ(log(), NO_FILE_BLOCK) << path;
  }
  EXPECT_FALSE(working_files_exist());
  EXPECT_FALSE(results_exist());
  EXPECT_TRUE(spoken_.empty());
}

// Only a name ending in exactly ".docx" is a Word document; anything else is
// text, and a package is not UTF-8.
TEST_F(Job, TextThatIsNotUtf8ShowsItsErrorBlockAndKeepsTheWorkingCopy) {
  docx::Document document = docx::Document::create();
  document.add_paragraph("あ");
  document.save(dir_.path() / "package.docx");
  const std::string package = read_file(dir_.path() / "package.docx");
  const std::pair<std::string, std::string> cases[] = {
      {"upper.DOCX", package}, {"mixed.Docx", package}, {"sjis.txt", "\x82\xA0\x82\xA2"}};
  for (const auto& [name, bytes] : cases) {
    inserts_.clear();
    input(name, bytes);
    run();
    EXPECT_EQ(log(), NOT_UTF8_BLOCK) << name;
    EXPECT_EQ(read_file(dir_.path() / "replace.txt"), bytes) << name;
  }
  EXPECT_FALSE(results_exist());
  EXPECT_TRUE(spoken_.empty());
}

// A package the Word layer cannot read ends the job with nothing in the log,
// the reason on stderr, and no results.
TEST_F(Job, UnreadableWordDocumentEndsTheJobQuietly) {
  const std::pair<std::string, std::string> cases[] = {
      {"not-a-zip.docx", "plain text"},
      {"no-document.docx", stored_zip({{"[Content_Types].xml", "<Types/>"}})},
      {"broken-xml.docx", stored_zip({{"word/document.xml", "<w:document><w:body>"}})},
      {"bomb.docx", stored_zip({{"word/document.xml", "<w:document/>"}}, 0xF0000000u)},
  };
  for (const auto& [name, bytes] : cases) {
    input(name, bytes);
    testing::internal::CaptureStderr();
    run();
    const std::string reason = testing::internal::GetCapturedStderr();
    EXPECT_THAT(reason, testing::AllOf(testing::HasSubstr("conversion job ended"),
                                       testing::HasSubstr(name)));
  }
  EXPECT_EQ(log(), "");
  EXPECT_FALSE(results_exist());
  EXPECT_TRUE(spoken_.empty());
}

TEST_F(Job, MissingSaveFolderEndsTheJobAfterTheHiraganaBlock) {
  fs::remove(save_dir());
  input("in.txt", "あ");
  testing::internal::CaptureStderr();
  run();
  EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("hiragana.docx"));
  EXPECT_EQ(log(), hiragana_block("あ"));
  EXPECT_TRUE(fs::exists(dir_.path() / "replace.txt"));
  EXPECT_EQ(read_file(dir_.path() / "replace2.txt"), "あ\r\n");
  EXPECT_TRUE(spoken_.empty());
}

TEST_F(Job, TheSaveFoldersOwnHiraganaDocumentCanBeTheInput) {
  input("in.txt", "今日は");
  run();
  state_.set_iniFile((save_dir() / "hiragana.docx").string());
  record_converter_input();
  run();
  EXPECT_EQ(converter_saw_, "こんにちは\u3000");
  EXPECT_EQ(paragraphs("hiragana.docx"), std::vector<std::string>{"こんにちは\u3000"});
  EXPECT_EQ(spoken_.size(), 2u);
}

TEST_F(Job, StopRequestEndsTheJobAtTheNextStepBoundary) {
  std::stop_source closing;
  context_.make_converter = [&] {
    struct Closing final : KanaConverter {
      explicit Closing(std::stop_source& s) : source(s) {}
      std::vector<std::string> readings(std::string_view text) override {
        source.request_stop();
        return {std::string(text)};
      }
      std::stop_source& source;
    };
    return std::make_unique<Closing>(closing);
  };
  input("in.txt", "あ");
  testing::internal::CaptureStderr();
  run(closing.get_token());
  (void)testing::internal::GetCapturedStderr();
  EXPECT_EQ(log(), "");
  EXPECT_FALSE(results_exist());
  EXPECT_TRUE(spoken_.empty());
}

// Jobs started at once run one after another: the converter is never entered
// twice at a time, each job's log output stays whole, and the results are
// those of a whole job.
TEST_F(Job, OverlappingJobsRunOneAfterAnother) {
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  context_.make_converter = [&] {
    struct Counting final : KanaConverter {
      Counting(std::atomic<int>& i, std::atomic<bool>& o) : inside(i), overlapped(o) {}
      std::vector<std::string> readings(std::string_view text) override {
        if (++inside > 1) overlapped = true;
        auto segments = make_kakasi_converter()->readings(text);
        --inside;
        return segments;
      }
      std::atomic<int>& inside;
      std::atomic<bool>& overlapped;
    };
    return std::make_unique<Counting>(inside, overlapped);
  };
  input("in.txt", "東京へ行った。");
  const std::string hiragana = "とうきょうへ\u3000いった。\u3000";
  const std::string hangul = kana2hangul(hiragana);
  {
    JobRunner runner(context_);
    for (int i = 0; i < 4; ++i) runner.replace2hangul();
    runner.wait_idle();
  }
  EXPECT_FALSE(overlapped);
  std::string expected;
  for (int i = 0; i < 4; ++i) expected += hangul_block(hangul) + hiragana_block(hiragana);
  EXPECT_EQ(log(), expected);
  EXPECT_EQ(paragraphs("hangul.docx"), std::vector<std::string>{hangul});
  EXPECT_EQ(spoken_.size(), 4u);
}

// Closing the window with jobs running and waiting returns promptly and
// leaves either no result or a whole one.
TEST_F(Job, RunnerStopsAndJoinsItsJobsWhenDestroyed) {
  input("in.txt", "私は学生です。");
  testing::internal::CaptureStderr();
  {
    JobRunner runner(context_);
    for (int i = 0; i < 3; ++i) runner.replace2hangul();
  }
  (void)testing::internal::GetCapturedStderr();
  EXPECT_LE(spoken_.size(), 3u);
  if (fs::exists(save_dir() / "hangul.docx")) {
    EXPECT_EQ(paragraphs("hangul.docx").size(), 1u);
  }
}

}  // namespace
}  // namespace tavimo
