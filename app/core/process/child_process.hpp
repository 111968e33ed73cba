#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavimo {

// How a child process ended.
struct ExitStatus {
  int code = -1;   // its exit status, or -1 when a signal ended it
  int signal = 0;  // the signal that ended it, or 0
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// What a child is started with.
struct ChildSetup {
  std::filesystem::path program;
  // The arguments after the program's own name (which is its path).
  std::vector<std::string> arguments;
  // The child's descriptors that lead back to this process, all over one
  // connection that goes both ways (a socket pair): {0, 1} for its standard
  // input and output, {3} for a descriptor it reports on. Empty: none. Its
  // other descriptors are this process's 0, 1 and 2.
  std::vector<int> connected;
  // A process group of its own for the child and whatever it starts: a
  // Ctrl-C on the terminal then reaches this process alone, which ends them
  // when it needs to, and a stop ends the whole group.
  bool own_process_group = false;
  // The child's standard error goes to a pipe that this process reads
  // (receive_errors) instead of to this process's: what a library prints
  // there, bytes of damaged data included, never reaches the terminal as it
  // stands.
  bool capture_errors = false;
};

// How long a stopped child has to end by itself before it is killed.
inline constexpr std::chrono::milliseconds STOP_GRACE{2000};

// One child process of this program, started without a shell. The program
// talks to it over a connection that never blocks, and each end is sure: a
// stop asks the child to end (SIGTERM), kills it (SIGKILL) when it has not
// ended after a grace, and reaps it; destroying it stops a child that has
// not been reaped. A child that has stopped answering can thus be given up
// after a bounded time, whatever it does.
//
//   ChildProcess worker({"/usr/lib/tavimo/tavimo-kana", {}, {0, 1}});
//   worker.send_some(request);      // poll() worker.fd() for the rest
//   worker.receive_some(reply);     // false once the worker has ended
//   worker.stop();                  // or just let it go out of scope
class ChildProcess {
 public:
  // Starts `setup.program` with SIGTERM, SIGINT and SIGPIPE at their default
  // action and no signal blocked, whatever this process does with them.
  // Throws std::system_error ("cannot start <program>: <why>") when it
  // cannot start.
  explicit ChildProcess(const ChildSetup& setup);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Stops a child that has not been reaped.
  ~ChildProcess();

  [[nodiscard]] pid_t pid() const { return pid_; }
  // This process's end of the connection, for poll(); -1 when there is none
  // or it has been closed.
  [[nodiscard]] int fd() const { return fd_; }
  // The end of the pipe of the child's standard error, for poll(); -1 when
  // it is not captured or has been read to its end.
  [[nodiscard]] int errors_fd() const { return errors_fd_; }

  // Writes what the connection takes now of `bytes`, without waiting, and
  // returns how many it took. Throws std::system_error when the child no
  // longer reads (it ended or closed its end).
  [[nodiscard]] std::size_t send_some(std::string_view bytes);
  // Appends to `into` whatever has arrived, without waiting. Returns false
  // once the child has closed its end (it has ended, most likely), true
  // while more may come. Throws std::system_error when reading fails.
  [[nodiscard]] bool receive_some(std::string& into);
  // Closes this end: the child reads the end of its input.
  void close_connection();
  // Reads whatever the child has written to its captured standard error,
  // without waiting, and appends it to `into` as long as `into` holds less
  // than `most` bytes; the rest is read and dropped, so that the child never
  // waits on a full pipe. Returns false once the pipe is at its end.
  bool receive_errors(std::string& into, std::size_t most);

  // Sends `signal` to the child, or to its group when it has one of its own.
  // Does nothing once the child has been reaped.
  void signal(int number);

  // How the child ended, once it has; reaps it then. Never waits.
  [[nodiscard]] std::optional<ExitStatus> try_wait();
  // Waits up to `limit` for the child to end, and reaps it; none when it
  // still runs then.
  [[nodiscard]] std::optional<ExitStatus> wait_for(std::chrono::milliseconds limit);
  // Ends the child for sure: closes the connection, sends SIGTERM, gives it
  // `grace` to end, then sends SIGKILL, and reaps it. Returns how it ended,
  // also when it had been reaped before.
  ExitStatus stop(std::chrono::milliseconds grace = STOP_GRACE);

  // The first half of stop(): closes the connection and sends SIGTERM, so
  // that several children can be stopped within one grace.
  void ask_to_stop();
  // The second half of stop(): waits for the child until `deadline`, kills
  // it when it still runs then, and reaps it.
  ExitStatus finish_stop(std::chrono::steady_clock::time_point deadline);

 private:
  void release();
  [[nodiscard]] std::optional<ExitStatus> reap(bool wait);

  pid_t pid_ = -1;
  int fd_ = -1;
  int errors_fd_ = -1;
  // Readable once the child has ended, so that a grace is waited without
  // sleeping; -1 where the kernel has no pidfd (the grace is then skipped).
  int pidfd_ = -1;
  bool own_group_ = false;
  std::optional<ExitStatus> status_;
};

// Where one of the program's helper programs (the kana worker, the voice on
// this machine) named `name` is: beside the running program (the build
// tree), or in <prefix>/lib/tavimo when the program is installed in
// <prefix>/bin.
//   helper_program("tavimo-kana") == "/usr/lib/tavimo/tavimo-kana"  // from /usr/bin
[[nodiscard]] std::filesystem::path helper_program(std::string_view name);

// Stops every child of `children` within one grace: all are asked at once,
// then each is waited for until the same deadline.
void stop_all(std::vector<ChildProcess>& children, std::chrono::milliseconds grace = STOP_GRACE);

}  // namespace tavimo
