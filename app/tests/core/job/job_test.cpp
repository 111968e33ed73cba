#include "app/core/job/job.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/core/docx/document.hpp"
#include "app/core/docx/package.hpp"
#include "app/core/docx/plain_document.hpp"
#include "app/core/docx/ruby_document.hpp"
#include "app/core/hangul/kana2hangul.hpp"
#include "app/core/job/job_runner.hpp"
#include "app/core/kakasi/kakasi_converter.hpp"
#include "app/core/mecab/mecab_converter.hpp"
#include "app/core/paths.hpp"
#include "app/core/text/text_file.hpp"
#include "app/tests/support/children.hpp"
#include "app/tests/support/gate.hpp"
#include "app/tests/support/kana_segments.hpp"
#include "app/tests/support/log_texts.hpp"
#include "app/tests/support/sheet_rubies.hpp"
#include "app/tests/support/stored_zip.hpp"
#include "app/tests/support/temp_dir.hpp"
#include "app/tests/support/tree_document.hpp"

namespace tavimo {
namespace {

namespace fs = std::filesystem;
using Inserts = std::vector<std::string>;

using test::hangul_block;
using test::hiragana_block;
using test::NO_DICTIONARY_BLOCK;
using test::NO_FILE_BLOCK;
using test::NOT_UTF8_BLOCK;
using test::stored_zip;

// Gives the whole text it gets as one segment and remembers it.
class RecordingConverter final : public test::UnpairedConverter {
 public:
  explicit RecordingConverter(std::string& seen) : seen_(seen) {}
  std::vector<std::string> readings(std::string_view text) override {
    seen_ += text;
    return {std::string(text)};
  }

 private:
  std::string& seen_;
};

// Gives readings as no reader does: one empty, one with a line end inside.
class LineEndInAReading final : public test::UnpairedConverter {
 public:
  std::vector<std::string> readings(std::string_view /*text*/) override {
    return {"あ", "", "い\nう"};
  }
};

// The main part of a Word document: what it says, without the package's
// times.
std::string main_part(const fs::path& path) {
  const std::vector<docx::Part> parts = docx::read_package(path);
  return parts.at(docx::find_part(parts, "word/document.xml").value()).data;
}

using test::no_child_left;

// One job as the window runs it: the working files in the test's folder, the
// results in its save folder, two cores, this build's kana worker.
class Job : public testing::Test {
 protected:
  Job() {
    fs::create_directory(save_dir());
    request_.working_dir = dir_.path();
    request_.results_dir = save_dir();
    request_.cores = 2;
    channels_.kana.kana_program = TAVIMO_KANA_PROGRAM;
    channels_.kana.dictionary = TAVIMO_MECAB_DICTIONARY;
    channels_.log = [this](std::string insert) {
      std::lock_guard lock(mutex_);
      inserts_.push_back(std::move(insert));
    };
    channels_.diagnostics = [this](std::string_view line) {
      std::lock_guard lock(mutex_);
      said_ += std::string(line) + '\n';
    };
    channels_.speech = [this](const std::string& text, const VoiceChoice&, std::stop_token) {
      std::lock_guard lock(mutex_);
      spoken_.push_back(text);
    };
  }

  void record_converter_input() {
    channels_.kana.make_converter = [this] {
      return std::make_unique<RecordingConverter>(converter_saw_);
    };
  }

  fs::path input(const std::string& name, std::string_view bytes) {
    const fs::path path = dir_.path() / "in" / name;
    fs::create_directories(path.parent_path());
    write_file(path, bytes);
    request_.input = path.string();
    return path;
  }

  fs::path save_dir() const { return dir_.path() / "save"; }

  void run(std::stop_token stop = {}) {
    thred_replace2hangul(request_, channels_, std::move(stop));
  }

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

  // The hidden files of the save folder: a writer's temporaries.
  std::vector<std::string> hidden_in_save_dir() const {
    std::vector<std::string> names;
    if (!fs::exists(save_dir())) return names;
    for (const fs::directory_entry& entry : fs::directory_iterator(save_dir())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with('.')) names.push_back(name);
    }
    return names;
  }

  bool results_exist() const {
    return fs::exists(save_dir() / "hiragana.docx") || fs::exists(save_dir() / "hangul.docx");
  }

