#include "app/cli/batch.hpp"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/cli/signals.hpp"
#include "app/cli/terminal.hpp"
#include "app/cli/worker.hpp"
#include "app/core/paths.hpp"
#include "app/core/process/child_process.hpp"
#include "app/core/results.hpp"

namespace tavimo::cli {
namespace {

namespace fs = std::filesystem;

// How long an interrupted worker has to stop its job and say so before it is
// killed. Its job stops at the next step, which a document's save can hold
// up for a few seconds.
constexpr std::chrono::milliseconds INTERRUPT_GRACE{5000};

// A worker's working folder: one that only this user can enter, with the
// batch's marker in it, removed with all it holds when it goes.
class PrivateFolder {
 public:
  PrivateFolder() {
    std::string pattern = (fs::temp_directory_path() / "tavimo-convert-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::system_error(errno, std::generic_category(), "cannot make a temporary folder");
    path_ = pattern;
    mark_working_folder(path_);
  }
  PrivateFolder(PrivateFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  PrivateFolder& operator=(PrivateFolder&& other) noexcept {
    if (this != &other) {
      remove();
      path_ = std::exchange(other.path_, {});
    }
    return *this;
  }
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder() { remove(); }
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  void remove() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }

  fs::path path_;
};

// The program's temporaries in a result folder, which a worker that was
// killed leaves behind; for a FolderClaim that finds the folder to itself.
std::function<void()> removing_temporaries(const fs::path& results) {
  return [results] { static_cast<void>(remove_temporaries(results, RESULT_FILES)); };
}

// One file's worker while it runs.
struct RunningFile {
  RunningFile(std::size_t file_index, fs::path result_folder, bool made, FolderClaim held,
              PrivateFolder folder, ChildProcess worker)
      : index(file_index),
        results(std::move(result_folder)),
        made_results(made),
        claim(std::move(held)),
        working(std::move(folder)),
        process(std::move(worker)) {}

  std::size_t index;  // into the file list
  fs::path results;
  bool made_results;  // the result folder was made for this file
  // Held while the worker writes there.
  std::optional<FolderClaim> claim;
  PrivateFolder working;
  ChildProcess process;
  std::string buffer;
  std::string step = "starting";
  std::optional<WorkerMessage> end;
  // Why its report could not be read, when that failed.
  std::string read_failure;
};

// Takes the complete lines out of the worker's buffer.
void take_messages(RunningFile& running) {
  for (std::size_t end = running.buffer.find('\n'); end != std::string::npos;
       end = running.buffer.find('\n')) {
    const auto message = decode(std::string_view(running.buffer).substr(0, end));
    running.buffer.erase(0, end + 1);
    if (!message) continue;
    if (message->kind == WorkerMessage::Kind::step) {
      running.step = message->text;
    } else {
      running.end = message;
    }
  }
}

// Takes what the worker has said; false once it has let go of its report. A
// report that cannot be read is given up like one let go of, and why goes
// with the file's failure unless the worker's own last word came first.
bool receive(RunningFile& running) {
  bool open = false;
  try {
    open = running.process.receive_some(running.buffer);
  } catch (const std::system_error& failure) {
    running.read_failure = failure.what();
  }
  take_messages(running);
  return open;
}

std::string exit_reason(const ExitStatus& status) {
  if (status.signal != 0) return "the worker was killed by signal " + std::to_string(status.signal);
  return "the worker ended without a result (status " + std::to_string(status.code) + ")";
}

class Batch {
 public:
  Batch(const Options& options, unsigned cores, const fs::path& self, SignalDescriptor& signals)
      : options_(options),
        cores_(cores),
        self_(self),
        signals_(signals),
        report_(!options.quiet && ::isatty(STDERR_FILENO) == 1) {}

  // Returns the exit status, or 0 with `interrupted()` set.
  int run() {
    while (next_ < options_.files.size() || !running_.empty()) {
      while (interrupted_ == 0 && running_.size() < options_.jobs && next_ < options_.files.size())
        start(next_++);
      show();
      if (running_.empty()) {
        if (interrupted_ != 0) break;
        continue;
      }
      if (!wait()) return 1;
    }
    show();
    return any_failed_ ? 1 : 0;
  }

  [[nodiscard]] int interrupted() const { return interrupted_; }

 private:
  void start(std::size_t index) {
    const std::string& file = options_.files[index];
    FileJob job;
    job.file = file;
    job.results_dir = result_folder(options_.out, file);
    job.voice = options_.voice;
    job.reader = options_.reader;
    job.readings = options_.readings.value_or(std::filesystem::path());
    job.cores = job_cores(cores_, options_.jobs, options_.files.size() - finished_);
    std::error_code error;
    const bool made = fs::create_directories(job.results_dir, error);
    if (error) {
      failed(index, "cannot create " + job.results_dir.string() + ": " + error.message());
      return;
    }
    try {
      // What a killed worker of an earlier batch left there goes first.
      FolderClaim claim(job.results_dir, removing_temporaries(job.results_dir));
      PrivateFolder working;
      job.working_dir = working.path();
      ChildProcess process({self_, worker_arguments(job), {REPORT_FD}, false});
      running_.emplace_back(index, job.results_dir, made, std::move(claim), std::move(working),
                            std::move(process));
    } catch (const std::system_error& failure) {
      if (made) fs::remove_all(job.results_dir, error);
      failed(index, "cannot start a worker: " + failure.code().message());
    }
  }

