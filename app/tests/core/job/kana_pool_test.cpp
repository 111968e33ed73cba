#include "app/core/job/kana_pool.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/app_state.hpp"
#include "app/core/docx/package.hpp"
#include "app/core/job/job.hpp"
#include "app/core/kakasi/kana_converter.hpp"
#include "app/core/text/text_file.hpp"
#include "app/tests/support/temp_dir.hpp"

namespace tavimo {
namespace {

namespace fs = std::filesystem;

const fs::path KANA_PROGRAM = TAVIMO_KANA_PROGRAM;

// A paragraph of our own: kanji, particles, katakana, marks, Latin letters,
// digits and a kanji whose reading takes in the っ after it.
constexpr std::string_view PARAGRAPH =
    "今日は東京へ行って、友達とコーヒーを飲みました。\n"
    "「ABCの本」を3冊買い、２０２６年の予定を立てた\n"
    "漸々ヵ月、ｶﾞｲﾄﾞブックは𠮷野家の隣にある\n"
    "行っ\n"
    "Tavimo 2\n";

// The paragraph over and over, a few hundred KB: many stretches.
std::string long_text() {
  std::string text;
  while (text.size() < 300 * 1024) text += PARAGRAPH;
  return text;
}

std::string shown(const std::vector<KanaSegment>& segments) {
  std::string out;
  for (const KanaSegment& segment : segments)
    out += segment.original + "[" + segment.reading + (segment.paired ? "]" : "]?") + "|";
  return out;
}

// No child of this process is left, running or a zombie.
bool no_child_left() {
  int status = 0;
  return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

// The texts go out as far as the pool takes them and come back in order,
// segment for segment what KAKASI gives in this process.
TEST(KanaPool, GivesTheSegmentsOfTheConverterInThisProcess) {
  const std::vector<std::string> texts = {
      "漢字",
      "今日は東京へ行った。",
      "カタカナとひらがな、ヴァイオリン",
      "ABC 123 「かっこ」・・・",
      "",
      "𠮷野家とｶﾞｷﾞ",
      "々漸々ヵ月",
      "行っ\u3000いう\u3000え",
  };
  const std::unique_ptr<KanaConverter> kakasi = make_kakasi_converter();
  KanaPool pool(KANA_PROGRAM, 2);
  std::size_t sent = 0;
  for (const std::string& text : texts) {
    while (sent < texts.size() && pool.in_flight() < pool.capacity()) pool.submit(texts[sent++]);
    const auto got = pool.next({});
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(shown(*got), shown(kakasi->segments(text))) << text;
  }
  EXPECT_EQ(pool.in_flight(), 0u);
}

// What the converter refuses is refused for that stretch alone, with its
// message; the pool goes on.
TEST(KanaPool, PassesOnTheConvertersErrorAndGoesOn) {
  KanaPool pool(KANA_PROGRAM, 1);
  pool.submit("\xFF");
  pool.submit("かな");
  EXPECT_THROW(
      {
        try {
          static_cast<void>(pool.next({}));
        } catch (const std::runtime_error& error) {
          EXPECT_STREQ(error.what(), "the text is not valid UTF-8");
          throw;
        }
      },
      std::runtime_error);
  const auto got = pool.next({});
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(shown(*got), "かな[かな]|");
}

TEST(KanaPool, AWorkerThatDiesFailsThePoolAndIsReaped) {
  {
    KanaPool pool(KANA_PROGRAM, 2);
    ASSERT_EQ(::kill(pool.pids().front(), SIGKILL), 0);
    pool.submit("漢字");  // to the first worker, the least busy
    pool.submit("かな");
    EXPECT_THROW(static_cast<void>(pool.next({})), KanaPoolFailure);
    EXPECT_THROW(pool.submit("また"), KanaPoolFailure);
  }
  EXPECT_TRUE(no_child_left());
}

TEST(KanaPool, AProgramThatCannotStartFailsAtOnce) {
  const test::TempDir dir;
  EXPECT_THROW(KanaPool(dir.path() / "none", 2), KanaPoolFailure);
  EXPECT_TRUE(no_child_left());
}

TEST(KanaPool, AStopRequestEndsTheWaitAndTheWorkers) {
  const std::string text = long_text();
  std::stop_source stop;
  {
    KanaPool pool(KANA_PROGRAM, 2);
    for (std::size_t i = 0; i < pool.capacity(); ++i) pool.submit(text);
    stop.request_stop();
    EXPECT_FALSE(pool.next(stop.get_token()).has_value());
  }
  EXPECT_TRUE(no_child_left());
}

// One job over a text of our own in a fresh folder, returning what its
// three documents hold.
class PooledJob : public testing::Test {
 protected:
  struct Results {
    std::string hiragana;
    std::string hangul;
    std::string study_sheet;
  };

  Results run(std::string_view text, const std::function<void(JobContext&)>& adjust,
              std::stop_token stop = {}) {
    const fs::path base = dir_.path() / std::to_string(runs_++);
    fs::create_directories(base / "save");
    write_file(base / "in.txt", text);
    AppState state;
    state.set_iniFile((base / "in.txt").string());
    JobContext context;
    context.state = &state;
    context.base_dir = base;
    context.log = [](const std::string&) {};
    context.kana_program = KANA_PROGRAM;
    adjust(context);
    outcome_ = run_conversion_job(context, std::move(stop));
    // The documents' parts; the archives differ in their times.
    const auto bytes = [&](const char* name) {
      const fs::path path = base / "save" / name;
      std::string out;
      if (!fs::exists(path)) return out;
      for (const docx::Part& part : docx::read_package(path))
        out += part.name + '\0' + part.data + '\0';
      return out;
    };
    return {bytes("hiragana.docx"), bytes("hangul.docx"), bytes("hangul_ruby.docx")};
  }

  static void in_process(JobContext& context) { context.kana_workers = 1; }

  test::TempDir dir_;
  int runs_ = 0;
  JobOutcome outcome_;
};

TEST_F(PooledJob, WritesTheDocumentsOfAJobInOneProcess) {
  const std::string text = long_text();
  const Results alone = run(text, in_process);
  ASSERT_TRUE(outcome_.ok) << outcome_.reason;
  testing::internal::CaptureStderr();
  const Results pooled = run(text, [](JobContext&) {});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(outcome_.ok) << outcome_.reason;
  EXPECT_FALSE(alone.hangul.empty());
  EXPECT_TRUE(pooled.hiragana == alone.hiragana);
  EXPECT_TRUE(pooled.hangul == alone.hangul);
  EXPECT_TRUE(pooled.study_sheet == alone.study_sheet);
  EXPECT_TRUE(no_child_left());
}

// Workers that exit at once, end after a few stretches, answer garbage (cat
// sends each request back) or cannot start: the job reads the rest in this
// process and says so once on stderr.
TEST_F(PooledJob, FallsBackToThisProcessWhenTheWorkersFail) {
  const std::string text = long_text();
  const Results alone = run(text, in_process);
  // The real worker, given only the first 100 KB its job sends it (head
  // passes on at once what it reads).
  const fs::path short_lived = dir_.path() / "short-lived";
  write_file(short_lived,
             "#!/bin/sh\nstdbuf -o0 head -c 100000 | '" + KANA_PROGRAM.string() + "'\n");
  fs::permissions(short_lived, fs::perms::owner_all);
  const struct {
    fs::path program;
    std::string_view said;
  } cases[] = {
      {short_lived, "tavimo: kana workers failed (a kana worker"},
      {"/bin/true", "tavimo: kana workers failed (a kana worker"},
      {"/bin/cat", "tavimo: kana workers failed (a kana worker's answer is garbled"},
      {dir_.path() / "none", "tavimo: no kana workers (cannot start"},
  };
  for (const auto& [program, said] : cases) {
    SCOPED_TRACE(program.string());
    testing::internal::CaptureStderr();
    const Results pooled =
        run(text, [&worker = program](JobContext& context) { context.kana_program = worker; });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(outcome_.ok) << outcome_.reason;
    EXPECT_TRUE(err.starts_with(said)) << err;
    // Once from the job; the stand-in workers may add lines of their own
    // (cat reports the socket the pool closed on it).
    std::size_t said_lines = 0;
    for (std::size_t at = 0; at < err.size(); at = err.find('\n', at) + 1) {
      said_lines += err.compare(at, 7, "tavimo:") == 0 ? 1 : 0;
      if (err.find('\n', at) == std::string::npos) break;
    }
    EXPECT_EQ(said_lines, 1U) << err;
    EXPECT_TRUE(pooled.hiragana == alone.hiragana);
    EXPECT_TRUE(pooled.hangul == alone.hangul);
    EXPECT_TRUE(pooled.study_sheet == alone.study_sheet);
    EXPECT_TRUE(no_child_left());
  }
}

// The stop comes as the job enters the kana step; the workers have their
// stretches by the time the job next looks at it.
TEST_F(PooledJob, AStoppedJobLeavesNoChildProcess) {
  std::stop_source stop;
  const Results got = run(
      long_text(),
      [&](JobContext& context) {
        context.progress = [&](std::string_view step) {
          if (step == "kana") stop.request_stop();
        };
      },
      stop.get_token());
  EXPECT_EQ(outcome_.reason, "stopped");
  EXPECT_TRUE(got.hiragana.empty());
  EXPECT_TRUE(no_child_left());
}

}  // namespace
}  // namespace tavimo