  test::TempDir dir_;
  JobRequest request_;
  JobChannels channels_;
  std::mutex mutex_;
  Inserts inserts_;
  std::string said_;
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

// What a front end without the log learns: the steps in order, and how the
// job ended; the log itself reads as it does for the window.
TEST_F(Job, OutcomeAndStepsForFrontEndsWithoutTheLog) {
  std::vector<std::string> steps;
  channels_.progress = [&](std::string_view step) { steps.emplace_back(step); };
  input("in.txt", "かな");
  const JobOutcome done = run_conversion_job(request_, channels_);
  EXPECT_TRUE(done.ok);
  EXPECT_EQ(steps, (std::vector<std::string>{"reading", "kana", "hiragana.docx", "hangul.docx",
                                             "speech"}));

  struct Case {
    const char* bytes;
    std::string reason;
    std::string log;
  };
  for (const Case& failure : {Case{"\xFF", "the text is not UTF-8", NOT_UTF8_BLOCK},
                              Case{nullptr, "no such file", NO_FILE_BLOCK}}) {
    inserts_.clear();
    if (failure.bytes != nullptr) {
      input("bad.txt", failure.bytes);
    } else {
      request_.input = (dir_.path() / "missing.txt").string();
    }
    const JobOutcome outcome = run_conversion_job(request_, channels_);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.reason, failure.reason);
    EXPECT_EQ(log(), failure.log);
  }

