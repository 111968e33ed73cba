#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/watch/file_watcher.hpp"
#include "app/tests/support/files.hpp"

namespace tavimo::test {

// Writes a temporary file next to `path` and renames it onto `path`, as
// office programs save.
inline void save_by_rename(const std::filesystem::path& path, std::string_view text = "text") {
  const auto temporary = path.parent_path() / (".~tmp" + path.filename().string());
  write_file(temporary, text);
  std::filesystem::rename(temporary, path);
}

struct Event {
  std::string path;
  bool is_directory = false;
  friend bool operator==(const Event&, const Event&) = default;
};

// Records the events it is handed, optionally after passing them on, and lets
// the test wait for one without sleeping.
class RecordingHandler : public WatchHandler {
 public:
  RecordingHandler() = default;
  explicit RecordingHandler(WatchHandler& next) : next_(&next) {}

  void on_modified(const std::string& path, bool is_directory) override {
    if (next_ != nullptr) next_->on_modified(path, is_directory);
    std::lock_guard lock(mutex_);
    events_.push_back({path, is_directory});
    changed_.notify_all();
  }

  // Waits until `event` has been recorded; false after a generous timeout.
  [[nodiscard]] bool wait_for(const Event& event) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
      for (const auto& seen : events_) {
        if (seen == event) return true;
      }
      return false;
    });
  }

  [[nodiscard]] std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  [[nodiscard]] int count(const Event& event) const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& seen : events_) n += seen == event ? 1 : 0;
    return n;
  }

 private:
  WatchHandler* next_ = nullptr;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

// Collects the reasons a watcher reports.
class Reports {
 public:
  [[nodiscard]] WatchErrorReport sink() {
    return [this](std::string_view reason) {
      std::lock_guard lock(mutex_);
      reasons_.emplace_back(reason);
      changed_.notify_all();
    };
  }
  [[nodiscard]] bool wait_for_any() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return !reasons_.empty(); });
  }
  [[nodiscard]] std::vector<std::string> reasons() const {
    std::lock_guard lock(mutex_);
    return reasons_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> reasons_;
};

}  // namespace tavimo::test
