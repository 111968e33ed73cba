// The built tavimo-convert, run as a user runs it: arguments, exit status,
// stderr, and the folders it leaves.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/worker.hpp"
#include "app/core/docx/document.hpp"
#include "app/core/docx/plain_document.hpp"
#include "app/core/job/job.hpp"
#include "app/core/paths.hpp"
#include "app/core/speech/voices.hpp"
#include "app/core/text/user_readings.hpp"
#include "app/core/text/utf8.hpp"
#include "app/tests/support/files.hpp"
#include "app/tests/support/temp_dir.hpp"
#include "wendrel/tests/support/gate.hpp"
#include "wendrel/tests/support/loopback.hpp"

// Spawns the built tavimo-convert as a child process and checks what it leaves: exit status or
// signal, both output streams, and the result folders. The base fixture gives a test its own
// folder; start launches the program there, finish waits and reads the captured streams back, and
// run joins the two. A derived fixture adds two loopback HTTPS servers and names them in
// environment variables, which the child receives through environ, so these must be set before the
// spawn. Where timing matters, a gate in a server's handler holds the child at a known point while
// the test looks at it or signals it.
extern char** environ;

namespace tavimo {
namespace {

namespace fs = std::filesystem;
using wendrel::testing::Gate;
using wendrel::testing::HttpsServer;
using wendrel::testing::Loopback;
using wendrel::testing::OpenAtExit;
using wendrel::testing::RecordedRequest;
using wendrel::testing::Reply;
using wendrel::testing::ScopedEnv;

// A normal exit fills status and leaves signal at 0; an end by a signal gives status -1 and the
// signal's number, so a test can tell exit 1 from a kill.
struct Finished {
  int status = -1;  // the exit status, or -1 when ended by a signal
  int signal = 0;   // the signal that ended it, or 0
  std::string out;
  std::string err;
};

class ConvertExe : public ::testing::Test {
 protected:
  // Starts tavimo-convert with `arguments` in the test's folder. stdout and
  // stderr go to files, stderr to the terminal `terminal` instead when one is
  // named; with `report` the worker's report descriptor goes to that file.
  pid_t start(const std::vector<std::string>& arguments, const std::string& terminal = {},
              const fs::path& report = {}) {
    // argv points into these strings, so the vector must be complete before the pointers are taken
    // and must live until the spawn: a later push_back could move the strings.
    std::vector<std::string> all = {TAVIMO_CONVERT_EXE};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC empties what an earlier run in the same test left, so counts of lines concern one
    // run.
    const int create = O_WRONLY | O_CREAT | O_TRUNC;
    posix_spawn_file_actions_addopen(&actions, 1, out_file().c_str(), create, 0600);
    if (terminal.empty()) {
      posix_spawn_file_actions_addopen(&actions, 2, err_file().c_str(), create, 0600);
    } else {
      // O_NOCTTY keeps this open from making the pseudo-terminal the child's controlling terminal.
      posix_spawn_file_actions_addopen(&actions, 2, terminal.c_str(), O_RDWR | O_NOCTTY, 0);
    }
    // The worker writes its report to descriptor 3.
    if (!report.empty()) {
      posix_spawn_file_actions_addopen(&actions, 3, report.c_str(), create, 0600);
    }
    // File actions run in the order they were added, so the folder changes after the opens above.
    // Relative arguments such as notes.txt are then found in the test's folder.
    posix_spawn_file_actions_addchdir_np(&actions, dir_.path().c_str());
    // A process group of its own, as a shell gives a command: Ctrl-C reaches
    // the program and its workers, and nothing else.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group numbered as the child's own pid, which is why kill(-pid, ...)
    // later reaches the program together with its workers.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // EXPECT, not ASSERT, because a gtest ASSERT returns without a value and cannot stand in a
    // function that returns one.
    EXPECT_EQ(spawned, 0);
    return pid;
  }

  // Waits for a started tavimo-convert to end.
  Finished finish(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    // The files are read after the wait, when the program has written all it will. A child whose
    // stderr was a terminal makes no stderr file, hence the test for its existence.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
            WIFSIGNALED(status) ? WTERMSIG(status) : 0, test::read_file(out_file()),
            fs::exists(err_file()) ? test::read_file(err_file()) : ""};
  }

  // tavimo-convert with `arguments`, in the test's folder, to its end.
  Finished run(const std::vector<std::string>& arguments) { return finish(start(arguments)); }

  [[nodiscard]] fs::path path(const std::string& name) const { return dir_.path() / name; }