  channels_.speech = [](const std::string&, const VoiceChoice&, std::stop_token) {
    throw std::runtime_error("no voice");
  };
  input("in.txt", "かな");
  const JobOutcome speechless = run_conversion_job(request_, channels_);
  EXPECT_FALSE(speechless.ok);
  EXPECT_EQ(speechless.reason, "no voice");
}

TEST_F(Job, WordDocumentGivesOneIdeographicSpacePerParagraphBreak) {
  docx::PlainDocument document;
  for (const char* text : {"あ", "", "い"}) document.add_paragraph(text);
  const fs::path path = dir_.path() / "in.docx";
  document.save(path);
  request_.input = path.string();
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

// hiragana.docx holds what it held before there was a study sheet: the same
// readings, cut in the same places, in the same markup.
TEST_F(Job, HiraganaDocumentKeepsItsBytesBesideTheStudySheet) {
  input("in.txt", "漢字ヵ月は漸々 ab、あ々い。漢[かん]へ");
  run();
  const std::string hiragana = "かんじがつは\u3000ぜん ab、あい。\u3000かん[かん]へ\u3000";
  EXPECT_EQ(main_part(save_dir() / "hiragana.docx"), test::tree_main_part({hiragana}));
  EXPECT_EQ(paragraphs("hangul.docx"), std::vector<std::string>{kana2hangul(hiragana)});
}

// A text cut by more tabs than a tree of a document may hold elements: each
// tab is an element of its own in both documents, and the job gets through
// to the speech stage with all of them.
TEST_F(Job, ATextOfMoreTabsThanADocumentTreeHoldsGetsThrough) {
  record_converter_input();
  request_.study_sheet = false;
  const std::size_t tabs = (std::size_t{1} << 21) + 10;
  std::string text(tabs, '\t');
  text.replace(text.size() / 2, 1, "あ");
  input("in.txt", text);
  run();
  const std::string hangul =
      std::string(tabs / 2, '\t') + "아" + std::string(tabs - tabs / 2 - 1, '\t');
  EXPECT_EQ(said_, "");
  ASSERT_EQ(spoken_.size(), 1U);
  EXPECT_TRUE(spoken_[0] == hangul);
  for (const char* name : {"hiragana.docx", "hangul.docx"}) {
    const std::string markup = main_part(save_dir() / name);
    std::size_t count = 0;
    for (std::size_t at = markup.find("<w:tab/>"); at != std::string::npos;
         at = markup.find("<w:tab/>", at + 1))
      ++count;
    EXPECT_EQ(count, tabs - 1) << name;
  }
}

// The study sheet is saved beside hangul.docx before the speech stage, one
// paragraph per paragraph of the input; its runs hold the text as it was.
TEST_F(Job, WordDocumentGivesAStudySheetBeforeTheSpeechStage) {
  docx::PlainDocument document;
  for (const char* text : {"今日は、学生です。", "", "カタカナ ABC"}) document.add_paragraph(text);
  const fs::path path = dir_.path() / "in.docx";
  document.save(path);
  request_.input = path.string();
  bool sheet_before_speech = false;
  channels_.speech = [&](const std::string&, const VoiceChoice&, std::stop_token) {
    sheet_before_speech = fs::exists(save_dir() / "hangul_ruby.docx");
  };
  run();
  EXPECT_TRUE(sheet_before_speech);
  EXPECT_EQ(paragraphs("hangul_ruby.docx"),
            (std::vector<std::string>{"今日は、学生です。", "", "カタカナ ABC"}));
}

// On one core the job reads in this process and makes the study sheet on its
// own thread; on two, kana workers read and the sheet is made beside them.
// The documents are the same, over many stretches of the converter, and
// nothing is said.
TEST_F(Job, TheDocumentsAreTheSameOnOneCoreAndOnTwo) {
  std::string text;
  while (text.size() < 200 * 1024)
    text += "私は東京へ行って、日本語を勉強します。\nカタカナとABC 123も。\n";
  input("in.txt", text);
  std::vector<std::string> documents;
  for (const unsigned cores : {1u, 2u}) {
    request_.cores = cores;
    run();
    for (const char* name : {"hiragana.docx", "hangul.docx", "hangul_ruby.docx", "furigana.docx"})
      documents.push_back(main_part(save_dir() / name));
    documents.push_back(read_file(save_dir() / "sentences.tsv"));
  }
  EXPECT_EQ(said_, "");
  EXPECT_TRUE(no_child_left());
  for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(documents[i] == documents[i + 5]) << i;
  EXPECT_GT(documents[2].size(), text.size());
  EXPECT_GT(documents[3].size(), text.size());
  EXPECT_GT(documents[4].size(), text.size());
}

// The working files stay in the request's working folder and the results go
// to its results folder, wherever the two are.
TEST_F(Job, TheRequestNamesWhereTheWorkingFilesAndTheResultsGo) {
  request_.working_dir = dir_.path() / "work";
  request_.results_dir = dir_.path() / "out";
  fs::create_directories(request_.working_dir);
  fs::create_directories(request_.results_dir);
  input("bad.txt", "\xFF");
  run();
  EXPECT_TRUE(fs::exists(request_.working_dir / "replace.txt"));
  input("in.txt", "かな");
  run();
  std::vector<std::string> results;
  for (const auto& entry : fs::directory_iterator(request_.results_dir))
    results.push_back(entry.path().filename().string());
  std::sort(results.begin(), results.end());
  EXPECT_EQ(results, (std::vector<std::string>{"furigana.docx", "hangul.docx", "hangul_ruby.docx",
                                               "hiragana.docx", "sentences.tsv"}));
  EXPECT_TRUE(fs::is_empty(request_.working_dir));
  EXPECT_FALSE(results_exist());
}

// Every file the job writes is entered in the registry it is handed, so the
// folder watch knows it for the program's own; without one, none is.
TEST_F(Job, EveryFileItWritesIsEnteredAsTheProgramsOwn) {
  input("in.txt", "かな");
  run();
  OwnWrites own;
  EXPECT_FALSE(own.is_own(save_dir() / "hiragana.docx"));
  channels_.own_writes = &own;
  run();
  for (const char* name :
       {"hiragana.docx", "hangul.docx", "hangul_ruby.docx", "furigana.docx", "sentences.tsv"})
    EXPECT_TRUE(own.is_own(save_dir() / name)) << name;
}

// Whatever keeps a document made from the segments from being saved, the
// job goes on: the other documents and the speech are as always, and the
// diagnostics say why.
TEST_F(Job, ADocumentOfTheSegmentsThatCannotBeSavedDoesNotFailTheJob) {
  struct Case {
    std::string_view file, said;
  };
  const Case cases[] = {
      {"hangul_ruby.docx", "no study sheet: "},
      {"furigana.docx", "no furigana sheet: "},
      {"sentences.tsv", "no sentence table: "},
  };
  input("in.txt", "学生です");
  for (const Case& c : cases) {
    fs::remove_all(save_dir());
    fs::create_directories(save_dir() / c.file / "in the way");
    said_.clear();
    spoken_.clear();
    run();
    EXPECT_THAT(said_, testing::StartsWith(std::string(c.said))) << c.file;
    EXPECT_EQ(std::count(said_.begin(), said_.end(), '\n'), 1) << said_;
    EXPECT_EQ(paragraphs("hangul.docx"), std::vector<std::string>{kana2hangul("がくせいです")});
    for (const Case& other : cases)
      EXPECT_EQ(fs::is_regular_file(save_dir() / other.file), other.file != c.file) << other.file;
    EXPECT_EQ(spoken_.size(), 1U);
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
    request_.input = path;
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
  docx::PlainDocument document;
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
// the reason in the diagnostics, and no results.
TEST_F(Job, UnreadableWordDocumentEndsTheJobQuietly) {
  const std::pair<std::string, std::string> cases[] = {
      {"not-a-zip.docx", "plain text"},
      {"no-document.docx", stored_zip({{"[Content_Types].xml", "<Types/>"}})},
      {"broken-xml.docx", stored_zip({{"word/document.xml", "<w:document><w:body>"}})},
      {"bomb.docx", stored_zip({{"word/document.xml", "<w:document/>"}}, 0xF0000000u)},
  };
  for (const auto& [name, bytes] : cases) {
    input(name, bytes);
    said_.clear();
    run();
    EXPECT_THAT(said_, testing::AllOf(testing::StartsWith("conversion job ended: "),
                                      testing::HasSubstr(name)));
  }
  EXPECT_EQ(log(), "");
  EXPECT_FALSE(results_exist());
  EXPECT_TRUE(spoken_.empty());
}

// An input the job must not read ends it as an unreadable document does: at
// once, with the reason in the diagnostics, nothing in the log and the old
// results kept; the next job runs as usual.
TEST_F(Job, AnInputThatIsNotARegularFileOrTooLargeEndsTheJobQuietly) {
  input("in.txt", "あ");
  run();
  const std::string hangul_before = read_file(save_dir() / "hangul.docx");
  inserts_.clear();

  const fs::path fifo = dir_.path() / "in" / "fifo.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path fifo_docx = dir_.path() / "in" / "fifo.docx";
  ASSERT_EQ(::mkfifo(fifo_docx.c_str(), 0600), 0);
  const fs::path big = input("big.txt", "");
  ASSERT_EQ(::truncate(big.c_str(), (off_t{32} << 20) + 1), 0);
  struct Case {
    fs::path path;
    std::string reason;
  };
  const Case cases[] = {
      {fifo, "it is a FIFO"},
      {fifo_docx, "it is a FIFO"},
      {dir_.path() / "in", "it is a folder"},
      {big, "it holds 32 MiB (33554433 bytes), more than the limit of 32 MiB"},
  };
  for (const Case& c : cases) {
    request_.input = c.path.string();
    said_.clear();
    run();
    EXPECT_THAT(said_, testing::AllOf(testing::HasSubstr(c.path.filename().string()),
                                      testing::HasSubstr(c.reason)));
  }
  EXPECT_EQ(log(), "");
  EXPECT_EQ(read_file(save_dir() / "hangul.docx"), hangul_before);
  EXPECT_EQ(spoken_.size(), 1u);

  input("in.txt", "い");
  run();
  EXPECT_EQ(paragraphs("hangul.docx"), std::vector<std::string>{"이"});
}

// A Word document whose text is above the limit is refused by that text, not
// by the size of its package.
TEST_F(Job, AWordDocumentWithTooMuchTextEndsTheJobQuietly) {
  docx::PlainDocument document;
  const std::string paragraph(std::size_t{1} << 20, 'a');
  for (int i = 0; i < 33; ++i) document.add_paragraph(paragraph);
  const fs::path path = dir_.path() / "long.docx";
  document.save(path);
  request_.input = path.string();
  run();
  EXPECT_THAT(said_, testing::AllOf(testing::HasSubstr("long.docx"),
                                    testing::HasSubstr("more than the limit of 32 MiB")));
  EXPECT_EQ(log(), "");
  EXPECT_FALSE(results_exist());
}

// Links planted at the working files' names are replaced, never written through.
TEST_F(Job, TheWorkingFilesNeverWriteThroughALink) {
  const fs::path victim = dir_.path() / "victim.txt";
  write_file(victim, "keep");
  for (const char* name : {"replace.txt", "replace2.txt", "replace.txt.part", "replace2.txt.part"})
    fs::create_symlink(victim, dir_.path() / name);
  input("in.txt", "あ");
  run();
  EXPECT_EQ(read_file(victim), "keep");
  EXPECT_EQ(paragraphs("hangul.docx"), std::vector<std::string>{"아"});
  EXPECT_FALSE(working_files_exist());
  EXPECT_TRUE(fs::is_symlink(dir_.path() / "replace.txt.part"));
}

TEST_F(Job, MissingSaveFolderEndsTheJobAfterTheHiraganaBlock) {
  fs::remove(save_dir());
  input("in.txt", "あ");
  run();
  EXPECT_THAT(said_, testing::HasSubstr("hiragana.docx"));
  EXPECT_EQ(log(), hiragana_block("あ"));
  EXPECT_TRUE(fs::exists(dir_.path() / "replace.txt"));
  EXPECT_EQ(read_file(dir_.path() / "replace2.txt"), "あ\r\n");
  EXPECT_TRUE(spoken_.empty());

  // The listing holds every reading but the empty ones, each line as CR LF.
  channels_.kana.make_converter = [] { return std::make_unique<LineEndInAReading>(); };
  run();
  EXPECT_EQ(read_file(dir_.path() / "replace2.txt"), "あ\r\nい\r\nう\r\n");
}

TEST_F(Job, TheSaveFoldersOwnHiraganaDocumentCanBeTheInput) {
  input("in.txt", "今日は");
  run();
  request_.input = (save_dir() / "hiragana.docx").string();
  record_converter_input();
  run();
  EXPECT_EQ(converter_saw_, "こんにちは\u3000");
  EXPECT_EQ(paragraphs("hiragana.docx"), std::vector<std::string>{"こんにちは\u3000"});
  EXPECT_EQ(spoken_.size(), 2u);
}

// A results folder holds the results of one text. A job that stops or fails
// before its first result leaves the earlier text's results whole; once its
// first result lands no result of the earlier text is left beside its own,
// whatever becomes of its later ones (here: no sound, a stop in the speech
// stage).
TEST_F(Job, ItsFirstResultTakesThePlaceOfEveryResultOfTheTextBefore) {
  const auto earlier = [&] {
    for (const std::string_view name : RESULT_FILES) write_file(save_dir() / name, "earlier");
  };
  earlier();
  write_file(save_dir() / "notes.txt", "mine");
  input("in.txt", "あ");
  std::stop_source stop_before;
  stop_before.request_stop();
  run(stop_before.get_token());
  for (const std::string_view name : RESULT_FILES)
    EXPECT_EQ(read_file(save_dir() / name), "earlier") << name;

  // Stopped once the reading has ended, when the documents made from the
  // segments are written beside their places but none has landed, on one
  // core and on two: the earlier text's results stay, with nothing beside.
  for (const unsigned cores : {1U, 2U}) {
    request_.cores = cores;
    std::stop_source read_through;
    channels_.progress = [&](std::string_view step) {
      if (step == HIRAGANA_DOCX) read_through.request_stop();
    };
    run(read_through.get_token());
    for (const std::string_view name : RESULT_FILES)
      EXPECT_EQ(read_file(save_dir() / name), "earlier") << name << " on " << cores;
    EXPECT_EQ(hidden_in_save_dir(), std::vector<std::string>{}) << cores;
  }
  channels_.progress = nullptr;

  std::stop_source closing;
  channels_.speech = [&](const std::string&, const VoiceChoice&, std::stop_token) {
    closing.request_stop();
  };
  run(closing.get_token());
  EXPECT_EQ(paragraphs("hiragana.docx"), std::vector<std::string>{"あ"});
  EXPECT_EQ(paragraphs("hangul.docx"), std::vector<std::string>{"아"});
  for (const std::string_view name : {STUDY_SHEET_DOCX, FURIGANA_DOCX, SENTENCES_TSV})
    EXPECT_NE(read_file(save_dir() / name), "earlier") << name;
  EXPECT_FALSE(fs::exists(save_dir() / "sound.mp3"));
  EXPECT_EQ(read_file(save_dir() / "notes.txt"), "mine");
  EXPECT_EQ(hidden_in_save_dir(), std::vector<std::string>{});

  // A job that makes none of the documents from the segments leaves none of
  // the earlier text's either.
  earlier();
  request_.study_sheet = false;
  run();
  for (const std::string_view name : {STUDY_SHEET_DOCX, FURIGANA_DOCX, SENTENCES_TSV})
    EXPECT_FALSE(fs::exists(save_dir() / name)) << name;
  EXPECT_EQ(paragraphs("hangul.docx"), std::vector<std::string>{"아"});
}

TEST_F(Job, StopRequestEndsTheJobAtTheNextStepBoundary) {
  std::stop_source closing;
  channels_.kana.make_converter = [&] {
    struct Closing final : test::UnpairedConverter {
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
  run(closing.get_token());
  EXPECT_EQ(said_, "conversion job stopped as the program closes\n");
  EXPECT_EQ(log(), "");
  EXPECT_FALSE(results_exist());
  EXPECT_TRUE(spoken_.empty());
  // The documents made from the segments, written beside their places once
  // the reading ended, are gone with the job.
  EXPECT_EQ(hidden_in_save_dir(), std::vector<std::string>{});
  for (const std::string_view name : {STUDY_SHEET_DOCX, FURIGANA_DOCX, SENTENCES_TSV})
    EXPECT_FALSE(fs::exists(save_dir() / name)) << name;
}

// Jobs started at once run one after another: none starts before the one
// before it has ended, each job's log output stays whole, and the results
// are those of a whole job. The first is held in its kana step while three
// more are started; a runner that let one of them in meanwhile is caught
// there, since a job's start asks for its request, and the three say that
// they wait, so the first goes on only once they have had their chance.
TEST_F(Job, OverlappingJobsRunOneAfterAnother) {
  const test::Gate gate;
  const test::OpenAtExit release(gate);
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;  // guarded by mutex, as the two below
  int waiting = 0;
  bool running = false;
  bool overlapped = false;
  channels_.progress = [&](std::string_view step) {
    if (step == "kana") gate.pass();
    if (step == "speech") {
      const std::lock_guard lock(mutex);
      running = false;
    }
    if (step == "waiting") {
      const std::lock_guard lock(mutex);
      ++waiting;
      changed.notify_all();
    }
  };
  const MakeJobRequest make_request = [&] {
    const std::lock_guard lock(mutex);
    ++started;
    overlapped = overlapped || running;
    running = true;
    changed.notify_all();
    return request_;
  };
  input("in.txt", "東京へ行った。");
  const std::string hiragana = "とうきょうへ\u3000いった。\u3000";
  const std::string hangul = kana2hangul(hiragana);
  {
    JobRunner runner(make_request, channels_);
    runner.replace2hangul();
    gate.wait_arrived(1);
    for (int i = 0; i < 3; ++i) runner.replace2hangul();
    {
      std::unique_lock lock(mutex);
      // Only a runner that neither holds them nor says so reaches the limit.
      EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(30),
                                   [&] { return waiting == 3 || started > 1; }));
      EXPECT_EQ(started, 1) << "a job started while the first was in its kana step";
    }
    gate.open();
    runner.wait_idle();
  }
  EXPECT_EQ(started, 4);
  EXPECT_FALSE(overlapped);
  std::string expected;
  for (int i = 0; i < 4; ++i) expected += hangul_block(hangul) + hiragana_block(hiragana);
  EXPECT_EQ(log(), expected);
  EXPECT_EQ(paragraphs("hangul.docx"), std::vector<std::string>{hangul});
  EXPECT_EQ(spoken_.size(), 4u);
}

// Destroying the runner with one job in its speech stage and two waiting
// stops the running one, whose request is cancelled, drops the waiting ones
// and returns once every thread has ended. The running job got past its
// documents, which are whole.
TEST_F(Job, RunnerStopsAndJoinsItsJobsWhenDestroyed) {
  input("in.txt", "私は学生です。");
  std::mutex mutex;
  std::condition_variable changed;
  bool asked = false;
  std::vector<bool> cancelled;
  channels_.speech = [&](const std::string&, const VoiceChoice&, std::stop_token stop) {
    std::unique_lock lock(mutex);
    asked = true;
    changed.notify_all();
    // A voice whose service never answers: only the stop ends the wait.
    std::condition_variable_any never;
    never.wait(lock, stop, [] { return false; });
    cancelled.push_back(stop.stop_requested());
  };
  {
    JobRunner runner([this] { return request_; }, channels_);
    for (int i = 0; i < 3; ++i) runner.replace2hangul();
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return asked; });
  }
  EXPECT_EQ(cancelled, std::vector<bool>{true});
  EXPECT_EQ(paragraphs("hangul.docx"),
            std::vector<std::string>{kana2hangul(paragraphs("hiragana.docx")[0])});
  EXPECT_EQ(said_, "");
}

// The readings of a text file's Aozora Bunko notation, where the author's
// reading differs from MeCab's own, one of them after line ends (which the
// reader sees as one character each), and a number with its counter.
constexpr std::string_view AOZORA_TEXT =
    "私《わたくし》は｜日本《にっぽん》へ行く。\r\n\r\n｜明日《あす》、3本の木";

// A Word document with the author's rubies: over a word, and in the third
// paragraph, so that its place counts the breaks before it.
fs::path ruby_document(const fs::path& path) {
  docx::RubyDocument document;
  document.begin_paragraph();
  document.add_ruby("私", "わたくし");
  document.add_text("は");
  document.begin_paragraph();
  document.add_text("あ");
  document.begin_paragraph();
  document.add_ruby("日本", "にっぽん");
  document.add_text("へ行く。");
  document.save(path);
  return path;
}

// The Hangul above each word of the study sheet, and its paragraphs.
std::vector<docx::RubyParagraph> study_sheet(const fs::path& path) {
  return docx::Document::read(path).ruby_paragraphs();
}

using test::ruby_readings;

std::vector<std::string> texts(const std::vector<docx::RubyParagraph>& paragraphs) {
  std::vector<std::string> out;
  for (const docx::RubyParagraph& paragraph : paragraphs) out.push_back(paragraph.text);
  return out;
}

// With MeCab the author's readings win, in a text file and in a Word
// document, and every result follows: the notation's marks are in none of
// them.
TEST_F(Job, MecabReadsWithTheAuthorsReadings) {
  request_.reader = KanaReaderChoice::mecab;
  struct Case {
    std::string name;
    std::string hiragana;
    std::vector<std::string> sheet;
  };
  const std::vector<Case> cases = {
      {"in.txt",
       "わたくしは\u3000にっぽんへ\u3000いく。\u3000\u3000\u3000あす、さんぼんのき",
       {"私は日本へ行く。", "", "明日、3本の木"}},
      {"in.docx",
       "わたくしは\u3000\u3000あ\u3000にっぽんへ\u3000いく。\u3000",
       {"私は", "あ", "日本へ行く。"}},
  };
  for (const Case& c : cases) {
    inserts_.clear();
    spoken_.clear();
    if (c.name == "in.txt") {
      input(c.name, AOZORA_TEXT);
    } else {
      request_.input = ruby_document(dir_.path() / c.name).string();
    }
    run();
    const std::string hangul = kana2hangul(c.hiragana);
    EXPECT_EQ(log(), hangul_block(hangul) + hiragana_block(c.hiragana)) << c.name;
    EXPECT_EQ(paragraphs("hiragana.docx"), std::vector<std::string>{c.hiragana});
    EXPECT_EQ(paragraphs("hangul.docx"), std::vector<std::string>{hangul});
    EXPECT_EQ(spoken_, std::vector<std::string>{hangul});
    const std::vector<docx::RubyParagraph> sheet = study_sheet(save_dir() / "hangul_ruby.docx");
    EXPECT_EQ(texts(sheet), c.sheet);
    EXPECT_THAT(ruby_readings(sheet), testing::IsSupersetOf({"와타쿠시와", "닛폰ꜜ에"}));
    EXPECT_EQ(said_, "");
  }
}

// Runs `program` with `args`, without a shell; whether it exited with 0.
bool run_program(const char* program, std::vector<std::string> args) {
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(program, argv.data());
    ::_exit(127);
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Rubies as Word writes them: in links, fields and content controls, empty
// ones (which MeCab reads as it would), one inside another's base (the outer
// one wins), one over deleted text and one over nothing (both left out).
TEST_F(Job, MecabTakesEveryRubyAWordDocumentShows) {
  const fs::path path = dir_.path() / "rubies.docx";
  ASSERT_TRUE(run_program("/usr/bin/python3", {TAVIMO_DOCX_FIXTURES, "rubies", path.string()}));
  request_.reader = KanaReaderChoice::mecab;
  request_.input = path.string();
  run();
  const std::vector<std::string> hiragana = paragraphs("hiragana.docx");
  ASSERT_EQ(hiragana.size(), 1u);
  for (const char* read : {"かんじです", "ひがしきょう", "とうきょう", "おおさか", "きょうと",
                           "にほんご", "そと", "ぜんご"})
    EXPECT_THAT(hiragana[0], testing::HasSubstr(read));
  for (const char* left_out : {"うち", "け", "よみ", "ひょう"})
    EXPECT_THAT(hiragana[0], testing::Not(testing::HasSubstr(left_out)));
  EXPECT_EQ(said_, "");
}

// KAKASI takes no author's readings: its job reads the notation as text, as
// it always did, and leaves a document's rubies aside.
TEST_F(Job, KakasiReadsTheNotationAsText) {
  record_converter_input();
  input("in.txt", AOZORA_TEXT);
  run();
  EXPECT_EQ(converter_saw_,
            "私《わたくし》は｜日本《にっぽん》へ行く。\u3000\u3000｜明日《あす》、3本の木");
  EXPECT_EQ(texts(study_sheet(save_dir() / "hangul_ruby.docx")),
            (std::vector<std::string>{"私《わたくし》は｜日本《にっぽん》へ行く。", "",
                                      "｜明日《あす》、3本の木"}));

  channels_.kana.make_converter = {};
  request_.input = ruby_document(dir_.path() / "in.docx").string();
  run();
  EXPECT_EQ(paragraphs("hiragana.docx"),
            std::vector<std::string>{"わたしは\u3000\u3000あ\u3000にっぽんへ\u3000いく。\u3000"});
}

// Without MeCab's dictionary a MeCab job shows its error block, tells the
// diagnostics why, and writes nothing: the results of an earlier job stay
// as they were. KAKASI never reads in its place.
TEST_F(Job, MissingDictionaryShowsItsErrorBlockAndWritesNothing) {
  request_.reader = KanaReaderChoice::mecab;
  channels_.kana.dictionary = dir_.path() / "no-dictionary";
  record_converter_input();
  write_file(save_dir() / "hiragana.docx", "earlier");
  input("in.txt", "私は学生です。");
  const JobOutcome outcome = run_conversion_job(request_, channels_);
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.reason, "no MeCab dictionary in " + (dir_.path() / "no-dictionary").string() +
                                " (Debian's package open-jtalk-mecab-naist-jdic installs it)");
  EXPECT_EQ(log(), NO_DICTIONARY_BLOCK);

  inserts_.clear();
  run();
  EXPECT_EQ(log(), NO_DICTIONARY_BLOCK);
  EXPECT_EQ(said_, "conversion job ended: " + outcome.reason + "\n");
  EXPECT_EQ(converter_saw_, "");
  EXPECT_FALSE(working_files_exist());
  EXPECT_EQ(read_file(save_dir() / "hiragana.docx"), "earlier");
  EXPECT_FALSE(fs::exists(save_dir() / "hangul.docx"));
  EXPECT_FALSE(fs::exists(save_dir() / "hangul_ruby.docx"));
  EXPECT_TRUE(spoken_.empty());
}

// A copy of MeCab's dictionary whose table of words is overwritten with
// 0xFF bytes: it loads (its size and header are right), and the first word
// looked up sends MeCab far outside its mapped files.
fs::path damaged_dictionary(const fs::path& folder) {
  // The links of the build's folder are followed: the copy holds the files.
  fs::copy(TAVIMO_MECAB_DICTIONARY, folder, fs::copy_options::recursive);
  std::string bytes = read_file(folder / "sys.dic");
  // The header: ten 4-byte fields (the double array's size is the seventh,
  // the word table's the eighth) and the name of the character set.
  const auto field = [&](std::size_t index) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
      value |= std::uint32_t{static_cast<unsigned char>(bytes[4 * index + i])} << (8 * i);
    return std::size_t{value};
  };
  constexpr std::size_t HEADER = 40 + 32;
  const std::size_t words = HEADER + field(6);
  std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(words), field(7), '\xFF');
  // A new file: never written through a link to the system's.
  fs::remove(folder / "sys.dic");
  write_file(folder / "sys.dic", bytes);
  return folder;
}

