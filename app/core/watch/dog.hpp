#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "app/core/app_state.hpp"
#include "app/core/own_writes.hpp"
#include "app/core/watch/file_watcher.hpp"

namespace tavimo {

// A wall-clock second (seconds since the system clock's epoch, the fraction
// cut off) and an event's path.
using EventKey = std::pair<std::int64_t, std::string>;

// The event keys seen so far in this run. The handler drops the keys of past
// seconds: while the clock does not go back they can never be seen again, so
// the cache holds no more than one second's events.
class FileCache {
 public:
  // Enters the key; true when it was not there before. Check and entry are one
  // step, so two threads can never both see a key as new.
  [[nodiscard]] bool insert(EventKey key);
  [[nodiscard]] bool contains(const EventKey& key) const;
  [[nodiscard]] std::size_t size() const;
  // Drops every key of a second before `second`.
  void forget_before(std::int64_t second);

 private:
  mutable std::mutex mutex_;
  std::set<EventKey> keys_;
};

// The current wall-clock second.
[[nodiscard]] std::int64_t system_clock_seconds();

// The folder watch's handler: re-converts the chosen file each time a file of
// its name is modified anywhere in the watched tree, at most once per path and
// clock second, and has the new job play its audio.
class dog : public WatchHandler {
 public:
  using Clock = std::function<std::int64_t()>;

  // `replace2hangul` starts one conversion job and returns at once; it is
  // called on the watch thread.
  // `own_writes`, the program's record of its own writes, tells them apart
  // from saves by other programs; without one every event is taken for a
  // save by another program.
  dog(AppState& state, std::function<void()> replace2hangul, Clock clock = system_clock_seconds,
      OwnWrites* own_writes = nullptr);

  // Per event, in this order: stop for the chosen file when the program wrote
  // it itself and nobody has changed it since (such an event enters no key,
  // so a save by another program within the same second still counts); enter
  // (second, path) in file_cache, and stop if it was there; stop for a folder;
  // when the base name is exactly target_file (same characters, same case),
  // set the play flag to "play" and start a job.
  void on_modified(const std::string& path, bool is_directory) override;

  // One cache for the whole program, shared by every dog, so keys from an
  // earlier watch still count in a later one.
  [[nodiscard]] static FileCache& file_cache();

 private:
  AppState& state_;
  std::function<void()> replace2hangul_;
  Clock clock_;
  OwnWrites* own_writes_;
};

}  // namespace tavimo
