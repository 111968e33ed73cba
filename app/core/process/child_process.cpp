/*
 * Starts a child with posix_spawn, talks to it over non-blocking descriptors, and sees to it that
 * it is ended and reaped. The constructor prepares descriptors, signals and arguments, spawns,
 * then keeps only this process's ends. Every way of ending goes through reap(), which records the
 * result in status_; once that is set, no signal is sent to the pid again. Stopping has two
 * halves, asking and then waiting with a kill at the deadline, so that stop() can serve one child
 * and stop_all() several.
 */
#include "app/core/process/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

extern char** environ;

namespace tavimo {
namespace {

constexpr std::size_t READ_CHUNK = 64 * 1024;

std::system_error system_error(int error, const std::string& what) {
  return std::system_error(error, std::generic_category(), what);
}

// Expects the status of a child that has ended: one killed by SIGKILL gives {-1, 9}, one that
// exits with 3 gives {3, 0}.
ExitStatus exit_status(int status) {
  if (WIFSIGNALED(status)) return {-1, WTERMSIG(status)};
  return {WEXITSTATUS(status), 0};
}

// Throws why `program` cannot start when a step of preparing it failed with
// the error number `result`, as posix_spawn's functions return it.
void check(int result, const std::string& program, const char* step) {
  if (result != 0) throw system_error(result, "cannot start " + program + ": " + step);
}

// posix_spawn's file actions and attributes, each destroyed with the scope
// once it has been initialised.
class SpawnSetup {
 public:
  explicit SpawnSetup(const std::string& program) {
    check(posix_spawn_file_actions_init(&actions_), program, "cannot prepare its descriptors");
    if (const int result = posix_spawnattr_init(&attributes_); result != 0) {
      // A constructor that throws never gets its destructor run, so the file actions initialised
      // above have to be destroyed here.
      posix_spawn_file_actions_destroy(&actions_);
      check(result, program, "cannot prepare its attributes");
    }
  }
  // A copy would destroy the same spawn objects a second time.
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  [[nodiscard]] posix_spawn_file_actions_t* actions() { return &actions_; }
  [[nodiscard]] posix_spawnattr_t* attributes() { return &attributes_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
};

// Two descriptors, this process's end and the child's (a socket pair, or a
// pipe's read and write ends), closed with the scope unless taken.
class Ends {
 public:
  Ends() = default;
  Ends(const Ends&) = delete;
  Ends& operator=(const Ends&) = delete;
  ~Ends() {
    for (const int end : ends_)
      if (end >= 0) ::close(end);
  }
  [[nodiscard]] bool open_socket_pair() {
    // Close-on-exec keeps this process's end out of the child. If the child held a copy of it,
    // closing it here would not give the child the end of its input.
    return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_) == 0;
  }
  // The child writes, this process reads.
  [[nodiscard]] bool open_pipe() { return ::pipe2(ends_, O_CLOEXEC) == 0; }
  [[nodiscard]] int theirs() const { return ends_[1]; }
  // Closes the child's end, which the child now holds a copy of.
  void close_theirs() {
    // The -1 left behind keeps the destructor from closing the number again, when it may already
    // belong to another descriptor.
    if (ends_[1] >= 0) ::close(std::exchange(ends_[1], -1));
  }
  // Ownership passes to the caller; the destructor then closes only what is left.
  [[nodiscard]] int take_ours() { return std::exchange(ends_[0], -1); }