// A dictionary that crashes MeCab crashes a kana worker, never the program:
// the job shows the reader's error block, says how the reader ended, and
// leaves the earlier results as they were.
TEST_F(Job, ADamagedDictionaryFailsTheJobAndNotTheProgram) {
  request_.reader = KanaReaderChoice::mecab;
  channels_.kana.dictionary = damaged_dictionary(dir_.path() / "damaged");
  write_file(save_dir() / "hiragana.docx", "earlier");
  input("in.txt", "私は東京へ行きました。");
  for (const unsigned cores : {1U, 2U}) {
    SCOPED_TRACE(cores);
    request_.cores = cores;
    inserts_.clear();
    const JobOutcome outcome = run_conversion_job(request_, channels_);
    EXPECT_FALSE(outcome.ok);
    // Killed by SIGSEGV; where a sanitizer catches the fault first, by
    // SIGABRT or with its own status.
    EXPECT_THAT(outcome.reason, testing::HasSubstr("a kana worker ended ("));
    EXPECT_EQ(log(), NO_DICTIONARY_BLOCK);
    EXPECT_EQ(read_file(save_dir() / "hiragana.docx"), "earlier");
    EXPECT_FALSE(fs::exists(save_dir() / "hangul.docx"));
    EXPECT_TRUE(spoken_.empty());
  }
  EXPECT_TRUE(no_child_left());
}

