#include "app/core/watch/dog.hpp"

#include <chrono>
#include <filesystem>

namespace tavimo {

bool FileCache::insert(EventKey key) {
  std::lock_guard lock(mutex_);
  return keys_.insert(std::move(key)).second;
}

bool FileCache::contains(const EventKey& key) const {
  std::lock_guard lock(mutex_);
  return keys_.contains(key);
}

std::int64_t system_clock_seconds() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::floor<std::chrono::seconds>(now).count();
}

dog::dog(AppState& state, std::function<void()> replace2hangul, Clock clock)
    : state_(state), replace2hangul_(std::move(replace2hangul)), clock_(std::move(clock)) {}

FileCache& dog::file_cache() {
  static FileCache cache;
  return cache;
}

void dog::on_modified(const std::string& path, bool is_directory) {
  // The key counts every event, a folder's or another file's included.
  if (!file_cache().insert({clock_(), path})) return;
  if (is_directory) return;
  // The platform's own separators: on Windows "/" and "\", here only "/".
  const std::string base_name = std::filesystem::path(path).filename().string();
  const auto target_file = state_.target_file();
  if (!target_file || base_name != *target_file) return;
  state_.set_var_btn1("play");
  replace2hangul_();
}

}  // namespace tavimo