 private:
  int ends_[2] = {-1, -1};
};

}  // namespace

ChildProcess::ChildProcess(const ChildSetup& setup) : own_group_(setup.own_process_group) {
  const std::string program = setup.program.string();
  Ends connection;
  if (!setup.connected.empty() && !connection.open_socket_pair())
    throw system_error(errno, "cannot start " + program + ": no socket");

  Ends errors;
  if (setup.capture_errors && !errors.open_pipe())
    throw system_error(errno, "cannot start " + program + ": no pipe for its errors");

  SpawnSetup spawn(program);
  // dup2 clears close-on-exec on the copy alone: no child inherits another
  // child's connection.
  for (const int target : setup.connected) {
    check(posix_spawn_file_actions_adddup2(spawn.actions(), connection.theirs(), target), program,
          "cannot connect its descriptors");
  }
  if (setup.capture_errors) {
    check(posix_spawn_file_actions_adddup2(spawn.actions(), errors.theirs(), STDERR_FILENO),
          program, "cannot connect its descriptors");
  }
  // The signal mask and ignored signals survive an exec, so both are reset explicitly. A child
  // that inherited a blocked or ignored SIGTERM would not react to being asked to stop and would
  // use up the whole grace.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int stop_signal : {SIGTERM, SIGINT, SIGPIPE}) sigaddset(&defaults, stop_signal);
  const char* const signals = "cannot set up its signals";
  check(posix_spawnattr_setsigmask(spawn.attributes(), &none), program, signals);
  check(posix_spawnattr_setsigdefault(spawn.attributes(), &defaults), program, signals);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (own_group_) {
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 means a new group whose id is the child's own pid, which is what lets kill(-pid_)
    // reach the whole group later.
    check(posix_spawnattr_setpgroup(spawn.attributes(), 0), program,
          "cannot give it a process group");
  }
  check(posix_spawnattr_setflags(spawn.attributes(), flags), program, signals);

  std::vector<std::string> arguments = {program};
  arguments.insert(arguments.end(), setup.arguments.begin(), setup.arguments.end());
  std::vector<char*> argv;
  // The pointers are gathered only once the vector is complete: growing it would move the strings,
  // and short ones keep their characters inside the object. argv ends with a null pointer, as exec
  // requires.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int result = ::posix_spawn(&pid_, program.c_str(), spawn.actions(), spawn.attributes(),
                                   argv.data(), environ);
  // These copies have to go whether or not the spawn succeeded. While this process still held the
  // child's end open, reading would never come to an end after the child is gone.
  connection.close_theirs();
  errors.close_theirs();
  if (result != 0) {
    pid_ = -1;
    throw system_error(result, "cannot start " + program);
  }
  fd_ = connection.take_ours();
  // The flag belongs to the open file description, and the two ends have one each, so the child's
  // own end stays blocking. The same holds for the error pipe below.
  if (fd_ >= 0) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  errors_fd_ = errors.take_ours();
  if (errors_fd_ >= 0) ::fcntl(errors_fd_, F_SETFL, ::fcntl(errors_fd_, F_GETFL) | O_NONBLOCK);
  // Through syscall(): glibc 2.36 declares pidfd_open without C linkage.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidfd_ >= 0) ::fcntl(pidfd_, F_SETFD, FD_CLOEXEC);
}

// The source is left with -1 for its pid and descriptors, so its destructor stops and closes
// nothing. The status is exchanged as well, since a moved-from optional would still hold a value.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      errors_fd_(std::exchange(other.errors_fd_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      own_group_(other.own_group_),
      status_(std::exchange(other.status_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child held so far is stopped before the new one is taken over, so an assignment can wait
    // as long as a stop does.
    release();
    pid_ = std::exchange(other.pid_, -1);
    fd_ = std::exchange(other.fd_, -1);
    errors_fd_ = std::exchange(other.errors_fd_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    own_group_ = other.own_group_;
    status_ = std::exchange(other.status_, std::nullopt);
  }
  return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() {
  // The stop comes first because it waits on pidfd_, which is closed further down.
  if (pid_ > 0 && !status_) stop();
  close_connection();
  if (errors_fd_ >= 0) ::close(errors_fd_);
  errors_fd_ = -1;
  if (pidfd_ >= 0) ::close(pidfd_);
  pidfd_ = -1;
  pid_ = -1;
}

std::size_t ChildProcess::send_some(std::string_view bytes) {
  if (fd_ < 0) throw system_error(EPIPE, "the connection to the child is closed");
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE, and so into the exception
    // below, instead of a SIGPIPE that could end this process. A full buffer ends the loop with a
    // short count; the caller keeps the rest and sends it later.
    const ssize_t now =
        ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (now < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      throw system_error(errno, "cannot write to the child");
    }
    sent += static_cast<std::size_t>(now);
  }
  return sent;
}

bool ChildProcess::receive_some(std::string& into) {
  if (fd_ < 0) return false;
  for (;;) {
    const std::size_t had = into.size();
    // The string grows by a whole chunk, is read into directly, and is cut back to what came: with
    // 100 bytes held and 10 received it goes to 65636 and then 110. When nothing came or reading
    // failed, it ends up as it was.
    into.resize(had + READ_CHUNK);
    const ssize_t got = ::recv(fd_, into.data() + had, READ_CHUNK, MSG_DONTWAIT);
    into.resize(had + static_cast<std::size_t>(got > 0 ? got : 0));
    if (got > 0) continue;
    // A child that ends with input unread resets the connection.
    if (got == 0 || errno == ECONNRESET) return false;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    throw system_error(errno, "cannot read from the child");
  }
}

bool ChildProcess::receive_errors(std::string& into, std::size_t most) {
  if (errors_fd_ < 0) return false;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(errors_fd_, chunk, sizeof chunk);
    if (got > 0) {
      // With `most` 1000, 990 bytes held and 4096 read, 10 are kept. The inner min keeps the
      // unsigned subtraction from wrapping when `into` already holds more than `most`.
      const auto kept = std::min(static_cast<std::size_t>(got), most - std::min(most, into.size()));
      into.append(chunk, kept);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    // Its end, or a pipe that cannot be read: nothing more will come.
    ::close(std::exchange(errors_fd_, -1));
    return false;
  }
}

void ChildProcess::close_connection() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void ChildProcess::signal(int number) {
  // Once the child is reaped its number may be given to an unrelated process. The check on pid_
  // matters too: kill() takes 0 and -1 as whole sets of processes.
  if (pid_ <= 0 || status_) return;
  // An unreaped child keeps its pid, and its group, from being reused.
  ::kill(own_group_ ? -pid_ : pid_, number);
}

std::optional<ExitStatus> ChildProcess::reap(bool wait) {
  // The recorded status answers every later call, so asking again after the end is harmless and
  // makes no system call.
  if (status_ || pid_ <= 0) return status_;
  // Looked at first and reaped only after: while the leader is a zombie its
  // group id stays ours, so whatever is left of the group can still be ended.
  siginfo_t info{};
  for (;;) {
    // WNOWAIT reports the end but leaves the zombie in place for the waitpid below.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | (wait ? 0 : WNOHANG)) ==
        0)
      break;
    if (errno == EINTR) continue;
    // Reaped by someone else (a SIGCHLD set to be ignored): nothing is known.
    status_ = ExitStatus{};
    return status_;
  }
  // With WNOHANG, waitid also succeeds when the child still runs; si_pid then stays 0.
  if (info.si_pid == 0) return std::nullopt;
  if (own_group_) ::kill(-pid_, SIGKILL);
  int status = 0;
  pid_t got = -1;
  do {
    // The child is known to have ended, so this does not wait even when the caller asked not to.
    got = ::waitpid(pid_, &status, 0);
  } while (got < 0 && errno == EINTR);
  status_ = got == pid_ ? exit_status(status) : ExitStatus{};
  return status_;
}

