// The parent side of tavimo-convert and its hidden worker mode. KAKASI cannot
// run two conversions in one process, so each file is converted by a process
// of its own: the program starts itself again (no shell, the file passed as
// one argument) and the worker reports on a pipe, one message per line.
//
// Ctrl-C reaches the parent and, on a terminal, every worker too. Neither
// dies of it: both take SIGINT and SIGTERM through a signalfd. The parent
// passes SIGTERM on to its workers, starts no more, waits for them and then
// ends by the signal it got; a worker stops its job at the next step (or
// cancels its speech request) so that its working folder is removed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <stop_token>
#include <system_error>
#include <thread>

#include "app/core/cli/convert_cli.hpp"
#include "app/core/mecab/mecab_converter.hpp"
#include "app/core/paths.hpp"

extern char** environ;

namespace tavimo::cli {
namespace {

namespace fs = std::filesystem;

// The argument that puts the program into worker mode:
//   tavimo-convert --worker VOICE FOLDER FILE [READER]
constexpr std::string_view WORKER_MODE = "--worker";
// The worker's end of its pipe to the parent.
constexpr int REPORT_FD = 3;

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // the parent has gone; nothing is left to tell
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string_view voice_name(Voice voice) {
  switch (voice) {
    case Voice::papago:
      return "papago";
    case Voice::google:
      return "google";
    case Voice::none:
      break;
  }
  return "none";
}

sigset_t stop_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

// SIGINT and SIGTERM, held back from their default action for the whole
// process and readable from a descriptor instead. Made before any thread, so
// that every thread inherits the blocked mask; workers started afterwards
// inherit it too and so cannot be ended before they watch for it themselves.
class SignalDescriptor {
 public:
  SignalDescriptor() {
    const sigset_t signals = stop_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    fd_ = ::signalfd(-1, &signals, SFD_CLOEXEC);
    if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "signalfd");
  }
  SignalDescriptor(const SignalDescriptor&) = delete;
  SignalDescriptor& operator=(const SignalDescriptor&) = delete;
  ~SignalDescriptor() { ::close(fd_); }

  [[nodiscard]] int fd() const { return fd_; }
  // The signal that arrived, or 0.
  [[nodiscard]] int take() const {
    signalfd_siginfo info{};
    const ssize_t got = ::read(fd_, &info, sizeof info);
    return got == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
  }

