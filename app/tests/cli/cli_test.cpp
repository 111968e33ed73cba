/*
 * Tests the command-line converter from its arguments to the documents it writes. Most tests send
 * a table of cases through one function: parsing, the check of result folders against inputs, the
 * one-line messages and argument lists passed between the program and its workers, the printing of
 * names, and the sharing of cores. The last two run `convert_file` in this process on a temporary
 * folder, with a converter that echoes its text, and check the outcome, the reported steps and the
 * files left behind.
 */
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/batch.hpp"
#include "app/cli/command_line.hpp"
#include "app/cli/convert_file.hpp"
#include "app/cli/terminal.hpp"
#include "app/cli/worker.hpp"
#include "app/core/docx/document.hpp"
#include "app/tests/support/files.hpp"
#include "app/tests/support/kana_segments.hpp"
#include "app/tests/support/temp_dir.hpp"

namespace tavimo::cli {
namespace {

namespace fs = std::filesystem;
using Kind = Command::Kind;

TEST(CommandLine, OptionsInBothFormsAndTheirDefaults) {
  // The second argument is the number of jobs used when --jobs is absent: 3 here, while the full
  // command below passes 3 as well and gets the 2 it asks for.
  const Command plain = parse_command_line({"a.txt"}, 3);
  ASSERT_EQ(plain.kind, Kind::convert);
  EXPECT_EQ(plain.options.out, "tavimo-out");
  EXPECT_EQ(plain.options.voice, nullptr);
  EXPECT_EQ(plain.options.reader, KanaReaderChoice::kakasi);
  EXPECT_EQ(plain.options.jobs, 3u);
  EXPECT_FALSE(plain.options.quiet);
  EXPECT_FALSE(plain.options.readings);

  // Mixes "--out o" with "--voice=papago" on purpose, since both forms must work side by side. The
  // lone "--" ends the options, so "--b.docx" after it is a file.
  const Command full =
      parse_command_line({"--out", "o", "--voice=papago", "--reader=mecab", "--readings",
                          "my names.tsv", "--jobs", "2", "--quiet", "a.txt", "--", "--b.docx"},
                         3);
  ASSERT_EQ(full.kind, Kind::convert) << full.error;
  EXPECT_EQ(full.options.out, "o");
  // Compares addresses: a voice is identified by its row in the voice table, and null stands for
  // no voice.
  EXPECT_EQ(full.options.voice, voice_row("papago"));
  EXPECT_EQ(full.options.reader, KanaReaderChoice::mecab);
  EXPECT_EQ(full.options.readings, fs::path("my names.tsv"));
  EXPECT_EQ(parse_command_line({"--readings=r.tsv", "x"}, 1).options.readings, fs::path("r.tsv"));
  EXPECT_EQ(full.options.jobs, 2u);
  EXPECT_TRUE(full.options.quiet);
  EXPECT_EQ(full.options.files, (std::vector<std::string>{"a.txt", "--b.docx"}));
  EXPECT_EQ(parse_command_line({"--voice", "google", "x"}, 1).options.voice, voice_row("google"));
  EXPECT_EQ(parse_command_line({"--voice", "offline", "x"}, 1).options.voice, voice_row("offline"));
  EXPECT_EQ(parse_command_line({"--voice", "none", "x"}, 1).options.voice, nullptr);
  EXPECT_EQ(parse_command_line({"--reader", "kakasi", "x"}, 1).options.reader,
            KanaReaderChoice::kakasi);
  // Help is chosen even after a file name, and the version below needs no file at all.
  EXPECT_EQ(parse_command_line({"x", "--help"}, 1).kind, Kind::help);
  EXPECT_EQ(parse_command_line({"--version"}, 1).kind, Kind::version);
}

TEST(CommandLine, UsageErrors) {
  // The rows cover a command without files, job counts that are zero, half numeric or empty,
  // unknown voices and readers, values missing at the end of the line or after "=", and options
  // that do not exist. "MeCab" fails because names are matched with their case, and "--jobsx"
  // because a known beginning is not enough.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--quiet"},
      {"--jobs", "0", "a"},
      {"--jobs", "2x", "a"},
      {"--jobs=", "a"},
      {"--voice", "loud", "a"},
      {"--voice=", "a"},  // the voice without a name on the command line is no voice there
      {"--reader", "juman", "a"},
      {"--reader=MeCab", "a"},
      {"--reader=", "a"},
      {"a", "--reader"},
      {"--out"},
      {"--out=", "a"},
      {"a", "--readings"},
      {"--readings=", "a"},
      {"--jobsx", "a"},
      {"-q", "a"},
  };
  for (const auto& arguments : cases) {
    const Command command = parse_command_line(arguments, 2);
    EXPECT_EQ(command.kind, Kind::usage_error) << testing::PrintToString(arguments);
    EXPECT_FALSE(command.error.empty());
  }
  EXPECT_EQ(parse_command_line({"--voice", "loud", "a"}, 2).error,
            "--voice takes papago, google, offline or none");
}

TEST(CommandLine, TwoFilesOfOneNameAreRefusedByBothNames) {
  // A result folder takes the input's file name without its directory, so both a.txt files would
  // write to the same folder. The b.txt between them shows that the two need not be neighbours.
  const Command command = parse_command_line({"x/a.txt", "b.txt", "y/a.txt"}, 2);
  ASSERT_EQ(command.kind, Kind::usage_error);
  EXPECT_NE(command.error.find("x/a.txt"), std::string::npos);
  EXPECT_NE(command.error.find("y/a.txt"), std::string::npos);
  // Shown as every other line shows a name: a newline cannot forge a line.
  EXPECT_EQ(same_name_error({"a\nok b.txt", "x/a\nok b.txt"}),
            "two files have the same name, \"a\\nok b.txt\" and \"x/a\\nok b.txt\"");
  // The extension counts as part of the name: these two get folders of their own, a.txt and
  // a.docx.
  EXPECT_FALSE(same_name_error({"a.txt", "a.docx"}));
  EXPECT_EQ(result_folder("out", "some/where/a.docx"), fs::path("out/a.docx"));
}

// A result folder that is an input, or holds one, however it is reached,
// is refused; result folders beside the inputs are not.
TEST(OutCollisions, AResultFolderThatIsOrHoldsAnInputIsRefused) {
  const test::TempDir dir;
  // In "res/a.txt/b.txt" the middle part is a folder named like a file. It is just where the input
  // a.txt would get its results when the output folder is "res".
  for (const char* file : {"inner/y.txt", "a.txt", "res/a.txt/b.txt", "b/c.txt"}) {
    fs::create_directories((dir.path() / file).parent_path());
    test::write_file(dir.path() / file, "かな");
  }
  fs::create_directory_symlink(dir.path() / "inner", dir.path() / "link");
  const std::string at = dir.path().string() + "/";
  struct Case {
    const char* what;
    std::string out;
    std::vector<std::string> files;
    std::string error;  // empty: none
  };
  // With the output folder "inner", the input inner/y.txt gets the result folder inner/y.txt,
  // which is the input itself. The link and "b/.." reach the same kind of clash by other
  // spellings, so comparing the paths as typed would miss them. In the last row "re" is a prefix
  // of "res" by characters but not a parent folder, and no file "re" exists, yet the check must
  // pass.
  const Case cases[] = {
      {"its own result folder",
       at + "inner",
       {at + "inner/y.txt"},
       "the result folder of " + at + "inner/y.txt would replace " + at + "inner/y.txt"},
      {"through a link", at + "link", {at + "inner/y.txt"}, "would replace"},
      {"through ..", at + "b/..", {at + "a.txt"}, "would replace"},
      {"a folder holding another input",
       at + "res",
       {at + "a.txt", at + "res/a.txt/b.txt"},
       "the result folder of " + at + "a.txt holds " + at + "res/a.txt/b.txt"},
      {"beside the inputs", at + "o", {at + "a.txt", at + "b/c.txt", at + "inner/y.txt"}, ""},
      {"a name that only begins alike", at + "res", {at + "re", at + "res/a.txt/b.txt"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Options options;
    options.out = c.out;
    options.files = c.files;
    const std::optional<std::string> error = out_collision_error(options);
    if (c.error.empty()) {
      // The message is streamed only when the expectation fails, which means that `error` holds a
      // value, so the dereference never meets an empty optional.
      EXPECT_FALSE(error) << *error;
    } else {
      ASSERT_TRUE(error);
      EXPECT_THAT(*error, testing::HasSubstr(c.error));
    }
  }
}

TEST(WorkerMessages, RoundTripOnOneLine) {
  using Message = WorkerMessage::Kind;
  struct Case {
    Message kind;
    std::string_view text;
    std::string_view back;  // the text as it comes back
  };
  // A carriage return and a newline turn into one space each, so "\r\n" comes back as two spaces.
  // The text is therefore not always returned unchanged, but it cannot split a message.
  const Case cases[] = {
      {Message::step, "kana", "kana"},
      {Message::ok, "out/a b.txt", "out/a b.txt"},
      {Message::failed, "two\nlines\r\nand a third", "two lines  and a third"},
      {Message::step, "", ""},
  };
  for (const Case& c : cases) {
    const std::string line = encode({c.kind, std::string(c.text)});
    // The first newline must be the last character, so a reader that splits at newlines gets one
    // whole message.
    ASSERT_EQ(line.find('\n'), line.size() - 1) << line;
    // `decode` takes the line without its newline.
    const auto back = decode(std::string_view(line).substr(0, line.size() - 1));
    ASSERT_TRUE(back) << line;
    EXPECT_EQ(back->kind, c.kind);
    EXPECT_EQ(back->text, c.back);
  }
  EXPECT_FALSE(decode("garbage"));
  // A kind without anything after it is no message, while the encoded empty text in the table
  // above still decodes.
  EXPECT_FALSE(decode("ok"));
}

// Names stay as they are unless they could break a line, hide what follows
// or be taken for a quoted one; then they are quoted and escaped so that
// every byte can be told back.
TEST(PrintedNames, PlainNamesStayAndOthersAreQuotedAndEscaped) {
  struct Case {
    std::string_view name;
    std::string_view shown;
  };
  // Quotes and backslashes inside a name do not cause quoting by themselves, but a leading quote
  // does. Once a name is quoted they are escaped too, as in the row with a newline before "y\z".
  // Bytes that are not valid UTF-8, including a character cut short, are shown one by one in
  // hexadecimal, and the direction override U+202E by its code point.
  const Case cases[] = {
      {"lesson 1.txt", "lesson 1.txt"},
      {"日本語 ノート.docx", "日本語 ノート.docx"},
      {"back\\slash \"quoted\".txt", "back\\slash \"quoted\".txt"},
      {"a\nok evil.txt", "\"a\\nok evil.txt\""},
      {"cr\r\ttab", "\"cr\\r\\ttab\""},
      {"esc\x1b[2Jbell\x07", "\"esc\\x1B[2Jbell\\x07\""},
      {"del\x7f", "\"del\\x7F\""},
      {"not utf-8 \xff\xe3\x81", "\"not utf-8 \\xFF\\xE3\\x81\""},
      {"next line \u0085 separator \u2028 paragraph \u2029",
       "\"next line \\u0085 separator "
       "\\u2028 paragraph \\u2029\""},
      {"gnp.\u202Etxt", "\"gnp.\\u202Etxt\""},
      {"x\n\"y\\z", "\"x\\n\\\"y\\\\z\""},
      {"\"looks quoted\"", "\"\\\"looks quoted\\\"\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown_name(c.name), c.shown) << c.name;
    EXPECT_EQ(shown_name(c.name).find_first_of("\n\r"), std::string::npos);
  }
  // `one_line` is for whole messages: it escapes the same kind of characters but adds no quotes,
  // and leaves quotes and backslashes as they are.
  EXPECT_EQ(one_line("cannot open a\x1b.txt\u2028: gone"), "cannot open a\\x1B.txt\\u2028: gone");
  EXPECT_EQ(one_line("plain \"reason\" \\ kept"), "plain \"reason\" \\ kept");
}

TEST(WorkerArguments, CarryTheFileJobOverAndRefuseAnythingElse) {
  // The paths contain spaces, and no field is left at a value that could hide its loss on the way.
  FileJob job;
  job.file = "some where/a b.txt";
  job.working_dir = "/tmp/tavimo-convert-x";
  job.results_dir = "out/a b.txt";
  job.reader = KanaReaderChoice::mecab;
  job.readings = "/home/u/my readings.tsv";
  job.cores = 3;
  // The cast gives the list a single element type; a bare `nullptr` beside the `Voice` pointers
  // would not let it be deduced.
  for (const Voice* voice : {static_cast<const Voice*>(nullptr), voice_row("papago"),
                             voice_row("google"), voice_row("offline")}) {
    job.voice = voice;
    const std::optional<FileJob> back = worker_job(worker_arguments(job));
    ASSERT_TRUE(back) << voice_name(voice);
    EXPECT_EQ(back->file, job.file);
    EXPECT_EQ(back->working_dir, job.working_dir);
    EXPECT_EQ(back->results_dir, job.results_dir);
    EXPECT_EQ(back->voice, job.voice);
    EXPECT_EQ(back->reader, job.reader);
    EXPECT_EQ(back->readings, job.readings);
    EXPECT_EQ(back->cores, job.cores);
  }

  // The first and last rows are made of acceptable words but have six and seven arguments where
  // the others have eight, so even an empty argument must keep its place. The rows between spoil
  // one word each: the voice, the reader, the cores (zero, then "2x") and the leading "--worker".
  const std::vector<std::vector<std::string>> refused = {
      {"--worker", "papago", "kakasi", "3", "w", "r"},
      {"--worker", "loud", "kakasi", "3", "w", "r", "", "f"},
      {"--worker", "none", "juman", "3", "w", "r", "", "f"},
      {"--worker", "none", "mecab", "0", "w", "r", "", "f"},
      {"--worker", "none", "kakasi", "2x", "w", "r", "", "f"},
      {"--jobs", "none", "kakasi", "2", "w", "r", "", "f"},
      {"--worker", "none", "kakasi", "2", "w", "r", "f"},
  };
  for (const auto& arguments : refused)
    EXPECT_FALSE(worker_job(arguments)) << testing::PrintToString(arguments);
}

// The machine's cores go to the files that run at once, shared evenly: a
// file converted alone gets them all, the last files of a batch what the
// others leave.
TEST(JobCores, ShareTheCoresBetweenTheFilesThatRunAtOnce) {
  struct Case {
    unsigned cores, jobs;
    std::size_t unfinished;
    unsigned each;
  };
  // The numbers fit cores divided by the smaller of jobs and unfinished files, rounded down but at
  // least 1. With 8 cores, 8 jobs and 3 files left that is 8 / 3 = 2; with 2 cores and 4 jobs it
  // would be 0, so 1.
  const Case cases[] = {
      {2, 2, 8, 1},  {2, 2, 1, 2}, {2, 1, 8, 2}, {8, 2, 8, 4},
      {8, 3, 10, 2}, {8, 8, 3, 2}, {1, 4, 4, 1}, {2, 4, 8, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(job_cores(c.cores, c.jobs, c.unfinished), c.each)
        << c.cores << " cores, " << c.jobs << " jobs, " << c.unfinished << " files left";
  }
}

// Reads each text as its own reading, in one segment.
class EchoConverter final : public test::UnpairedConverter {
 public:
  // The kana that go in come out unchanged, so the expected documents follow from the input text
  // alone.
  std::vector<std::string> readings(std::string_view text) override { return {std::string(text)}; }
};

// One file, in this process: the documents go to the results folder, the
// working folder is left as it was found, and what the job says goes to the
// diagnostics.
// in.txt, with its working and results folders, read by EchoConverter.
struct OneFile {
  OneFile() {
    for (const char* folder : {"work", "out"}) fs::create_directory(dir.path() / folder);
    test::write_file(dir.path() / "in.txt", "いち");
    job.file = (dir.path() / "in.txt").string();
    job.working_dir = dir.path() / "work";
    job.results_dir = dir.path() / "out";
    kana.make_converter = [] { return std::make_unique<EchoConverter>(); };
    kana.kana_program = TAVIMO_KANA_PROGRAM;
  }

  // The tests unpack this struct with `auto& [dir, job, kana]`, which binds by position, so the
  // order of the members must stay in step with those names.
  test::TempDir dir;
  FileJob job;
  KanaReaderSetup kana;
};

TEST(ConvertFile, WritesTheDocumentsIntoTheResultsFolderAndWorksInItsOwn) {
  OneFile one;
  // Bound by reference, so changes to `job` or `kana` change `one` itself.
  auto& [dir, job, kana] = one;
  std::vector<std::string> steps;
  std::vector<std::string> said;
  const JobOutcome outcome = convert_file(
      job, [&](std::string_view step) { steps.emplace_back(step); },
      [&](std::string_view line) { said.emplace_back(line); }, kana);
  ASSERT_TRUE(outcome.ok) << outcome.reason;
  EXPECT_EQ(steps, (std::vector<std::string>{"reading", "kana", "hiragana.docx", "hangul.docx"}));
  EXPECT_TRUE(fs::is_empty(dir.path() / "work"));
  // The input いち passes the converter unchanged and becomes 이치, so this one paragraph checks the
  // way from kana to Hangul.
  EXPECT_EQ(docx::Document::open(dir.path() / "out" / "hangul.docx").paragraphs(),
            std::vector<std::string>{"이치"});
  for (const char* name : {"hangul_ruby.docx", "furigana.docx", "sentences.tsv"})
    EXPECT_TRUE(fs::exists(dir.path() / "out" / name)) << name;
  // The job is given no voice, so no sound may appear.
  EXPECT_FALSE(fs::exists(dir.path() / "out" / "sound.mp3"));
  // The stand-in converter pairs no reading with its characters.
  EXPECT_THAT(said, testing::ElementsAre(testing::StartsWith("study sheet: ")));

  // The byte 0xFF occurs nowhere in valid UTF-8. The calls below also pass empty callbacks, which
  // `convert_file` must accept.
  test::write_file(dir.path() / "in.txt", "\xFF");
  EXPECT_EQ(convert_file(job, {}, {}, kana).reason, "the text is not UTF-8");
  std::stop_source stop;
  // Stopped before the call, while in.txt still holds the invalid byte. The reason is
  // "interrupted" all the same, so the stop takes precedence over the complaint about the text.
  stop.request_stop();
  EXPECT_EQ(convert_file(job, {}, {}, kana, {}, stop.get_token()).reason, "interrupted");
}

// A file to be read with MeCab, whose dictionary is missing, fails with the
// reason, which its failure line shows, and leaves its results folder empty;
// KAKASI never reads it instead.
TEST(ConvertFile, AMissingDictionaryFailsTheFileWithItsReason) {
  OneFile one;
  auto& [dir, job, kana] = one;
  job.reader = KanaReaderChoice::mecab;
  // This folder is never created. The echo converter is still set in `kana`, so a job that ignored
  // the chosen reader would succeed and be noticed.
  kana.dictionary = dir.path() / "no-dictionary";
  const JobOutcome outcome = convert_file(job, {}, {}, kana);
  EXPECT_FALSE(outcome.ok);
  // The whole text is compared, folder included, because the reason is what tells the user which
  // package to install.
  EXPECT_EQ(outcome.reason, "no MeCab dictionary in " + kana.dictionary.string() +
                                " (Debian's package open-jtalk-mecab-naist-jdic installs it)");
  EXPECT_TRUE(fs::is_empty(dir.path() / "work"));
  EXPECT_TRUE(fs::is_empty(dir.path() / "out"));
}

}  // namespace
}  // namespace tavimo::cli
