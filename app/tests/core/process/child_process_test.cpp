#include "app/core/process/child_process.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/tests/support/children.hpp"
#include "app/tests/support/temp_dir.hpp"

namespace tavimo {
namespace {

using namespace std::chrono_literals;

// Long enough for anything a passing test waits for; only a failure reaches it.
constexpr int SAFETY_MS = 30'000;

// A shell script as a child, with these descriptors leading back here.
ChildProcess shell(const std::string& script, std::vector<int> connected = {1},
                   bool own_group = false, std::vector<std::string> arguments = {}) {
  std::vector<std::string> all = {"-c", script, "sh"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return ChildProcess({"/bin/sh", all, std::move(connected), own_group});
}

// Reads from the child until `text` has come or it has closed its end.
std::string read_until(ChildProcess& child, std::string_view text) {
  std::string got;
  for (bool open = true; open && got.find(text) == std::string::npos;) {
    pollfd ready{child.fd(), POLLIN, 0};
    if (::poll(&ready, 1, SAFETY_MS) <= 0) break;
    open = child.receive_some(got);
  }
  return got;
}

bool reaped(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == -1 && errno == ECHILD;
}

// A child's captured standard error comes here and nowhere else, as much
// as is asked for; what it writes beyond that is read and dropped, so that
// it never waits on a full pipe however much it writes.
TEST(ChildProcess, ItsCapturedErrorsComeHereAsFarAsAskedAndItNeverWaitsOnThem) {
  ChildProcess child({"/bin/sh",
                      {"-c", "printf 'first\\n' >&2; head -c 1000000 /dev/zero >&2; echo done"},
                      {1},
                      false,
                      true});
  std::string errors;
  std::string out;
  bool errors_open = true;
  for (bool open = true; open || errors_open;) {
    std::vector<pollfd> ready = {{child.fd(), POLLIN, 0}, {child.errors_fd(), POLLIN, 0}};
    ASSERT_GT(::poll(ready.data(), ready.size(), SAFETY_MS), 0);
    if (ready[0].revents != 0) open = child.receive_some(out);
    if (ready[1].revents != 0) errors_open = child.receive_errors(errors, 100);
  }
  EXPECT_EQ(out, "done\n");
  EXPECT_EQ(errors.size(), 100U);
  EXPECT_TRUE(errors.starts_with("first\n"));
  EXPECT_EQ(child.errors_fd(), -1);
  EXPECT_EQ(child.stop(), (ExitStatus{0, 0}));

  ChildProcess plain({"/bin/true", {}, {}, false});
  EXPECT_EQ(plain.errors_fd(), -1);
  EXPECT_FALSE(plain.receive_errors(errors, 1000));
}

// Where the program finds its helpers when it runs from its build tree: here
// the tests' own folder, which holds none, so the installed layout's place.
TEST(HelperProgram, IsBesideTheProgramOrInItsLibFolder) {
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(helper_program(self.filename().string()), self);
  EXPECT_EQ(helper_program("tavimo-nothing"),
            self.parent_path().parent_path() / "lib" / "tavimo" / "tavimo-nothing");
}

TEST(ChildProcess, TalksBothWaysAndEndsWhenItsInputDoes) {
  ChildProcess cat({"/bin/cat", {}, {0, 1}, false});
  const std::string text(300 * 1024, 'x');  // more than a socket holds at once
  std::size_t sent = 0;
  std::string echoed;
  while (echoed.size() < text.size()) {
    const bool sending = sent < text.size();
    pollfd ready{cat.fd(), static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
    ASSERT_GT(::poll(&ready, 1, SAFETY_MS), 0);
    if ((ready.revents & POLLOUT) != 0) sent += cat.send_some(std::string_view(text).substr(sent));
    if ((ready.revents & POLLIN) != 0) {
      ASSERT_TRUE(cat.receive_some(echoed));
    }
  }
  EXPECT_TRUE(echoed == text);
  cat.close_connection();
  EXPECT_EQ(cat.wait_for(std::chrono::milliseconds(SAFETY_MS)), (ExitStatus{0, 0}));
}

// Each argument reaches the program as it is: no shell reads it.
TEST(ChildProcess, PassesArgumentsUntouched) {
  ChildProcess child = shell(R"(printf '%s|' "$@")", {1}, false, {"a b", "$HOME", "; echo no", ""});
  EXPECT_EQ(read_until(child, "\x01"), "a b|$HOME|; echo no||");
}

TEST(ChildProcess, TellsHowItEnded) {
  const struct {
    const char* script;
    ExitStatus status;
  } cases[] = {
      {"exit 0", {0, 0}},
      {"exit 3", {3, 0}},
      {"kill -KILL $$", {-1, SIGKILL}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    ChildProcess child = shell(c.script, {});
    EXPECT_EQ(child.wait_for(std::chrono::milliseconds(SAFETY_MS)), c.status);
    EXPECT_EQ(child.try_wait(), c.status);  // reaped once, known after
    EXPECT_TRUE(reaped(child.pid()));
  }
}

TEST(ChildProcess, AProgramThatCannotStartThrowsAndLeavesNoChild) {
  const test::TempDir dir;
  const std::string missing = (dir.path() / "none").string();
  EXPECT_THAT(
      [&] {
        ChildProcess({missing, {}, {0, 1}, false});
      },
      testing::ThrowsMessage<std::system_error>(
          testing::StartsWith("cannot start " + missing + ": ")));
  int status = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
}

// The number of descriptors this process has open.
std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

// A start that cannot be prepared (here: a descriptor no process can have)
// says which step failed and leaves neither a child nor an open descriptor.
TEST(ChildProcess, AStartThatCannotBePreparedThrowsAndLeavesNothingOpen) {
  const std::size_t before = open_descriptors();
  EXPECT_THAT(
      [] {
        ChildProcess({"/bin/sh", {"-c", "exit 0"}, {0, -1}, true});
      },
      testing::ThrowsMessage<std::system_error>(testing::StrEq(
          "cannot start /bin/sh: cannot connect its descriptors: Bad file descriptor")));
  EXPECT_EQ(open_descriptors(), before);
  EXPECT_TRUE(test::no_child_left());
}

// A child that says nothing is given up on after a bounded wait; stopped, it
// ends by SIGTERM, or by SIGKILL after the grace when it ignores SIGTERM.
TEST(ChildProcess, AStopEndsTheChildForSure) {
  {
    ChildProcess obeys = shell("exec sleep 1000", {});
    EXPECT_FALSE(obeys.wait_for(10ms));
    EXPECT_EQ(obeys.stop(std::chrono::milliseconds(SAFETY_MS)), (ExitStatus{-1, SIGTERM}));
    EXPECT_TRUE(reaped(obeys.pid()));
  }
  {
    ChildProcess deaf = shell("trap '' TERM; echo ready; exec sleep 1000");
    ASSERT_EQ(read_until(deaf, "ready\n"), "ready\n");
    EXPECT_EQ(deaf.stop(10ms), (ExitStatus{-1, SIGKILL}));
    EXPECT_EQ(deaf.stop(), (ExitStatus{-1, SIGKILL}));  // a second stop only tells
    EXPECT_TRUE(reaped(deaf.pid()));
  }
}

// Destroying a child that runs ends and reaps it, and with a group of its own
// whatever it started goes too: the test's pipe closes only once the last
// process that holds it has ended.
TEST(ChildProcess, DestroyingItEndsTheChildAndItsGroup) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
  pid_t pid = -1;
  {
    ChildProcess child = shell("sleep 1000 & echo started; exec sleep 1000", {1}, true);
    pid = child.pid();
    ::close(ends[1]);
    ASSERT_EQ(read_until(child, "started\n"), "started\n");
  }
  EXPECT_TRUE(reaped(pid));
  pollfd closed{ends[0], POLLIN, 0};
  ASSERT_EQ(::poll(&closed, 1, SAFETY_MS), 1);
  char byte = 0;
  EXPECT_EQ(::read(ends[0], &byte, 1), 0);
  ::close(ends[0]);
}

TEST(ChildProcess, WritingToAChildThatHasEndedThrows) {
  ChildProcess child = shell("exit 0", {0, 1});
  ASSERT_EQ(child.wait_for(std::chrono::milliseconds(SAFETY_MS)), (ExitStatus{0, 0}));
  std::string got;
  EXPECT_FALSE(child.receive_some(got));
  EXPECT_THROW(static_cast<void>(child.send_some("more")), std::system_error);
}

}  // namespace
}  // namespace tavimo
