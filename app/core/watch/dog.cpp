#include "app/core/watch/dog.hpp"

#include <chrono>
#include <filesystem>

namespace tavimo {

bool FileCache::insert(EventKey key) {
  std::lock_guard lock(mutex_);
  return keys_.insert(std::move(key)).second;
}

void FileCache::forget_before(std::int64_t second) {
  std::lock_guard lock(mutex_);
  // Keys are ordered by their second first, so the past is one range.
  keys_.erase(keys_.begin(), keys_.lower_bound({second, std::string()}));
}

std::size_t FileCache::size() const {
  std::lock_guard lock(mutex_);
  return keys_.size();
}

bool FileCache::contains(const EventKey& key) const {
  std::lock_guard lock(mutex_);
  return keys_.contains(key);
}

std::int64_t system_clock_seconds() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::floor<std::chrono::seconds>(now).count();
}

dog::dog(AppState& state, std::function<void()> replace2hangul, Clock clock, OwnWrites* own_writes)
    : state_(state),
      replace2hangul_(std::move(replace2hangul)),
      clock_(std::move(clock)),
      own_writes_(own_writes) {}

FileCache& dog::file_cache() {
  static FileCache cache;
  return cache;
}

void dog::on_modified(const std::string& path, bool is_directory) {
  // The platform's own separators: on Windows "/" and "\", here only "/".
  const std::string base_name = std::filesystem::path(path).filename().string();
  const auto target_file = state_.target_file();
  const bool chosen_name = !is_directory && target_file && base_name == *target_file;
  // Our own write of the chosen file (a job saving hiragana.docx that is also
  // its input) would otherwise start the next job, and that one the next.
  if (chosen_name && own_writes_ != nullptr && own_writes_->is_own(std::filesystem::path(path)))
    return;
  // The key counts every other event, a folder's or another file's included.
  // Only one watch thread runs at a time, so no key of the current second or
  // a later one is ever dropped here.
  const std::int64_t second = clock_();
  file_cache().forget_before(second);
  if (!file_cache().insert({second, path})) return;
  if (!chosen_name) return;
  state_.set_var_btn1("play");
  replace2hangul_();
}

}  // namespace tavimo
