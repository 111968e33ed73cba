#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

namespace tavimo {

// What tells one version of a file from another: a save by rename gives a new
// inode, a save in place a new size or modification time (nanoseconds, so two
// saves within one second still differ).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtime_seconds = 0;
  std::int64_t mtime_nanoseconds = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of what is at `path` now (links not followed); none when
// nothing is there.
[[nodiscard]] std::optional<FileIdentity> identity_of(const std::filesystem::path& path);

// The files the program itself has written, each with the identity it had
// right after the write. The folder watch asks it about each event for the
// chosen file: a file that still has the identity we gave it changed because
// of us, and must not start another conversion. The program makes one at
// start-up and hands it to its jobs, their speech stage and the watch.
//
// A file is named by its folder's identity and its own name, so the job's
// "base/save/hiragana.docx" and the watch's "/abs/base/./save/hiragana.docx"
// are the same entry.
//
//   {
//     OwnWrites::Writing writing = own_writes.writing(path);
//     document.save(path);
//   }  // identity recorded here, also when the save throws
class OwnWrites {
 public:
  // `on_wait`, when set, is told each time a question starts to wait for a
  // write of ours to end; it is called with the registry's lock held and must
  // not call back into it.
  explicit OwnWrites(std::function<void()> on_wait = {});
  OwnWrites(const OwnWrites&) = delete;
  OwnWrites& operator=(const OwnWrites&) = delete;

  // Marks `path` as being written until it is destroyed, and then records its
  // identity. Meanwhile is_own() for that file waits, so an event that
  // overtakes the recording is still recognised. Made for no registry (a
  // null `owner`), it records nothing: a job run without one.
  class Writing {
   public:
    Writing(OwnWrites* owner, std::filesystem::path path);
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;
    ~Writing();

   private:
    OwnWrites* owner_;
    std::filesystem::path path_;
    std::optional<std::tuple<std::uint64_t, std::uint64_t, std::string>> key_;
  };

  [[nodiscard]] Writing writing(const std::filesystem::path& path);

  // True when the file at `path` is as we last wrote it. Waits (a few seconds
  // at most) while we are writing it. Callable from any thread.
  [[nodiscard]] bool is_own(const std::filesystem::path& path);

 private:
  using Key = std::tuple<std::uint64_t, std::uint64_t, std::string>;
  struct Entry {
    int writers = 0;
    std::optional<FileIdentity> identity;
  };
  [[nodiscard]] static std::optional<Key> key_of(const std::filesystem::path& path);
  void begin(const Key& key);
  void end(const Key& key, const std::filesystem::path& path);

  const std::function<void()> on_wait_;
  std::mutex mutex_;
  std::condition_variable written_;
  std::map<Key, Entry> entries_;  // guarded by mutex_
};

// Runs `write`, which writes the file at `path`, as a write of the program's
// own in `own_writes` (none: nothing is recorded), and returns what it
// returns.
template <typename Write>
decltype(auto) write_own(OwnWrites* own_writes, const std::filesystem::path& path, Write&& write) {
  const OwnWrites::Writing writing(own_writes, path);
  return std::forward<Write>(write)();
}

}  // namespace tavimo
