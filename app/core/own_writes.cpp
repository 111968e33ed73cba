/*
 * Recognises files the program wrote itself by comparing what lstat reports now with what it
 * reported when the write ended. A Writing counts itself in on construction and records the
 * identity on destruction; is_own() waits for that count to reach zero before comparing. One mutex
 * guards the entries the two sides share.
 */
#include "app/core/own_writes.hpp"

#include <sys/stat.h>

#include <chrono>
#include <utility>

namespace tavimo {

std::optional<FileIdentity> identity_of(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return std::nullopt;
  return FileIdentity{
      static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
      static_cast<std::int64_t>(status.st_size), static_cast<std::int64_t>(status.st_mtim.tv_sec),
      static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

std::optional<OwnWrites::Key> OwnWrites::key_of(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  // A bare "hiragana.docx" has an empty parent, and lstat on an empty path fails, so the current
  // folder stands in.
  if (folder.empty()) folder = ".";
  const std::optional<FileIdentity> identity = identity_of(folder);
  if (!identity) return std::nullopt;
  return Key{identity->device, identity->inode, path.filename().string()};
}

OwnWrites::OwnWrites(std::function<void()> on_wait) : on_wait_(std::move(on_wait)) {}

OwnWrites::Writing::Writing(OwnWrites* owner, std::filesystem::path path)
    : owner_(owner), path_(std::move(path)) {
  if (owner_ == nullptr) return;
  key_ = key_of(path_);
  // With no key, because the folder could not be read, the destructor skips end() too, keeping the
  // count balanced.
  if (key_) owner_->begin(*key_);
}

OwnWrites::Writing::~Writing() {
  if (key_) owner_->end(*key_, path_);
}

OwnWrites::Writing OwnWrites::writing(const std::filesystem::path& path) {
  return Writing(this, path);
}

void OwnWrites::begin(const Key& key) {
  std::lock_guard lock(mutex_);
  // A count, not a flag: with two overlapping writes, the first to end leaves 1 and waiters stay.
  ++entries_[key].writers;
}

void OwnWrites::end(const Key& key, const std::filesystem::path& path) {
  // Taken before the lock, but while the entry still counts as being written,
  // so a waiting is_own() sees the identity that this write left.
  const std::optional<FileIdentity> identity = identity_of(path);
  {
    std::lock_guard lock(mutex_);
    Entry& entry = entries_[key];
    --entry.writers;
    entry.identity = identity;
  }
  written_.notify_all();
}

bool OwnWrites::is_own(const std::filesystem::path& path) {
  const std::optional<Key> key = key_of(path);
  if (!key) return false;
  std::unique_lock lock(mutex_);
  if (!entries_.contains(*key)) return false;
  // A write never takes long; the bound only keeps a stuck writer from
  // stopping the watch for good.
  if (entries_[*key].writers > 0 && on_wait_) on_wait_();
  written_.wait_for(lock, std::chrono::seconds(5), [&] { return entries_[*key].writers == 0; });
  const std::optional<FileIdentity> recorded = entries_[*key].identity;
  // The copy lets the file be examined without holding up writers.
  lock.unlock();
  return recorded && recorded == identity_of(path);
}

}  // namespace tavimo
