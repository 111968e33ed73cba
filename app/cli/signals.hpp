#pragma once

#include <atomic>
#include <stop_token>
#include <thread>

namespace tavimo::cli {

// Ctrl-C reaches tavimo-convert and, on a terminal, every file worker too.
// Neither dies of it: both take SIGINT, SIGTERM and SIGHUP through a
// signalfd. The
// batch passes SIGTERM on to its workers, starts no more, waits for them and
// then ends by the signal it got; a worker stops its job at the next step (or
// cancels its speech request).

// SIGINT, SIGTERM and SIGHUP, held back from their default action for the whole
// process and readable from a descriptor instead. Made before any thread, so
// that every thread inherits the blocked mask; workers started afterwards
// inherit it too and so cannot be ended before they watch for it themselves.
class SignalDescriptor {
 public:
  // Throws std::system_error when there is no signalfd.
  SignalDescriptor();
  SignalDescriptor(const SignalDescriptor&) = delete;
  SignalDescriptor& operator=(const SignalDescriptor&) = delete;
  ~SignalDescriptor();

  [[nodiscard]] int fd() const { return fd_; }
  // The signal that arrived, or 0.
  [[nodiscard]] int take() const;

 private:
  int fd_ = -1;
};

// Ends the process by signal `number`, as the default action would have, once the
// signals are no longer held back: the exit status a shell expects of a
// program interrupted by Ctrl-C. Returns 128 + number should it come back.
[[nodiscard]] int end_by_signal(int number);

// A worker's stop request for SIGINT, SIGTERM or SIGHUP, or for the hang-up
// of the descriptor `watched` (the worker's report, whose other end closes
// when the batch is gone), from a thread that waits for any of them or for
// the worker's end.
class StopOnSignal {
 public:
  // Throws std::system_error when the signals cannot be watched. A
  // `watched` of -1, or one that is not open, is not watched.
  explicit StopOnSignal(int watched = -1);
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;
  ~StopOnSignal();

  [[nodiscard]] std::stop_token token() const { return stop_.get_token(); }
  // Whether the stop came from the watched descriptor's hang-up.
  [[nodiscard]] bool hung_up() const { return hung_up_.load(); }

 private:
  void watch();

  SignalDescriptor signals_;
  const int watched_;
  std::atomic<bool> hung_up_{false};
  int wake_ = -1;
  std::stop_source stop_;
  std::jthread watcher_;
};

}  // namespace tavimo::cli
