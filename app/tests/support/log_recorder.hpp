#pragma once

#include <mutex>
#include <string>

#include "app/core/log/log_sink.hpp"

namespace tavimo::test {

// Collects the inserts of a message log and reads the log back as the window
// would show it, newest insert on top. Any thread may write to it.
class LogRecorder {
 public:
  [[nodiscard]] LogSink sink() {
    return [this](std::string insert) {
      std::lock_guard lock(mutex_);
      text_.insert(0, insert);
    };
  }
  [[nodiscard]] std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

}  // namespace tavimo::test