std::optional<ExitStatus> ChildProcess::try_wait() { return reap(false); }

std::optional<ExitStatus> ChildProcess::wait_for(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (auto status = reap(false)) return status;
    // Rounding up keeps the last fraction: 0.4 ms left becomes a poll of 1 ms, where rounding down
    // would give up early.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || pidfd_ < 0) return std::nullopt;
    pollfd ended{pidfd_, POLLIN, 0};
    // A wake-up, a timeout and an interruption all lead back to reap(), so a child that ends right
    // at the deadline is still noticed.
    if (::poll(&ended, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
      return std::nullopt;
  }
}

void ChildProcess::ask_to_stop() {
  // The child sees the end of its input before the signal arrives, so one that simply reads until
  // then can finish by itself.
  close_connection();
  signal(SIGTERM);
}

ExitStatus ChildProcess::finish_stop(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // A deadline already past still gets one look, so a child that ended in the meantime is reaped
  // with its real status and not killed.
  if (auto status = wait_for(std::max(left, std::chrono::milliseconds(0)))) return *status;
  signal(SIGKILL);
  // SIGKILL can be neither caught nor ignored, so this may block. The fallback covers an object
  // that holds no child, such as one moved from.
  return reap(true).value_or(ExitStatus{});
}

ExitStatus ChildProcess::stop(std::chrono::milliseconds grace) {
  if (status_) {
    close_connection();
    return *status_;
  }
  ask_to_stop();
  return finish_stop(std::chrono::steady_clock::now() + grace);
}

std::filesystem::path helper_program(std::string_view name) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return name;
  const std::filesystem::path beside = self.parent_path() / name;
  if (std::filesystem::exists(beside, error)) return beside;
  // This path is not checked; if nothing is there, starting it reports the failure.
  return self.parent_path().parent_path() / "lib" / "tavimo" / name;
}

void stop_all(std::vector<ChildProcess>& children, std::chrono::milliseconds grace) {
  for (ChildProcess& child : children) child.ask_to_stop();
  // One deadline is shared: three children that ignore SIGTERM take about 2 seconds together at
  // the default grace, not 6.
  const auto deadline = std::chrono::steady_clock::now() + grace;
  for (ChildProcess& child : children) child.finish_stop(deadline);
}

}  // namespace tavimo