 private:
  int fd_ = -1;
};

// A worker's stop request for SIGINT or SIGTERM, from a thread that waits for
// either or for the worker's end.
class StopOnSignal {
 public:
  StopOnSignal() : wake_(::eventfd(0, EFD_CLOEXEC)) {
    if (wake_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    watcher_ = std::jthread([this] { watch(); });
  }
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;
  ~StopOnSignal() {
    const std::uint64_t one = 1;
    static_cast<void>(::write(wake_, &one, sizeof one));
    watcher_.join();
    ::close(wake_);
  }

  [[nodiscard]] std::stop_token token() const { return stop_.get_token(); }

 private:
  void watch() {
    pollfd fds[] = {{signals_.fd(), POLLIN, 0}, {wake_, POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
    if (fds[0].revents != 0 && signals_.take() != 0) stop_.request_stop();
  }

  SignalDescriptor signals_;
  int wake_;
  std::stop_source stop_;
  std::jthread watcher_;
};

int worker_main(const std::vector<std::string>& arguments) {
  const std::string& name = arguments[1];
  const Voice voice = name == "papago"   ? Voice::papago
                      : name == "google" ? Voice::google
                                         : Voice::none;
  const fs::path folder = path_from_utf8(arguments[2]);
  const auto send = [](WorkerMessage::Kind kind, std::string text) {
    write_all(REPORT_FD, encode({kind, std::move(text)}));
  };
  std::optional<StopOnSignal> interrupt;
  try {
    interrupt.emplace();
  } catch (const std::system_error& error) {
    send(WorkerMessage::Kind::failed, error.what());
    return 1;
  }
  std::function<std::unique_ptr<KanaConverter>()> make_converter = make_kakasi_converter;
  if (arguments.size() > 4 && arguments[4] == "mecab") {
    // No dictionary, no conversion: the user asked for this reader.
    try {
      make_converter = [dictionary = MecabDictionary::load()]() -> std::unique_ptr<KanaConverter> {
        return make_mecab_converter(dictionary);
      };
    } catch (const MecabError& error) {
      send(WorkerMessage::Kind::failed, error.what());
      return 1;
    }
  }
  const JobOutcome outcome = convert_file(
      arguments[3], folder, voice,
      [&](std::string_view step) { send(WorkerMessage::Kind::step, std::string(step)); },
      make_converter, interrupt->token());
  if (outcome.ok) {
    send(WorkerMessage::Kind::ok, utf8_from_path(folder));
  } else {
    send(WorkerMessage::Kind::failed, outcome.reason);
  }
  return outcome.ok ? 0 : 1;
}

struct Worker {
  std::size_t index = 0;  // into the file list
  pid_t pid = -1;
  int fd = -1;
  std::string buffer;
  std::string step = "starting";
  std::optional<WorkerMessage> end;
};

// Starts a worker for one file; its pipe's read end is returned in the worker.
std::optional<Worker> start_worker(const fs::path& self, const Options& options, std::size_t index,
                                   std::string& error) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  const std::string& file = options.files[index];
  std::vector<std::string> arguments = {self.string(), std::string(WORKER_MODE),
                                        std::string(voice_name(options.voice)),
                                        result_folder(options.out, file).string(), file};
  if (options.reader == Reader::mecab) arguments.emplace_back("mecab");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the copy only: no worker inherits another's pipe.
  posix_spawn_file_actions_adddup2(&actions, ends[1], REPORT_FD);
  pid_t pid = -1;
  const int result = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (result != 0) {
    ::close(ends[0]);
    error = std::strerror(result);
    return std::nullopt;
  }
  Worker worker;
  worker.index = index;
  worker.pid = pid;
  worker.fd = ends[0];
  return worker;
}

// Takes the complete lines out of the worker's buffer.
void take_messages(Worker& worker) {
  for (std::size_t end = worker.buffer.find('\n'); end != std::string::npos;
       end = worker.buffer.find('\n')) {
    const auto message = decode(std::string_view(worker.buffer).substr(0, end));
    worker.buffer.erase(0, end + 1);
    if (!message) continue;
    if (message->kind == WorkerMessage::Kind::step) {
      worker.step = message->text;
    } else {
      worker.end = message;
    }
  }
}

std::string exit_reason(int status) {
  if (WIFSIGNALED(status))
    return "the worker was killed by signal " + std::to_string(WTERMSIG(status));
  return "the worker ended without a result (status " + std::to_string(WEXITSTATUS(status)) + ")";
}

// What goes to stderr: plain lines, or on a terminal the same lines above a
// block of one progress line per running file that is redrawn in place.
class Report {
 public:
  explicit Report(bool live) : live_(live) {}

  void finished(std::string line) { pending_ += line + '\n'; }

  void show(const Options& options, const std::vector<Worker>& running) {
    std::string out;
    if (live_ && drawn_ > 0) out += "\r\x1b[" + std::to_string(drawn_) + "F\x1b[J";
    out += pending_;
    pending_.clear();
    drawn_ = 0;
    if (live_) {
      for (const Worker& worker : running) {
        out += options.files[worker.index] + ": " + worker.step + '\n';
        ++drawn_;
      }
    }
    write_all(STDERR_FILENO, out);
  }

 private:
  bool live_;
  std::string pending_;
  std::size_t drawn_ = 0;
};

int run_batch(const Options& options) {
  std::error_code error;
  fs::create_directories(options.out, error);
  if (error) {
    std::cerr << "tavimo-convert: cannot create " << options.out.string() << ": " << error.message()
              << '\n';
    return 1;
  }
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) {
    std::cerr << "tavimo-convert: cannot find its own program: " << error.message() << '\n';
    return 1;
  }

  std::optional<SignalDescriptor> signals;
  try {
    signals.emplace();
  } catch (const std::system_error& failure) {
    std::cerr << "tavimo-convert: " << failure.what() << '\n';
    return 1;
  }
  int interrupted = 0;

  Report report(!options.quiet && ::isatty(STDERR_FILENO) == 1);
  std::vector<Worker> running;
  std::size_t next = 0;
  bool any_failed = false;
  const auto failed = [&](std::size_t index, const std::string& reason) {
    any_failed = true;
    report.finished("failed " + options.files[index] + ": " + reason);
  };

  while (next < options.files.size() || !running.empty()) {
    while (interrupted == 0 && running.size() < options.jobs && next < options.files.size()) {
      std::string reason;
      if (auto worker = start_worker(self, options, next, reason)) {
        running.push_back(std::move(*worker));
      } else {
        failed(next, "cannot start a worker: " + reason);
      }
      ++next;
    }
    report.show(options, running);
    if (running.empty()) {
      if (interrupted != 0) break;
      continue;
    }

    std::vector<pollfd> fds;
    for (const Worker& worker : running) fds.push_back({worker.fd, POLLIN, 0});
    fds.push_back({signals->fd(), POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      std::cerr << "tavimo-convert: " << std::strerror(errno) << '\n';
      return 1;
    }
    if (fds.back().revents != 0) {
      if (const int signal = signals->take(); signal != 0 && interrupted == 0) {
        interrupted = signal;
        for (const Worker& worker : running) ::kill(worker.pid, SIGTERM);
      }
    }
    fds.pop_back();
    for (std::size_t i = fds.size(); i-- > 0;) {
      if (fds[i].revents == 0) continue;
      Worker& worker = running[i];
      char chunk[4096];
      const ssize_t got = ::read(worker.fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got > 0) {
        worker.buffer.append(chunk, static_cast<std::size_t>(got));
        take_messages(worker);
        continue;
      }
      ::close(worker.fd);
      int status = 0;
      while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
      }
      const std::string& file = options.files[worker.index];
      if (worker.end && worker.end->kind == WorkerMessage::Kind::ok) {
        report.finished("ok " + file + " -> " + worker.end->text);
      } else {
        failed(worker.index, worker.end ? worker.end->text : exit_reason(status));
      }
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  report.show(options, running);
  if (interrupted != 0) {
    // Every worker has cleaned up and ended; now end as the signal asked.
    signals.reset();
    ::signal(interrupted, SIG_DFL);
    const sigset_t all = stop_signals();
    ::raise(interrupted);
    pthread_sigmask(SIG_UNBLOCK, &all, nullptr);
    return 128 + interrupted;
  }
  return any_failed ? 1 : 0;
}

}  // namespace

int convert_main(int argc, char** argv, std::string_view version) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if ((arguments.size() == 4 || arguments.size() == 5) && arguments[0] == WORKER_MODE)
    return worker_main(arguments);

  const Command command = parse_command_line(arguments, std::thread::hardware_concurrency());
  switch (command.kind) {
    case Command::Kind::help:
      std::cout << usage_text();
      return 0;
    case Command::Kind::version:
      std::cout << "tavimo-convert " << version << '\n';
      return 0;
    case Command::Kind::usage_error:
      std::cerr << "tavimo-convert: " << command.error << '\n' << usage_text();
      return 2;
    case Command::Kind::convert:
      break;
  }
  return run_batch(command.options);
}

}  // namespace tavimo::cli
