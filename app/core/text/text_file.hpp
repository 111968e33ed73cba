#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavimo {

// A file that cannot be read or written. what() names the path; reason() is
// the cause alone ("no such file", "it is a FIFO, not a regular file", ...),
// for callers that name the file in their own words.
class FileError : public std::runtime_error {
 public:
  FileError(const std::string& message, std::string reason)
      : std::runtime_error(message), reason_(std::move(reason)) {}
  [[nodiscard]] const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// Replaces every line end (CR LF, CR or LF, each counted once) by `with`.
//   replace_line_ends("a\r\nb\rc\nd", "|") == "a|b|c|d"
[[nodiscard]] std::string replace_line_ends(std::string_view text, std::string_view with);

// The whole file as bytes. Only a regular file is read: a FIFO, a device or a
// folder is refused before anything could block on it, and so is a file that
// holds more than `max_bytes` (its size and the limit in the message). Throws
// FileError.
[[nodiscard]] std::string read_file(
    const std::filesystem::path& path,
    std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max());

// "12 MiB (12582912 bytes)", "64 KiB": a size as the messages show it, in
// KiB below a MiB.
[[nodiscard]] std::string shown_size(std::uint64_t bytes);

// Hands `fill` a function that appends bytes to the new file.
using ByteWriter = std::function<void(std::string_view)>;

// Replaces the file at `path` with what `fill` writes, so that a reader, a
// crash or a power cut sees either the old file or the whole new one:
//  - the bytes go to a new file with a unique name beside `path`, created
//    exclusively and never through a symbolic link;
//  - the new file gets the permission bits, owner and group of the regular
//    file it replaces as far as the writer may give them (the group's bits
//    go where its group cannot be kept; set-ID and sticky bits never carry
//    over), or, where there was none, 0666 less the umask as any new file;
//  - it is flushed to disk, renamed over `path`, and the folder is flushed.
// A symbolic link at `path` is replaced, never written through. When `fill`
// throws or anything fails, the new file is removed, what was at `path` stays,
// and the exception (FileError for our own failures) goes on.
void replace_file(const std::filesystem::path& path,
                  const std::function<void(const ByteWriter&)>& fill);

// Whether a written file is waited for on disk before it is put in place.
enum class Durability : bool {
  // Flushed to disk, and its folder after the rename: a crash or a power cut
  // leaves the old file or the whole new one.
  on_disk,
  // Put in place the same way, so that no reader sees half of it, but left
  // to the system to write out when it will: for a working file that no one
  // needs after a crash, and that a job waiting on the disk would only delay.
  scratch,
};

// A file replaced as replace_file replaces it, its bytes written a piece at a
// time for as long as they take to come: they go to the new file beside
// `path`, and only commit() puts it in place. Dropped before that, the new
// file is removed and what is at `path` stays. Throws FileError.
class FileReplacement {
 public:
  explicit FileReplacement(const std::filesystem::path& path,
                           Durability durability = Durability::on_disk);
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  void write(std::string_view bytes);
  // Flushes what is written to disk (unless it is scratch) now, so that
  // commit() does not wait for it: the slow part of a replacement done ahead.
  void flush();
  // Flushes the new file to disk (unless it is scratch or flushed since its
  // last write) and renames it over `path`.
  void commit();

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::string name_;
};

// replace_file with `bytes` as the content. Throws FileError.
void write_file(const std::filesystem::path& path, std::string_view bytes,
                Durability durability = Durability::on_disk);

// Text files are written as UTF-8 without a byte-order mark, each "\n" of
// `text` as CR LF.
void write_text_file(const std::filesystem::path& path, std::string_view text);

}  // namespace tavimo
