// The built tavimo-convert, run as a user runs it: arguments, exit status,
// stderr, and the folders it leaves.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/docx/document.hpp"
#include "app/core/job/job.hpp"
#include "app/core/paths.hpp"
#include "app/core/text/utf8.hpp"
#include "app/tests/support/files.hpp"
#include "app/tests/support/temp_dir.hpp"
#include "wendrel/google_tts.hpp"
#include "wendrel/tests/support/loopback.hpp"

// Runs the built tavimo-convert in a folder of the test's own and checks its exit status, its
// output and the result folders. The base fixture's run spawns the program, waits for it and
// returns what it wrote. A derived fixture starts two local HTTPS servers and names them in
// environment variables, which pass to the child through environ. One test also runs the
// conversion job in this process and compares its documents with those of the program.
extern char** environ;

namespace tavimo {
namespace {

namespace fs = std::filesystem;
using wendrel::testing::HttpsServer;
using wendrel::testing::Loopback;
using wendrel::testing::RecordedRequest;
using wendrel::testing::Reply;
using wendrel::testing::ScopedEnv;

// status stays -1 when the program was ended by a signal, so it cannot be taken for an exit
// status.
struct Finished {
  int status = -1;
  std::string out;
  std::string err;
};

class ConvertExe : public ::testing::Test {
 protected:
  // tavimo-convert with `arguments`, in the test's folder, to its end.
  Finished run(const std::vector<std::string>& arguments) {
    // The pointers in argv lead into these strings, so the vector is filled first and not changed
    // afterwards.
    std::vector<std::string> all = {TAVIMO_CONVERT_EXE};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const fs::path out = dir_.path() / "stdout";
    const fs::path err = dir_.path() / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Truncated on each run, so a test that runs the program several times sees just the latest
    // output.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Comes after the opens, as file actions run in order; from here the relative names in the
    // arguments belong to the test's folder.
    posix_spawn_file_actions_addchdir_np(&actions, dir_.path().c_str());
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    int status = 0;
    // Both files are read after this wait, when the output is complete.
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::read_file(out),
            test::read_file(err)};
  }

  [[nodiscard]] fs::path path(const std::string& name) const { return dir_.path() / name; }

  test::TempDir dir_;
};

// Reads back the text alone, so two documents can be equal here while their files differ.
std::vector<std::string> paragraphs(const fs::path& docx) {
  return docx::Document::open(docx).paragraphs();
}

TEST_F(ConvertExe, GoodFilesGetTheWindowsDocumentsAndABrokenOneAFailureLine) {
  const std::string text = "今日は晴れです。\n明日は雨でしょう。";
  test::write_file(path("notes.txt"), text);
  docx::Document word = docx::Document::create();
  word.add_paragraph("日本語の文章");
  word.add_paragraph("二つ目の段落");
  word.save(path("lesson.docx"));
  test::write_file(path("broken.docx"), "PK not really a zip");

  const Finished result =
      run({"--out", "results", "--jobs", "2", "notes.txt", "lesson.docx", "broken.docx"});
  // Status 1 although two of the three files succeed: a single failure marks the batch but does
  // not stop it.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("ok notes.txt -> results/notes.txt\n"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("ok lesson.docx -> results/lesson.docx\n"), std::string::npos);
  EXPECT_NE(result.err.find("failed broken.docx: "), std::string::npos);
  // One line for each file and no more, in whatever order the two jobs finish.
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 3);
  EXPECT_FALSE(fs::exists(path("results/broken.docx")));
  // Without --voice no sound is made.
  EXPECT_FALSE(fs::exists(path("results/notes.txt/sound.mp3")));

  // The window's job on the same files, one after the other in this process.
  for (const std::string name : {"notes.txt", "lesson.docx"}) {
    SCOPED_TRACE(name);
    const fs::path base = path("window-" + name);
    fs::create_directories(save_dir(base));
    AppState state;
    // The job in this process takes its input from iniFile, not from an argument.
    state.set_iniFile(path(name).string());
    JobContext context;
    context.state = &state;
    context.base_dir = base;
    context.make_converter = make_kakasi_converter;
    // Stops the test when the job fails, since there would be no documents to compare.
    ASSERT_TRUE(run_conversion_job(context).ok);
    for (const std::string document : {"hiragana.docx", "hangul.docx"}) {
      EXPECT_EQ(paragraphs(path("results/" + name + "/" + document)),
                paragraphs(save_dir(base) / document));
    }
  }
}