// MeCab jobs at once, each reading in two kana workers of its own: each
// gets the documents of a job alone.
TEST_F(Job, MecabJobsRunAtOnce) {
  request_.reader = KanaReaderChoice::mecab;
  std::string text;
  while (text.size() < 300 * 1024)
    text += "私《わたくし》は東京へ行って、日本語を勉強します。\n3本のペンとABC。\n";
  input("in.txt", text);
  run();
  const std::string alone = main_part(save_dir() / "hiragana.docx");
  std::vector<std::string> documents(3);
  {
    std::vector<std::jthread> jobs;
    for (std::size_t i = 0; i < documents.size(); ++i) {
      jobs.emplace_back([&, i] {
        JobRequest request = request_;
        request.working_dir = request.results_dir = dir_.path() / std::to_string(i);
        fs::create_directory(request.working_dir);
        if (run_conversion_job(request, channels_).ok)
          documents[i] = main_part(request.results_dir / "hiragana.docx");
      });
    }
  }
  EXPECT_EQ(documents, std::vector<std::string>(3, alone));
  EXPECT_EQ(said_, "");
}

// A reader that knows the pitch accent: both sheets and sentences.tsv mark
// where the pitch falls. KAKASI knows none: they show its readings unmarked.
TEST_F(Job, TheAccentIsShownWhereTheReaderKnowsIt) {
  input("in.txt", "箸を使う。\r\n本はちょっと。");
  channels_.kana.make_converter = [] {
    return std::make_unique<test::WordListConverter>(
        std::vector<KanaSegment>{{"箸を", "はしを", true, " はꜜしを"},
                                 {"使う", "つかう", true, " つかう"},
                                 {"本は", "ほんは", true, " ほꜜんは"},
                                 {"ちょっと", "ちょっと", true, " ちょꜜっと"}});
  };
  run();
  EXPECT_EQ(read_file(save_dir() / "sentences.tsv"),
            "箸を使う。\tはꜜしを つかう。\t하ꜜ시오 츠카우。\r\n"
            "本はちょっと。\tほꜜんは ちょꜜっと。\t혼ꜜ와 촛ꜜ토。\r\n");
  EXPECT_EQ(ruby_readings(study_sheet(save_dir() / "furigana.docx")),
            (std::vector<std::string>{"はꜜしを", "つかう", "ほꜜんは", "ちょꜜっと"}));
  EXPECT_EQ(ruby_readings(study_sheet(save_dir() / "hangul_ruby.docx")),
            (std::vector<std::string>{"하ꜜ시오", "츠카우", "혼ꜜ와", "촛ꜜ토"}));
  EXPECT_EQ(
      paragraphs("hiragana.docx"),
      std::vector<std::string>{"はしを\u3000つかう。\u3000\u3000ほんは\u3000ちょっと。\u3000"});

  channels_.kana.make_converter = {};
  run();
  EXPECT_EQ(read_file(save_dir() / "sentences.tsv"),
            "箸を使う。\tはしをつかう。\t하시오츠카우。\r\n"
            "本はちょっと。\tほんはちょっと。\t혼하촛토。\r\n");
  EXPECT_EQ(ruby_readings(study_sheet(save_dir() / "furigana.docx")),
            (std::vector<std::string>{"はし", "を", "つかう", "ほん", "はちょっと"}));
  EXPECT_EQ(said_, "");
}

}  // namespace
}  // namespace tavimo