  void failed(std::size_t index, const std::string& reason) {
    any_failed_ = true;
    ++finished_;
    report_.finished("failed " + shown_name(options_.files[index]) + ": " + one_line(reason));
  }

  void show() {
    std::vector<Report::Running> shown;
    for (const RunningFile& file : running_)
      shown.push_back({shown_name(options_.files[file.index]), one_line(file.step)});
    report_.show(shown);
  }

  // Waits for the workers to say something or end, and for a signal; false
  // when waiting failed.
  bool wait() {
    std::vector<pollfd> fds;
    for (const RunningFile& file : running_) fds.push_back({file.process.fd(), POLLIN, 0});
    fds.push_back({signals_.fd(), POLLIN, 0});
    int timeout = -1;
    if (interrupted_ != 0) {
      timeout = static_cast<int>(std::max<std::int64_t>(
          0,
          std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now())
              .count()));
    }
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready < 0) {
      if (errno == EINTR) return true;
      std::cerr << "tavimo-convert: " << std::strerror(errno) << '\n';
      return false;
    }
    if (ready == 0 && interrupted_ != 0) {
      // Past the grace: whoever is left is ended now, after a last look at
      // what it said.
      while (!running_.empty()) {
        RunningFile& file = running_.back();
        static_cast<void>(receive(file));
        end_of(running_.size() - 1, file.process.stop({}));
      }
      return true;
    }
    if (fds.back().revents != 0) {
      if (const int signal = signals_.take(); signal != 0 && interrupted_ == 0) {
        interrupted_ = signal;
        deadline_ = std::chrono::steady_clock::now() + INTERRUPT_GRACE;
        for (RunningFile& file : running_) file.process.signal(SIGTERM);
      }
    }
    fds.pop_back();
    for (std::size_t i = fds.size(); i-- > 0;) {
      if (fds[i].revents == 0) continue;
      RunningFile& file = running_[i];
      if (receive(file)) continue;
      // The worker has let go of its report: it is ending.
      std::optional<ExitStatus> status = file.process.wait_for(STOP_GRACE);
      end_of(i, status ? *status : file.process.stop());
    }
    return true;
  }

  // Reports the end of running_[i] and lets go of it with its working folder,
  // and of its result folder when it failed and the folder was made for it.
  void end_of(std::size_t i, const ExitStatus& status) {
    RunningFile& file = running_[i];
    const std::string& name = options_.files[file.index];
    if (file.end && file.end->kind == WorkerMessage::Kind::ok) {
      ++finished_;
      // The folder as this batch named it: the worker's line has lost its
      // line ends.
      report_.finished("ok " + shown_name(name) + " -> " +
                       shown_name(utf8_from_path(file.results)));
    } else {
      file.claim.reset();
      if (file.made_results) {
        std::error_code ignored;
        fs::remove_all(file.results, ignored);
      } else if (!file.end) {
        // A worker that was killed (the OOM killer, say) left what it was
        // writing; it goes unless another instance writes there now.
        const FolderClaim alone(file.results, removing_temporaries(file.results));
      }
      std::string reason = file.end ? file.end->text : exit_reason(status);
      if (!file.end && !file.read_failure.empty()) reason += "; " + file.read_failure;
      failed(file.index, reason);
    }
    running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
  }

  const Options& options_;
  const unsigned cores_;
  const fs::path self_;
  SignalDescriptor& signals_;
  Report report_;
  std::vector<RunningFile> running_;
  std::size_t next_ = 0;
  std::size_t finished_ = 0;
  bool any_failed_ = false;
  int interrupted_ = 0;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace

namespace {

// The path `path` names, links followed as far as it exists.
std::string resolved(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) absolute = path;
  fs::path real = fs::weakly_canonical(absolute, error);
  if (error) real = absolute.lexically_normal();
  return real.generic_string();
}

}  // namespace

std::optional<std::string> out_collision_error(const Options& options) {
  // The inputs, by where they really are; sorted, so that those below a
  // folder follow one another.
  std::map<std::string, const std::string*> inputs;
  for (const std::string& file : options.files)
    inputs.emplace(resolved(path_from_utf8(file)), &file);
  for (const std::string& file : options.files) {
    const std::string folder = resolved(result_folder(options.out, file));
    if (const auto same = inputs.find(folder); same != inputs.end()) {
      return "the result folder of " + shown_name(file) + " would replace " +
             shown_name(*same->second);
    }
    const auto below = inputs.lower_bound(folder + '/');
    if (below != inputs.end() && below->first.starts_with(folder + '/')) {
      return "the result folder of " + shown_name(file) + " holds " + shown_name(*below->second);
    }
  }
  return std::nullopt;
}

unsigned job_cores(unsigned cores, unsigned jobs, std::size_t unfinished) {
  const std::size_t at_once = std::max<std::size_t>(1, std::min<std::size_t>(jobs, unfinished));
  return std::max(1U, static_cast<unsigned>(cores / at_once));
}

int run_batch(const Options& options, unsigned cores) {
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
  int status = 0;
  {
    Batch batch(options, cores, self, *signals);
    status = batch.run();
    interrupted = batch.interrupted();
  }
  if (interrupted != 0) {
    // Every worker has ended and its folders are gone; now end as the signal
    // asked.
    signals.reset();
    return end_by_signal(interrupted);
  }
  return status;
}

}  // namespace tavimo::cli
