#pragma once

#include <memory>

#include "app/core/log/log_sink.hpp"
#include "app/core/speech/speech.hpp"

namespace tavimo {

class MessageLog;

// The one place where job threads reach the GUI thread: inserts into the
// message log, and the files a job wants opened (its automatic playback).
// Sink calls queue their text in the order they arrive, which keeps each
// thread's order; one event queued to the log carries out everything that
// has gathered by the time the GUI thread gets to it.
class LogBridge {
 public:
  // `log` must outlive the bridge or be detached from it first.
  explicit LogBridge(MessageLog* log);
  LogBridge(const LogBridge&) = delete;
  LogBridge& operator=(const LogBridge&) = delete;
  ~LogBridge();

  // A sink that any thread may call, also after detach() or after the bridge
  // is gone; such late inserts are dropped.
  [[nodiscard]] LogSink sink() const;

  // An opener that any thread may call: `open` gets the file on the GUI
  // thread, after the inserts issued before the call. Dropped like inserts
  // once the bridge is detached or gone.
  [[nodiscard]] FileOpener opener(FileOpener open) const;

  // From now on inserts are dropped, including those already queued. Call on
  // the GUI thread before the log goes away.
  void detach();

 private:
  struct Target;
  std::shared_ptr<Target> target_;
};

}  // namespace tavimo
