#pragma once

// Writing a file so that it takes its path's place whole. The bytes go to a
// temporary of its own beside the target, `.<name>.<random>.tmp`, created
// new (never an existing file, never through a symbolic link); once complete
// it is flushed to disk and renamed over the target, so a crash leaves the
// old file or the new one, and a link at the target is replaced, not
// followed. The new file keeps the permission bits, owner and group of the
// regular file it replaces as far as the writer may give them (the group's
// bits go where its group cannot be kept; set-ID and sticky bits never carry
// over); a file new to the path gets 0666 less the umask.
//
//   ReplacingFile file(path, ReplacingFile::OnFailure::KEEP_OLD);
//   file.stream() << audio;
//   file.commit();   // without it, the temporary goes and `path` stays

#include <filesystem>
#include <memory>
#include <ostream>

namespace wendrel::detail {

class ReplacingFile {
 public:
  // What leaving without commit() or discard_with_target() does.
  enum class OnFailure {
    KEEP_OLD,      // the temporary is removed; the target stays as it was
    KEEP_PARTIAL,  // the temporary, as far as it got, replaces the target
  };

  // Creates the temporary. Throws std::filesystem::filesystem_error naming
  // `target` when the file could not be made: its folder is missing or
  // closed to us, the target is a folder, or it is a file we may not write.
  ReplacingFile(std::filesystem::path target, OnFailure on_failure);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  // Where the bytes go; it fails (badbit) when a write fails.
  [[nodiscard]] std::ostream& stream();

  // Flushes the bytes to disk, renames the temporary over the target and
  // flushes the folder. Throws std::filesystem::filesystem_error naming the
  // target; the leaving rule then applies.
  void commit();

  // Removes the temporary and whatever is at the target.
  void discard_with_target() noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace wendrel::detail