  [[nodiscard]] fs::path out_file() const { return dir_.path() / "stdout"; }
  [[nodiscard]] fs::path err_file() const { return dir_.path() / "stderr"; }

  test::TempDir dir_;
  // The settings folder, whose readings.tsv the program reads: never the
  // developer's own.
  const ScopedEnv config_{"XDG_CONFIG_HOME", (dir_.path() / "config").string()};
};

// A working folder as a batch makes one for its worker: private to the
// user, with the batch's marker.
fs::path working_folder(const fs::path& folder) {
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all);
  cli::mark_working_folder(folder);
  return folder;
}

// Documents are compared by the text of their paragraphs, so differences elsewhere in the files do
// not matter.
std::vector<std::string> paragraphs(const fs::path& docx) {
  return docx::Document::open(docx).paragraphs();
}

TEST_F(ConvertExe, GoodFilesGetTheWindowsDocumentsAndABrokenOneAFailureLine) {
  const std::string text = "今日は晴れです。\n明日は雨でしょう。";
  test::write_file(path("notes.txt"), text);
  docx::PlainDocument word;
  word.add_paragraph("日本語の文章");
  word.add_paragraph("二つ目の段落");
  word.save(path("lesson.docx"));
  test::write_file(path("broken.docx"), "PK not really a zip");

  const Finished result =
      run({"--out", "results", "--jobs", "2", "notes.txt", "lesson.docx", "broken.docx"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("ok notes.txt -> results/notes.txt\n"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("ok lesson.docx -> results/lesson.docx\n"), std::string::npos);
  EXPECT_NE(result.err.find("failed broken.docx: "), std::string::npos);
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 3);
  EXPECT_FALSE(fs::exists(path("results/broken.docx")));
  EXPECT_FALSE(fs::exists(path("results/notes.txt/sound.mp3")));

  // The window's job on the same files, one after the other in this process.
  for (const std::string name : {"notes.txt", "lesson.docx"}) {
    SCOPED_TRACE(name);
    const fs::path base = path("window-" + name);
    fs::create_directories(save_dir(base));
    JobRequest request;
    request.input = path(name).string();
    request.working_dir = base;
    request.results_dir = save_dir(base);
    ASSERT_TRUE(run_conversion_job(request, {}).ok);
    for (const std::string document : {"hiragana.docx", "hangul.docx"}) {
      EXPECT_EQ(paragraphs(path("results/" + name + "/" + document)),
                paragraphs(save_dir(base) / document));
    }
  }

  // A result folder that was there before the batch stays, whatever fails.
  fs::create_directories(path("results/broken.docx"));
  test::write_file(path("results/broken.docx/kept.txt"), "mine");
  EXPECT_EQ(run({"--out", "results", "broken.docx"}).status, 1);
  EXPECT_EQ(test::read_file(path("results/broken.docx/kept.txt")), "mine");
}

// KAKASI leaves digits as they are; MeCab's reader reads the number with its
// counter.
TEST_F(ConvertExe, TheReaderOptionChoosesTheKanaConverter) {
  test::write_file(path("trees.txt"), "3本の木");
  ASSERT_EQ(run({"--reader", "mecab", "--out", "mecab", "trees.txt"}).status, 0);
  EXPECT_EQ(paragraphs(path("mecab/trees.txt/hiragana.docx")),
            std::vector<std::string>{"さんぼんのき"});
  // The option is given here as --reader=kakasi and above as two arguments, so both forms are run.
  ASSERT_EQ(run({"--reader=kakasi", "--out", "kakasi", "trees.txt"}).status, 0);
  EXPECT_EQ(paragraphs(path("kakasi/trees.txt/hiragana.docx")),
            std::vector<std::string>{"3ほんのき"});
}

// The user's readings.tsv of the settings folder holds with either reader,
// and --readings names another file instead; a line that cannot be used is
// said on stderr by its number, and the file is converted all the same.
TEST_F(ConvertExe, TakesTheUsersReadingsFromTheSettingsFolderOrTheOptionsFile) {
  test::write_file(path("names.txt"), "月見里さんと山田様");
  fs::create_directories(path("config/Tavimo"));
  test::write_file(path("config/Tavimo/readings.tsv"), "月見里\tやまなし\n山田 さんだ\n");
  test::write_file(path("mine.tsv"), "山田\tさんだ\n");
  for (const std::string reader : {"kakasi", "mecab"}) {
    SCOPED_TRACE(reader);
    const Finished result = run({"--reader", reader, "--quiet", "--out", reader, "names.txt"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err,
              "tavimo: readings.tsv line 2 skipped: no tab between the word and its reading\n"
              "ok names.txt -> " +
                  reader + "/names.txt\n");
    EXPECT_THAT(paragraphs(path(reader + "/names.txt/hiragana.docx")),
                testing::ElementsAre(testing::StartsWith("やまなし")));

    ASSERT_EQ(
        run({"--reader", reader, "--readings", "mine.tsv", "--out", "own", "names.txt"}).status, 0);
    const std::vector<std::string> own = paragraphs(path("own/names.txt/hiragana.docx"));
    EXPECT_THAT(own, testing::ElementsAre(testing::HasSubstr("さんださま")));
    EXPECT_THAT(own, testing::Not(testing::ElementsAre(testing::HasSubstr("やまなし"))));
  }
}

// A readings file named on the command line must be there and be a file:
// anything else stops the batch before it starts, a FIFO without waiting on
// it.
TEST_F(ConvertExe, AReadingsFileThatCannotBeReadStopsTheBatchFirst) {
  test::write_file(path("a.txt"), "かな");
  ASSERT_EQ(::mkfifo(path("fifo.tsv").c_str(), 0600), 0);
  test::write_file(path("huge.tsv"), std::string(MAX_USER_READINGS_BYTES + 1, '#'));
  struct Case {
    std::string file;
    std::string reason;
  };
  for (const Case& c :
       {Case{"missing.tsv", "no such file"}, Case{"fifo.tsv", "it is a FIFO, not a regular file"},
        Case{"huge.tsv",
             "it holds 1 MiB (1048577 bytes), more than the limit of "
             "1 MiB"}}) {
    const Finished result = run({"--readings", c.file, "a.txt"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err,
              "tavimo-convert: --readings: cannot read '" + c.file + "': " + c.reason + "\n");
  }
  EXPECT_FALSE(fs::exists(path("tavimo-out")));
}

TEST_F(ConvertExe, UsageErrorsExitTwoWithTheUsageAndStartNothing) {
  test::write_file(path("a.txt"), "かな");
  fs::create_directory(path("other"));
  test::write_file(path("other/a.txt"), "かな");
  fs::create_directory(path("inner"));
  test::write_file(path("inner/y.txt"), "かな");
  // The second case would put its result at inner/y.txt, which is the input itself; the last would
  // give two inputs the same result folder, a.txt.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{},
                                                    {"--out", "inner", "inner/y.txt"},
                                                    {"--voice", "loud", "a.txt"},
                                                    {"--reader", "juman", "a.txt"},
                                                    {"--jobs", "0", "a.txt"},
                                                    {"--frobnicate", "a.txt"},
                                                    {"a.txt", "other/a.txt"}}) {
    const Finished result = run(arguments);
    EXPECT_EQ(result.status, 2) << testing::PrintToString(arguments);
    EXPECT_NE(result.err.find("usage: tavimo-convert"), std::string::npos);
    EXPECT_EQ(result.out, "");
  }
  EXPECT_NE(run({"a.txt", "other/a.txt"}).err.find("a.txt and other/a.txt"), std::string::npos);
  // tavimo-out is where results go when no --out is given, so its absence shows that the refused
  // commands without that option made nothing.
  EXPECT_FALSE(fs::exists(path("tavimo-out")));
  // The input that its own result folder would have replaced is untouched.
  EXPECT_EQ(test::read_file(path("inner/y.txt")), "かな");

  // Help that was asked for goes to stdout with status 0, whereas the same usage after an error
  // goes to stderr with status 2.
  const Finished help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: tavimo-convert"), std::string::npos);
  const Finished version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  // Just the start is compared, so a new version number does not break the test.
  EXPECT_TRUE(version.out.starts_with("tavimo-convert ")) << version.out;
}

// A name with a line end in it cannot forge a line for another file: each
// file has one line, with the odd name quoted and escaped.
TEST_F(ConvertExe, ANameWithALineEndGivesOneQuotedLine) {
  // Printed raw, this name would put "ok evil.txt" at the start of a line, just like a real
  // report.
  const std::string odd = "a\nok evil.txt";
  test::write_file(path(odd), "かな");
  // The escape sequence in this name clears the screen of a terminal that receives it raw.
  test::write_file(path("b\x1b[2J.docx"), "PK not really a zip");
  const Finished result = run({"--out", "o", odd, "b\x1b[2J.docx"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 2) << result.err;
  EXPECT_NE(result.err.find("ok \"a\\nok evil.txt\" -> \"o/a\\nok evil.txt\"\n"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("failed \"b\\x1B[2J.docx\": "), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find('\x1b'), std::string::npos);
  // Escaping concerns the report alone; on disk the result folder keeps the name with its real
  // line end.
  EXPECT_TRUE(fs::exists(path("o/" + odd + "/hangul.docx")));
}

// --help and --version whose stdout is closed or full: nothing reached the
// user, so no success either, and stderr says why.
TEST_F(ConvertExe, HelpAndVersionFailWhenStdoutCannotBeWritten) {
  for (const char* option : {"--help", "--version"}) {
    for (const char* out : {"closed", "/dev/full"}) {
      SCOPED_TRACE(std::string(option) + ", stdout " + out);
      // argv takes pointers to non-const char, so the program and the option are copied into
      // strings that can give them.
      std::string program = TAVIMO_CONVERT_EXE;
      std::string argument = option;
      char* argv[] = {program.data(), argument.data(), nullptr};
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      if (std::string_view(out) == "closed") {
        // Descriptor 1 does not exist when the program starts, while /dev/full can be opened and
        // then refuses each write for lack of space. The two make the output fail in different
        // ways.
        posix_spawn_file_actions_addclose(&actions, 1);
      } else {
        posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY, 0);
      }
      posix_spawn_file_actions_addopen(&actions, 2, err_file().c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
      pid_t pid = -1;
      ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
      posix_spawn_file_actions_destroy(&actions);
      int status = 0;
      waitpid(pid, &status, 0);
      // The program must report the failure and exit by itself; an end by a signal fails here.
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 1);
      // The reason after the colon differs between the two cases, so it is left out of the
      // comparison.
      EXPECT_TRUE(test::read_file(err_file())
                      .starts_with("tavimo-convert: cannot write to "
                                   "standard output: "));
    }
  }
}

// Sends both online voices to servers in this process, each with its own reply, so the bytes in
// sound.mp3 tell which service was asked. Tests that need a failure or a delay replace the handler
// before they start the program.
class ConvertExeVoices : public ConvertExe {
 protected:
  ConvertExeVoices()
      : papago_at_("WENDREL_ENDPOINT", papago_.url("/api/nvoice")),
        google_at_(std::string(GOOGLE_ENDPOINT_ENV), google_.url("/translate_tts")) {
    papago_.set_handler([](const RecordedRequest&) { return Reply("papago-mp3"); });
    google_.set_handler([](const RecordedRequest&) { return Reply("google-mp3"); });
    test::write_file(path("a.txt"), "かな");
  }

  // The order of these members matters. The constructor asks the references for their URLs, so the
  // servers must be there first; destruction runs in reverse, and the environment variables are
  // let go before the servers they name.
  Loopback loopback_{2};
  HttpsServer& papago_ = loopback_.server(0);
  HttpsServer& google_ = loopback_.server(1);
  ScopedEnv papago_at_;
  ScopedEnv google_at_;
};

TEST_F(ConvertExeVoices, EachVoiceWritesSoundMp3FromItsOwnService) {
  // The voice's name also serves as the output folder, which keeps the two results apart.
  for (const auto& [voice, bytes] : {std::pair{"papago", "papago-mp3"}, {"google", "google-mp3"}}) {
    SCOPED_TRACE(voice);
    const Finished result = run({"--voice", voice, "--out", voice, "a.txt"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(test::read_file(path(std::string(voice) + "/a.txt/sound.mp3")), bytes);
  }
  // One request each after both runs: neither voice asked the other's service, and a text this
  // short is one part.
  EXPECT_EQ(papago_.requests().size(), 1u);
  EXPECT_EQ(google_.requests().size(), 1u);
}

TEST_F(ConvertExeVoices, ASpeechFailureFailsTheFileWithItsReason) {
  google_.set_handler([](const RecordedRequest&) { return Reply("no", 500); });
  const Finished result = run({"--voice", "google", "--out", "o", "a.txt"});
  EXPECT_EQ(result.status, 1);
  // With a single input the failure must be the very first thing on stderr.
  EXPECT_TRUE(result.err.starts_with("failed a.txt: speech: ")) << result.err;
  EXPECT_FALSE(fs::exists(path("o/a.txt/sound.mp3")));
}

// The voice on this machine asks no server: with no online voice reachable
// at all it still gives an MP3; without its data the file fails for that
// reason and leaves no result folder.
TEST_F(ConvertExe, TheOfflineVoiceNeedsNoNetworkAndNamesWhatIsMissing) {
  test::write_file(path("a.txt"), "かな");
  const ScopedEnv papago_nowhere("WENDREL_ENDPOINT", "https://127.0.0.1:9/api/nvoice");
  const ScopedEnv google_nowhere(std::string(GOOGLE_ENDPOINT_ENV), "https://127.0.0.1:9/tts");
  const Finished spoken = run({"--voice", "offline", "--out", "o", "a.txt"});
  EXPECT_EQ(spoken.status, 0) << spoken.err;
  const std::string mp3 = test::read_file(path("o/a.txt/sound.mp3"));
  // Stops here on a shorter file, since the next checks read the first two bytes.
  ASSERT_GE(mp3.size(), 2u);
  // An MPEG audio frame's sync word.
  EXPECT_EQ(static_cast<unsigned char>(mp3[0]), 0xFF);
  // The sync word is eleven set bits: the whole first byte and the top three of the second. A
  // second byte of 0xFB passes, as 0xFB & 0xE0 is 0xE0; a file that opens with an ID3 tag would
  // already fail at the first byte.
  EXPECT_EQ(static_cast<unsigned char>(mp3[1]) & 0xE0, 0xE0);

  fs::create_directory(path("no-voices"));
  // Set only after the successful run above, so the same command now differs just in where eSpeak
  // NG looks for its data: an empty folder.
  const ScopedEnv no_data("ESPEAK_DATA_PATH", path("no-voices").string());
  const Finished failed = run({"--voice", "offline", "--out", "p", "a.txt"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(failed.err.starts_with("failed a.txt: speech: ")) << failed.err;
  EXPECT_NE(failed.err.find("espeak-ng"), std::string::npos) << failed.err;
  EXPECT_FALSE(fs::exists(path("p/a.txt")));
}

// A text with nothing for the voice to read aloud is no failure: its
// documents stand, with no sound.mp3 beside them, not even the one of the
// text converted there before, and the worker says why on stderr.
TEST_F(ConvertExe, ATextWithNothingToReadAloudKeepsItsDocumentsAndHasNoSound) {
  test::write_file(path("marks.txt"), "。。。「」！？");
  test::write_file(path("small.txt"), "っー");
  fs::create_directories(path("o/marks.txt"));
  test::write_file(path("o/marks.txt/sound.mp3"), "the text before");
  const Finished result = run({"--voice", "offline", "--out", "o", "marks.txt", "small.txt"});
  EXPECT_EQ(result.status, 0) << result.err;
  for (const char* file : {"marks.txt", "small.txt"}) {
    SCOPED_TRACE(file);
    const fs::path folder = path("o") / file;
    EXPECT_NE(result.err.find("ok " + std::string(file) + " -> o/" + file + "\n"),
              std::string::npos)
        << result.err;
    for (const char* document : {"hiragana.docx", "hangul.docx", "hangul_ruby.docx"})
      EXPECT_TRUE(fs::is_regular_file(folder / document)) << document;
    EXPECT_FALSE(fs::exists(folder / "sound.mp3"));
  }
  EXPECT_NE(result.err.find("tavimo: sound.mp3 was not made: the text has nothing to read aloud\n"),
            std::string::npos)
      << result.err;
}

// The file workers of a running batch: the batch's children.
std::vector<pid_t> children_of(pid_t pid) {
  const std::string task = std::to_string(pid);
  std::ifstream in("/proc/" + task + "/task/" + task + "/children");
  std::vector<pid_t> children;
  for (pid_t child = 0; in >> child;) children.push_back(child);
  return children;
}

// The names in `folder` of the program's temporaries for sound.mp3.
std::vector<std::string> sound_temporaries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".sound.mp3.") && name.ends_with(".tmp")) names.push_back(name);
  }
  return names;
}

// A file stopped in its speech (its worker killed, as the OOM killer does,
// or the batch interrupted) over the result of an earlier text: its folder
// holds the new documents, no sound.mp3 of the text before, and no
// temporary of the sound it was fetching.
TEST_F(ConvertExeVoices, AFileStoppedInItsSpeechLeavesNoSoundOfTheTextBeforeNorATemporary) {
  struct Case {
    const char* what;
    bool kill_worker;  // else Ctrl-C
    std::string failure;
  };
  int requests = 0;
  for (const Case& c : {Case{"its worker killed", true, "the worker was killed by signal 9"},
                        Case{"Ctrl-C", false, "interrupted"}}) {
    SCOPED_TRACE(c.what);
    const fs::path folder = path("o/a.txt");
    fs::create_directories(folder);
    for (const char* name : {"hiragana.docx", "hangul.docx", "hangul_ruby.docx", "sound.mp3"})
      test::write_file(folder / name, "the text before");
    const Gate stalled;
    const OpenAtExit release(stalled);
    google_.set_handler([stalled](const RecordedRequest&) {
      stalled.pass();
      return Reply("late");
    });
    const pid_t pid = start({"--voice", "google", "--out", "o", "a.txt"});
    stalled.wait_arrived(1);
    ++requests;
    EXPECT_EQ(sound_temporaries(folder).size(), 1U);
    if (c.kill_worker) {
      const std::vector<pid_t> workers = children_of(pid);
      ASSERT_EQ(workers.size(), 1U);
      ASSERT_EQ(kill(workers.front(), SIGKILL), 0);
    } else {
      ASSERT_EQ(kill(-pid, SIGINT), 0);
    }
    const Finished result = finish(pid);
    EXPECT_NE(result.err.find("failed a.txt: " + c.failure + "\n"), std::string::npos)
        << result.err;
    EXPECT_TRUE(sound_temporaries(folder).empty());
    EXPECT_FALSE(fs::exists(folder / "sound.mp3"));
    EXPECT_EQ(paragraphs(folder / "hangul.docx"), std::vector<std::string>{"카나"});
    EXPECT_NE(test::read_file(folder / "hangul_ruby.docx"), "the text before");
  }
  EXPECT_EQ(google_.requests().size(), static_cast<std::size_t>(requests));
}

// A text whose Hangul reading is cut into several parts for the voice.
std::string several_parts_of_text() {
  // 24 times 13 characters makes 312. The tests below need at least three parts from it, so a
  // shorter text or a larger part size could break them.
  std::string text;
  for (int i = 0; i < 24; ++i) text += "きょうはいいてんきですね。";
  return text;
}

// getline drops the line ends, so an empty text gives no lines and a last line counts with or
// without its end.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A pseudo-terminal for a program's stderr, read as the user's screen.
class Terminal {
 public:
  // The program opens the other side by name, which works only after both grantpt and unlockpt.
  // The checks are EXPECT because ASSERT cannot be used in a constructor.
  Terminal() : master_(posix_openpt(O_RDWR | O_NOCTTY)) {
    EXPECT_GE(master_, 0);
    EXPECT_EQ(grantpt(master_), 0);
    EXPECT_EQ(unlockpt(master_), 0);
  }
  // A copy would close the same descriptor twice.
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal() { close(master_); }

  // ptsname returns a buffer that a later call may overwrite; the string returned here is a copy.
  [[nodiscard]] std::string name() const { return ptsname(master_); }
  // Reads until the screen shows `text`; false when the program let go of
  // the terminal first.
  bool read_until(std::string_view text) {
    // The search covers everything read so far, so a text split between two reads is found, and
    // one already on the screen needs no further read.
    while (shown_.find(text) == std::string::npos) {
      char chunk[1024];
      const ssize_t got = read(master_, chunk, sizeof chunk);
      // On Linux, reading the master side fails once the last holder of the other side has closed
      // it, so an error here is the normal end.
      if (got <= 0) return false;
      shown_.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
  }
  // Reads until the program lets go of the terminal.
  const std::string& read_to_end() {
    // Searches for a text that the program does not print, so the loop ends when reading does.
    read_until("\x01never shown\x01");
    return shown_;
  }

 private:
  int master_;
  std::string shown_;
};

TEST_F(ConvertExeVoices, TheWorkerReportsEachPartOfTheSpeechAsItIsWritten) {
  test::write_file(path("long.txt"), several_parts_of_text());
  working_folder(path("work"));
  fs::create_directories(path("o/long.txt"));
  const fs::path report = path("report");
  const Finished result = finish(start(
      {"--worker", "google", "kakasi", "1", path("work").string(), "o/long.txt", "", "long.txt"},
      {}, report));
  EXPECT_EQ(result.status, 0) << test::read_file(report);
  const std::size_t total = google_.requests().size();
  ASSERT_GE(total, 3u);
  std::vector<std::string> expected = {"step speech"};
  for (std::size_t done = 1; done <= total; ++done) {
    expected.push_back("step speech " + std::to_string(done) + "/" + std::to_string(total));
  }
  expected.push_back("ok o/long.txt");
  std::vector<std::string> lines = lines_of(test::read_file(report));
  std::erase_if(lines, [](const std::string& line) {
    return line.starts_with("step ") && !line.starts_with("step speech");
  });
  EXPECT_EQ(lines, expected);
}

TEST_F(ConvertExeVoices, OnATerminalTheFilesLineShowsItsSpeechPartsAsTheyArrive) {
  test::write_file(path("long.txt"), several_parts_of_text());
  const Gate last;
  const OpenAtExit release(last);
  // Shared with the handler by value, because the handler belongs to a server that outlives this
  // function's locals.
  const auto total = std::make_shared<std::atomic<int>>(0);
  // The last part waits, so the line for the ones before it stays up.
  google_.set_handler([last, total](const RecordedRequest& request) {
    const int parts = std::stoi(request.raw_query("total").value_or("0"));
    // idx counts from 0: of three parts the last has idx 2.
    if (request.raw_query("idx") == std::to_string(parts - 1)) {
      // Stored before the gate is passed, so the count is there once wait_arrived returns below.
      total->store(parts);
      last.pass();
    }
    return Reply("mp3");
  });
  Terminal terminal;
  const pid_t pid = start({"--voice", "google", "--out", "o", "long.txt"}, terminal.name());
  last.wait_arrived(1);
  const int parts = total->load();
  // With three parts the screen must reach "speech 2/3" while the third is still held.
  EXPECT_TRUE(terminal.read_until("long.txt: speech " + std::to_string(parts - 1) + "/" +
                                  std::to_string(parts)))
      << terminal.read_to_end();
  // The gate must open before reading to the end: the program cannot finish, or let go of the
  // terminal, while its last request waits.
  last.open();
  EXPECT_NE(terminal.read_to_end().find("ok long.txt -> o/long.txt"), std::string::npos);
  EXPECT_EQ(finish(pid).status, 0);
}

TEST_F(ConvertExeVoices, PlainLinesCarryNoProgress) {
  test::write_file(path("long.txt"), several_parts_of_text());
  {
    SCOPED_TRACE("--quiet on a terminal");
    Terminal terminal;
    const pid_t pid =
        start({"--quiet", "--voice", "google", "--out", "o", "long.txt"}, terminal.name());
    // The whole screen is compared, so any progress would show. The terminal turns the program's
    // line end into \r\n, which the file in the second block does not.
    EXPECT_EQ(terminal.read_to_end(), "ok long.txt -> o/long.txt\r\n");
    EXPECT_EQ(finish(pid).status, 0);
  }
  {
    SCOPED_TRACE("not a terminal");
    const Finished result = run({"--voice", "papago", "--out", "p", "long.txt"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "ok long.txt -> p/long.txt\n");
  }
  // Shows that the speech did come in several parts, so there was progress that could have been
  // printed.
  EXPECT_GE(google_.requests().size(), 3u);
}

TEST_F(ConvertExeVoices, AnInterruptedBatchStopsItsWorkersAndLeavesNoWorkingFolder) {
  const fs::path temp = path("tmp");
  fs::create_directory(temp);
  // Working folders are made under TMPDIR; an empty folder there lets the test count them and see
  // them go.
  const ScopedEnv tmpdir("TMPDIR", temp.string());
  test::write_file(path("b.txt"), "かな");
  test::write_file(path("c.txt"), "かな");
  struct Case {
    const char* name;
    bool whole_group;  // as Ctrl-C on a terminal does, or as `kill` does
    int signal;
  };
  for (const Case& c : {Case{"Ctrl-C", true, SIGINT}, Case{"kill -INT", false, SIGINT},
                        Case{"kill", false, SIGTERM}, Case{"hang-up", true, SIGHUP},
                        Case{"kill -HUP", false, SIGHUP}}) {
    SCOPED_TRACE(c.name);
    // A new gate and handler for each case, since the one before was opened or left behind.
    const Gate stalled;
    const OpenAtExit release(stalled);
    google_.set_handler([stalled](const RecordedRequest&) {
      stalled.pass();
      return Reply("late");
    });
    const pid_t pid =
        start({"--voice", "google", "--jobs", "2", "--out", "o", "a.txt", "b.txt", "c.txt"});
    // Both workers are in the speech stage, each with its working folder.
    stalled.wait_arrived(2);
    EXPECT_EQ(std::distance(fs::directory_iterator(temp), fs::directory_iterator()), 2);
    // A negative pid signals the whole group. In the other cases just the batch gets the signal
    // and has to stop its workers itself.
    ASSERT_EQ(kill(c.whole_group ? -pid : pid, c.signal), 0);
    const Finished result = finish(pid);
    // The batch ends by the signal it was sent, not with an exit status, so a shell can see that
    // it was interrupted.
    EXPECT_EQ(result.signal, c.signal);
    // The workers' folders are gone by the time the batch itself has ended.
    EXPECT_TRUE(fs::is_empty(temp));
    EXPECT_NE(result.err.find("failed a.txt: interrupted\n"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("failed b.txt: interrupted\n"), std::string::npos);
    // The file not started yet stays so.
    EXPECT_EQ(result.err.find("c.txt"), std::string::npos);
    // The output folder stays, without the result folders of the interrupted files.
    EXPECT_TRUE(fs::is_empty(path("o")));
  }
}

// A worker started by hand with arguments like a batch's: its working
// folder and results folder, its report on a socket whose other end is
// returned.
struct HandStarted {
  pid_t pid = -1;
  int report = -1;  // the test's end of the worker's report
};

HandStarted start_worker(const fs::path& working, const fs::path& results, const fs::path& file,
                         const fs::path& err) {
  int report[2] = {-1, -1};
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, report), 0);
  // No readings file: the batch hands an empty argument.
  std::vector<std::string> all = {TAVIMO_CONVERT_EXE, "--worker",       "google", "kakasi",     "1",
                                  working.string(),   results.string(), "",       file.string()};
  std::vector<char*> argv;
  for (std::string& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, report[1], 3);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(report[1]);
  return {pid, report[0]};
}

// How the worker ended: its exit status, -1 for a signal.
int exit_of(pid_t pid) {
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A worker whose batch is gone (its report's other end closed, as when the
// batch is killed) stops its job and clears its working folder itself: the
// folder goes as the batch made it, and whatever else is in it stays, with
// the folder.
TEST_F(ConvertExeVoices, AWorkerWhoseBatchIsGoneStopsAndClearsOnlyWhatItMade) {
  const Gate stalled;
  const OpenAtExit release(stalled);
  google_.set_handler([stalled](const RecordedRequest&) {
    stalled.pass();
    return Reply("late");
  });
  fs::create_directories(path("o/a.txt"));
  for (const bool someone_elses_file : {false, true}) {
    SCOPED_TRACE(someone_elses_file ? "with a file of someone else's" : "as the batch made it");
    const fs::path work = working_folder(path("work"));
    if (someone_elses_file) test::write_file(work / "thesis.txt", "years of work");
    const HandStarted worker = start_worker(work, path("o/a.txt"), path("a.txt"), err_file());
    // In the speech stage, its request held.
    stalled.wait_arrived(someone_elses_file ? 2 : 1);
    close(worker.report);
    EXPECT_EQ(exit_of(worker.pid), 1);
    if (someone_elses_file) {
      EXPECT_EQ(test::read_file(work / "thesis.txt"), "years of work");
      std::vector<std::string> left;
      for (const auto& entry : fs::directory_iterator(work))
        left.push_back(entry.path().filename().string());
      std::sort(left.begin(), left.end());
      EXPECT_EQ(left,
                (std::vector<std::string>{std::string(cli::WORKING_FOLDER_MARKER), "thesis.txt"}));
    } else {
      EXPECT_FALSE(fs::exists(work));
    }
  }
}

// A worker refuses, before it touches anything, a working folder that no
// batch made for it: one without the batch's marker, one that others may
// enter, a link to a batch's folder.
TEST_F(ConvertExeVoices, AWorkerRefusesAWorkingFolderThatNoBatchMade) {
  const fs::path unmarked = path("home");
  fs::create_directories(unmarked);
  fs::permissions(unmarked, fs::perms::owner_all);
  test::write_file(unmarked / "thesis.txt", "years of work");
  const fs::path shared = working_folder(path("shared"));
  fs::permissions(shared, fs::perms::group_all, fs::perm_options::add);
  const fs::path link = path("link");
  fs::create_directory_symlink(working_folder(path("marked")), link);
  struct Case {
    fs::path folder;
    std::string why;
  };
  for (const Case& c :
       {Case{unmarked, "was not made by tavimo-convert"},
        Case{shared, "is not private to this user"}, Case{link, "is not a folder"}}) {
    SCOPED_TRACE(c.folder.string());
    fs::create_directories(path("o/a.txt"));
    const HandStarted worker = start_worker(c.folder, path("o/a.txt"), path("a.txt"), err_file());
    std::string said;
    char chunk[256];
    for (ssize_t got = 0; (got = read(worker.report, chunk, sizeof chunk)) > 0;)
      said.append(chunk, static_cast<std::size_t>(got));
    close(worker.report);
    EXPECT_EQ(exit_of(worker.pid), 1);
    EXPECT_EQ(said, "failed the working folder " + c.folder.string() + " " + c.why + "\n");
    EXPECT_TRUE(fs::is_empty(path("o/a.txt")));
  }
  EXPECT_EQ(test::read_file(unmarked / "thesis.txt"), "years of work");
  EXPECT_TRUE(google_.requests().empty());
}

}  // namespace
}  // namespace tavimo