TEST_F(ConvertExe, UsageErrorsExitTwoWithTheUsageAndStartNothing) {
  test::write_file(path("a.txt"), "かな");
  fs::create_directory(path("other"));
  test::write_file(path("other/a.txt"), "かな");
  // The list covers no arguments at all, bad values, an unknown option, and two inputs that would
  // share the result folder a.txt.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{},
                                                    {"--voice", "loud", "a.txt"},
                                                    {"--jobs", "0", "a.txt"},
                                                    {"--frobnicate", "a.txt"},
                                                    {"a.txt", "other/a.txt"}}) {
    const Finished result = run(arguments);
    EXPECT_EQ(result.status, 2) << testing::PrintToString(arguments);
    EXPECT_NE(result.err.find("usage: tavimo-convert"), std::string::npos);
    EXPECT_EQ(result.out, "");
  }
  // The message must name both inputs, so the user can see which two collide.
  EXPECT_NE(run({"a.txt", "other/a.txt"}).err.find("a.txt and other/a.txt"), std::string::npos);
  // The default output folder was not made, so none of the refused commands got as far as writing.
  EXPECT_FALSE(fs::exists(path("tavimo-out")));

  const Finished help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: tavimo-convert"), std::string::npos);
  const Finished version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  // The version number itself is not compared, so it can change freely.
  EXPECT_TRUE(version.out.starts_with("tavimo-convert ")) << version.out;
}

// Gives each online voice a local server with its own reply, so the content of sound.mp3 shows
// which service was used.
class ConvertExeVoices : public ConvertExe {
 protected:
  ConvertExeVoices()
      : papago_at_("WENDREL_ENDPOINT", papago_.url("/api/nvoice")),
        google_at_(std::string(wendrel::GOOGLE_TTS_ENDPOINT_ENV), google_.url("/translate_tts")) {
    papago_.set_handler([](const RecordedRequest&) { return Reply("papago-mp3"); });
    google_.set_handler([](const RecordedRequest&) { return Reply("google-mp3"); });
    test::write_file(path("a.txt"), "かな");
  }

  // Declared before the variables that name them: the constructor needs the servers' URLs, and on
  // destruction the variables go first.
  Loopback loopback_{2};
  HttpsServer& papago_ = loopback_.server(0);
  HttpsServer& google_ = loopback_.server(1);
  ScopedEnv papago_at_;
  ScopedEnv google_at_;
};

TEST_F(ConvertExeVoices, EachVoiceWritesSoundMp3FromItsOwnService) {
  // Each voice writes to a folder with its own name, so the second run cannot hide a missing file
  // of the first.
  for (const auto& [voice, bytes] : {std::pair{"papago", "papago-mp3"}, {"google", "google-mp3"}}) {
    SCOPED_TRACE(voice);
    const Finished result = run({"--voice", voice, "--out", voice, "a.txt"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(test::read_file(path(std::string(voice) + "/a.txt/sound.mp3")), bytes);
  }
  // Counted after both runs: one request each means that neither voice went to the other's
  // service.
  EXPECT_EQ(papago_.requests().size(), 1u);
  EXPECT_EQ(google_.requests().size(), 1u);
}

TEST_F(ConvertExeVoices, ASpeechFailureFailsTheFileWithItsReason) {
  // Replaces the good reply from the constructor with an HTTP 500 before the program starts.
  google_.set_handler([](const RecordedRequest&) { return Reply("no", 500); });
  const Finished result = run({"--voice", "google", "--out", "o", "a.txt"});
  EXPECT_EQ(result.status, 1);
  // There is one input, so its failure line, with the stage that failed, must open stderr.
  EXPECT_TRUE(result.err.starts_with("failed a.txt: speech: ")) << result.err;
  // The server's error text "no" must not end up as a sound file.
  EXPECT_FALSE(fs::exists(path("o/a.txt/sound.mp3")));
}

}  // namespace
}  // namespace tavimo
