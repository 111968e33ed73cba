#pragma once

#include <condition_variable>
#include <mutex>

namespace tavimo::test {

// Holds the threads that wait at it until it is opened; stays open from then
// on. Tests use it instead of sleeps, to stand for slow work.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  [[nodiscard]] bool is_open() {
    std::lock_guard lock(mutex_);
    return open_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

}  // namespace tavimo::test
