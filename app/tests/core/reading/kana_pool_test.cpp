#include "app/core/reading/kana_pool.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/kakasi/kakasi_converter.hpp"
#include "app/core/text/text_file.hpp"
#include "app/tests/support/children.hpp"
#include "app/tests/support/kana_segments.hpp"
#include "app/tests/support/temp_dir.hpp"

extern char** environ;

namespace tavimo {
namespace {

namespace fs = std::filesystem;

const fs::path KANA_PROGRAM = TAVIMO_KANA_PROGRAM;
// What the kana worker is started with to read as KAKASI.
const std::vector<std::string> KAKASI = {"kakasi"};

// A paragraph of our own: kanji, particles, katakana, marks, Latin letters,
// digits and a kanji whose reading takes in the っ after it.
constexpr std::string_view PARAGRAPH =
    "今日は東京へ行って、友達とコーヒーを飲みました。\n"
    "「ABCの本」を3冊買い、２０２６年の予定を立てた\n"
    "漸々ヵ月、ｶﾞｲﾄﾞブックは𠮷野家の隣にある\n"
    "行っ\n"
    "Tavimo 2\n";

// The paragraph over and over, a few hundred KB: many stretches.
std::string long_text() { return test::repeated(PARAGRAPH); }

using test::no_child_left;
using test::shown;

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
  KanaPool pool(KANA_PROGRAM, KAKASI, lanes_for(2));
  std::size_t sent = 0;
  for (const std::string& text : texts) {
    while (sent < texts.size() && pool.has_room(texts[sent].size())) pool.submit(texts[sent++]);
    const auto got = pool.next({});
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(shown(*got), shown(kakasi->segments(text))) << text;
  }
  EXPECT_EQ(pool.in_flight(), 0u);
}

// What the converter refuses is refused for that stretch alone, with its
// message; the pool goes on.
TEST(KanaPool, PassesOnTheConvertersErrorAndGoesOn) {
  KanaPool pool(KANA_PROGRAM, KAKASI, lanes_for(1));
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

// Waits until the process has `changed` (WEXITED, WSTOPPED), without reaping
// it: its parent, the pool, still has to.
void wait_until(pid_t pid, int changed) {
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, changed | WNOWAIT), 0);
}

// A worker killed before its stretch goes out fails the submit; one killed
// with its stretch out, held stopped so that it cannot have answered, fails
// the wait for it. Either way the failure says how the worker ended, the
// pool stays failed and every worker is reaped.
TEST(KanaPool, AWorkerThatDiesFailsThePoolAndIsReaped) {
  for (const bool stretch_out : {false, true}) {
    SCOPED_TRACE(stretch_out ? "killed with its stretch out" : "killed before its stretch");
    {
      KanaPool pool(KANA_PROGRAM, KAKASI, lanes_for(2));
      const pid_t first = pool.pids().front();
      if (stretch_out) {
        ASSERT_EQ(::kill(first, SIGSTOP), 0);
        wait_until(first, WSTOPPED);
        pool.submit("漢字");  // to the first worker, the least busy
      }
      ASSERT_EQ(::kill(first, SIGKILL), 0);
      wait_until(first, WEXITED);
      using testing::ThrowsMessage;
      const auto ended = ThrowsMessage<KanaPoolFailure>(
          testing::StrEq("a kana worker ended (killed by signal 9)"));
      if (stretch_out) {
        EXPECT_THAT([&] { static_cast<void>(pool.next({})); }, ended);
      } else {
        EXPECT_THAT([&] { pool.submit("漢字"); }, ended);
      }
      EXPECT_THROW(pool.submit("また"), KanaPoolFailure);
    }
    EXPECT_TRUE(no_child_left());
  }
}

// A worker that takes its stretches and never answers is given up after the
// pool's bound, and ended with the pool.
TEST(KanaPool, AWorkerThatStopsAnsweringFailsThePool) {
  const test::TempDir dir;
  const fs::path silent = dir.path() / "silent";
  write_file(silent, "#!/bin/sh\nexec cat >/dev/null\n");
  fs::permissions(silent, fs::perms::owner_all);
  {
    KanaPool pool(silent, KAKASI, lanes_for(1), std::chrono::milliseconds(50));
    pool.submit("漢字");
    EXPECT_THAT(
        [&] { static_cast<void>(pool.next({})); },
        testing::ThrowsMessage<KanaPoolFailure>(testing::StrEq("a kana worker stopped answering")));
  }
  EXPECT_TRUE(no_child_left());
}

