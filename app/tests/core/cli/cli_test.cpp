/*
 * Tests the parts of the converter that can run without starting the program: parsing of
 * arguments, the one-line messages of a worker, and convert_file. The first two are plain calls
 * with their results compared. The last runs two conversions on threads and uses a converter that
 * waits for both, so that they overlap for certain.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/core/cli/convert_cli.hpp"
#include "app/tests/support/files.hpp"
#include "app/tests/support/gate.hpp"
#include "app/tests/support/temp_dir.hpp"
#include "wendrel/tests/support/https_server.hpp"

namespace tavimo::cli {
namespace {

namespace fs = std::filesystem;
using Kind = Command::Kind;

TEST(CommandLine, OptionsInBothFormsAndTheirDefaults) {
  // The second argument is the number of jobs used when --jobs is not given, here 3.
  const Command plain = parse_command_line({"a.txt"}, 3);
  ASSERT_EQ(plain.kind, Kind::convert);
  EXPECT_EQ(plain.options.out, "tavimo-out");
  EXPECT_EQ(plain.options.voice, Voice::none);
  EXPECT_EQ(plain.options.jobs, 3u);
  EXPECT_FALSE(plain.options.quiet);

  // After "--" even a name that starts with dashes is a file.
  const Command full = parse_command_line(
      {"--out", "o", "--voice=papago", "--jobs", "2", "--quiet", "a.txt", "--", "--b.docx"}, 3);
  ASSERT_EQ(full.kind, Kind::convert) << full.error;
  EXPECT_EQ(full.options.out, "o");
  EXPECT_EQ(full.options.voice, Voice::papago);
  EXPECT_EQ(full.options.jobs, 2u);
  EXPECT_TRUE(full.options.quiet);
  EXPECT_EQ(full.options.files, (std::vector<std::string>{"a.txt", "--b.docx"}));
  EXPECT_EQ(parse_command_line({"--voice", "google", "x"}, 1).options.voice, Voice::google);
  EXPECT_EQ(plain.options.reader, Reader::kakasi);
  EXPECT_EQ(parse_command_line({"--reader=mecab", "x"}, 1).options.reader, Reader::mecab);
  // --help counts even after a file name, so nothing is converted.
  EXPECT_EQ(parse_command_line({"x", "--help"}, 1).kind, Kind::help);
  EXPECT_EQ(parse_command_line({"--version"}, 1).kind, Kind::version);
}

TEST(CommandLine, UsageErrors) {
  // "2x" shows that a number must be the whole value, and --jobsx that a longer word is not taken
  // for --jobs.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--quiet"},
      {"--jobs", "0", "a"},
      {"--jobs", "2x", "a"},
      {"--jobs=", "a"},
      {"--voice", "loud", "a"},
      {"--reader", "unidic", "a"},
      {"--out"},
      {"--out=", "a"},
      {"--jobsx", "a"},
      {"-q", "a"},
  };
  for (const auto& arguments : cases) {
    const Command command = parse_command_line(arguments, 2);
    EXPECT_EQ(command.kind, Kind::usage_error) << testing::PrintToString(arguments);
    EXPECT_FALSE(command.error.empty());
  }
}

TEST(CommandLine, TwoFilesOfOneNameAreRefusedByBothNames) {
  const Command command = parse_command_line({"x/a.txt", "b.txt", "y/a.txt"}, 2);
  ASSERT_EQ(command.kind, Kind::usage_error);
  EXPECT_NE(command.error.find("x/a.txt"), std::string::npos);
  EXPECT_NE(command.error.find("y/a.txt"), std::string::npos);
  // The result folder keeps the extension, so a.txt and a.docx do not collide.
  EXPECT_FALSE(same_name_error({"a.txt", "a.docx"}));
  // The input's directories are dropped, which is why x/a.txt and y/a.txt above would share one
  // folder.
  EXPECT_EQ(result_folder("out", "some/where/a.docx"), fs::path("out/a.docx"));
}

TEST(WorkerMessages, RoundTripOnOneLine) {
  for (const WorkerMessage& message : {WorkerMessage{WorkerMessage::Kind::step, "kana"},
                                       WorkerMessage{WorkerMessage::Kind::ok, "out/a b.txt"},
                                       WorkerMessage{WorkerMessage::Kind::failed, "two\nlines"}}) {
    const std::string line = encode(message);
    // The first line end is also the last character, so a message cannot spread over two lines.
    ASSERT_EQ(line.find('\n'), line.size() - 1);
    const auto back = decode(std::string_view(line).substr(0, line.size() - 1));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, message.kind);
    // The text "two\nlines" does not come back as it was: its line end is gone. Hence the kind
    // alone is compared for equality.
    EXPECT_EQ(back->text.find('\n'), std::string::npos);
  }
  EXPECT_FALSE(decode("garbage"));
}

// Holds every job in its kana step until both are there.
class MeetingConverter final : public KanaConverter {
 public:
  MeetingConverter(std::mutex& mutex, int& arrived, test::Gate& both)
      : mutex_(mutex), arrived_(arrived), both_(both) {}
  std::vector<std::string> readings(std::string_view text) override {
    {
      std::lock_guard lock(mutex_);
      if (++arrived_ == 2) both_.open();
    }
    // Waits after the lock is released; holding it would keep the second job from counting itself,
    // and both would wait forever.
    both_.wait();
    return {std::string(text)};
  }

 private:
  std::mutex& mutex_;
  int& arrived_;
  test::Gate& both_;
};

TEST(ConvertFile, TwoJobsAtOnceWorkInFoldersOfTheirOwn) {
  test::TempDir dir;
  const fs::path temp = dir.path() / "tmp";
  fs::create_directory(temp);
  wendrel::testing::ScopedEnv tmpdir("TMPDIR", temp.string());
  std::mutex mutex;
  int arrived = 0;
  test::Gate both;
  // Each job gets a converter of its own, but all of them share the count and the gate.
  const auto make = [&] { return std::make_unique<MeetingConverter>(mutex, arrived, both); };

  std::set<fs::path> working;
  std::mutex working_mutex;
  const auto convert = [&](const std::string& name, const std::string& text) {
    test::write_file(dir.path() / name, text);
    return convert_file((dir.path() / name).string(), dir.path() / "out" / name, Voice::none,
                        [&](std::string_view step) {
                          // Looks just once in each job, at a step after the kana. The set joins
                          // what both jobs saw, so two entries mean two separate folders.
                          if (step != "hiragana.docx") return;
                          std::lock_guard lock(working_mutex);
                          for (const auto& entry : fs::directory_iterator(temp))
                            working.insert(entry.path());
                        },
                        make);
  };
  JobOutcome first;
  JobOutcome second;
  {
    // The threads are joined at the end of this block, so both outcomes are complete when they are
    // read.
    std::jthread one([&] { first = convert("one.txt", "いち"); });
    std::jthread two([&] { second = convert("two.txt", "に"); });
  }
  EXPECT_TRUE(first.ok) << first.reason;
  EXPECT_TRUE(second.ok) << second.reason;
  EXPECT_EQ(working.size(), 2u);
  EXPECT_TRUE(fs::is_empty(temp));
  EXPECT_TRUE(fs::exists(dir.path() / "out/one.txt/hangul.docx"));
  EXPECT_TRUE(fs::exists(dir.path() / "out/two.txt/hangul.docx"));
}

}  // namespace
}  // namespace tavimo::cli