// However many lanes, the stretches out hold no more text than the lanes
// allow, though a stretch longer than that still goes out alone.
TEST(KanaPool, TakesNoMoreTextThanTheLanesAllow) {
  const std::string big(MOST_TEXT_OUT * 2 / 3, 'a');
  KanaPool pool(KANA_PROGRAM, KAKASI, lanes_for(4));
  ASSERT_TRUE(pool.has_room(big.size()));
  pool.submit(big);
  EXPECT_FALSE(pool.has_room(big.size()));
  EXPECT_THROW(pool.submit(big), std::logic_error);
  EXPECT_TRUE(pool.has_room(MOST_TEXT_OUT - big.size()));
  const auto got = pool.next({});
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(pool.in_flight(), 0u);
  EXPECT_TRUE(pool.has_room(MOST_TEXT_OUT * 2));
}

// A worker whose segments are not its stretch's text (here, one that sends
// each back as one segment of its first byte) fails the pool: its answer is
// not taken, nor any later one.
TEST(KanaPool, AnAnswerThatDoesNotHoldItsStretchFailsThePool) {
  const test::TempDir dir;
  const fs::path program = dir.path() / "first-byte";
  write_file(program,
             "#!/usr/bin/python3\n"
             "import struct, sys\n"
             "read, write = sys.stdin.buffer, sys.stdout.buffer\n"
             "while len(header := read.read(5)) == 5:\n"
             "    stretch = read.read(struct.unpack('<I', header[1:])[0])\n"
             "    text = stretch[4:5]  # after the count of its fixed readings, none\n"
             "    field = struct.pack('<I', len(text)) + text\n"
             "    segment = field + field + b'\\x01'\n"
             "    write.write(b'S' + struct.pack('<I', len(segment)) + segment)\n"
             "    write.flush()\n");
  fs::permissions(program, fs::perms::owner_all);
  KanaPool pool(program, KAKASI, lanes_for(1));
  pool.submit("a");
  pool.submit("ab");
  const auto first = pool.next({});
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(shown(*first), "a[a]|");
  EXPECT_THAT([&] { static_cast<void>(pool.next({})); },
              testing::ThrowsMessage<KanaPoolFailure>(
                  testing::StrEq("a kana worker's answer does not hold the text of its stretch")));
  EXPECT_THROW(pool.submit("c"), KanaPoolFailure);
}

TEST(KanaPool, AProgramThatCannotStartFailsAtOnce) {
  const test::TempDir dir;
  EXPECT_THROW(KanaPool(dir.path() / "none", KAKASI, lanes_for(2)), KanaPoolFailure);
  EXPECT_TRUE(no_child_left());
}

TEST(KanaPool, AStopRequestEndsTheWaitAndTheWorkers) {
  const std::string text = long_text();
  std::stop_source stop;
  {
    KanaPool pool(KANA_PROGRAM, KAKASI, lanes_for(2));
    while (pool.has_room(text.size())) pool.submit(text);
    stop.request_stop();
    EXPECT_FALSE(pool.next(stop.get_token()).has_value());
  }
  EXPECT_TRUE(no_child_left());
}

// A worker whose starter is gone ends with it, even while it is held
// stopped (as one lost in KAKASI would never read the end of its input):
// here the starter is a shell, killed while the worker's input stays open.
TEST(KanaWorker, EndsWithTheProcessThatStartedIt) {
  int input[2] = {-1, -1};
  int output[2] = {-1, -1};
  int said[2] = {-1, -1};
  for (int* ends : {input, output, said}) ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  std::string shell = "/bin/sh";
  std::string script = "\"$0\" kakasi <&3 >&4 3<&- 4>&- & echo $!; wait";
  std::string program = KANA_PROGRAM.string();
  char* argv[] = {shell.data(), const_cast<char*>("-c"), script.data(), program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], 3);
  posix_spawn_file_actions_adddup2(&actions, output[1], 4);
  posix_spawn_file_actions_adddup2(&actions, said[1], 1);
  pid_t shell_pid = -1;
  ASSERT_EQ(posix_spawn(&shell_pid, argv[0], &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  for (const int end : {output[1], said[1], input[0]}) ::close(end);
  std::string line;
  char c = 0;
  while (::read(said[0], &c, 1) == 1 && c != '\n') line += c;
  const pid_t worker = static_cast<pid_t>(std::stol(line));
  // Gate: an answer means the worker is past its start, where it ties its
  // end to its starter's.
  const std::string request = std::string("T\x06\0\0\0", 5) + "かな";
  ASSERT_EQ(::write(input[1], request.data(), request.size()),
            static_cast<ssize_t>(request.size()));
  ASSERT_EQ(::read(output[0], &c, 1), 1);
  // Readable once the worker has ended, whoever reaps it.
  const int ended = static_cast<int>(::syscall(SYS_pidfd_open, worker, 0));
  ASSERT_GE(ended, 0);
  ASSERT_EQ(::kill(worker, SIGSTOP), 0);
  ASSERT_EQ(::kill(shell_pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(shell_pid, &status, 0), shell_pid);
  pollfd gone{ended, POLLIN, 0};
  EXPECT_EQ(::poll(&gone, 1, -1), 1);
  for (const int fd : {ended, said[0], output[0], input[1]}) ::close(fd);
}

}  // namespace
}  // namespace tavimo
