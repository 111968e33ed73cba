#include "app/core/text/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "app/core/paths.hpp"

namespace tavimo {
namespace {

inline constexpr std::size_t CHUNK = std::size_t{64} << 10;

[[nodiscard]] std::string describe(const std::filesystem::path& path) {
  return "'" + utf8_from_path(path) + "'";
}

[[nodiscard]] std::string errno_text(int error) { return std::generic_category().message(error); }

[[noreturn]] void raise(const std::string& what, const std::string& reason) {
  throw FileError(what + ": " + reason, reason);
}

// Closes a descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now, so that a failure of close (a late write error) is seen.
  [[nodiscard]] int close() { return ::close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

// Why something that is not a regular file cannot be read as one.
[[nodiscard]] std::string not_regular(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder";
  if (S_ISFIFO(mode)) return "it is a FIFO, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a regular file";
  if (S_ISSOCK(mode)) return "it is a socket, not a regular file";
  return "it is not a regular file";
}

[[nodiscard]] std::string too_large(std::uint64_t size, std::uint64_t max_bytes) {
  return "it holds " + shown_size(size) + ", more than the limit of " + shown_size(max_bytes);
}

void write_all(int fd, std::string_view bytes, const std::string& what) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      raise(what, errno_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A name for the new file that no other writer picks: the target's name
// behind a dot, so that it stays out of the way, and a random tag.
[[nodiscard]] std::string temporary_name(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  // A name near the file system's limit leaves no room for the tag.
  const std::string base = target.size() > 200 ? std::string("tavimo") : target;
  char tag[40];
  std::snprintf(tag, sizeof tag, ".%016llx%04x.tmp", static_cast<unsigned long long>(random()),
                counter.fetch_add(1) & 0xFFFFu);
  return "." + base + tag;
}

// Gives the new file `fd` what the regular file it replaces had: its owner
// where the writer may give it (root may), its group where the writer belongs
// to it, and its permission bits, the group's dropped where the group could
// not be kept, since they would reach other people. Set-ID and sticky bits
// are not carried over: the new content never had what they grant (the
// kernel, too, clears the set-ID bits when anyone but root writes to such a
// file). Returns false, with errno, when the bits cannot be set.
[[nodiscard]] bool take_over_owner_and_mode(int fd, const struct stat& old) {
  mode_t mode = old.st_mode & 0777;
  if (::fchown(fd, old.st_uid, old.st_gid) != 0 &&
      ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
    mode &= ~static_cast<mode_t>(S_IRWXG);
  }
  return ::fchmod(fd, mode) == 0;
}

}  // namespace

std::string shown_size(std::uint64_t bytes) {
  const std::uint64_t mib = std::uint64_t{1} << 20;
  // A limit below a MiB, such as the settings file's, in KiB.
  const std::uint64_t unit = bytes >= mib ? mib : 1024;
  const std::string name = unit == mib ? " MiB" : " KiB";
  if (bytes % unit == 0) return std::to_string(bytes / unit) + name;
  return std::to_string((bytes + unit / 2) / unit) + name + " (" + std::to_string(bytes) +
         " bytes)";
}

std::string replace_line_ends(std::string_view text, std::string_view with) {
  std::string out;
  out.reserve(text.size() + text.size() / 64 * (with.size() > 1 ? with.size() - 1 : 0));
  // A line goes over whole: its LF is found by memchr, and a CR before it.
  std::size_t next_lf = text.find('\n');
  for (std::size_t from = 0;;) {
    if (next_lf < from) next_lf = text.find('\n', from);
    const std::size_t lf = std::min(next_lf, text.size());
    const std::size_t end = std::min(text.substr(0, lf).find('\r', from), lf);
    out.append(text, from, end - from);
    if (end == text.size()) return out;
    out += with;
    from = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
}

std::string read_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  const std::string what = "cannot read " + describe(path);
  auto fail = [&](const std::string& reason) { raise(what, reason); };
  // A look first, so that a FIFO or a device is never opened at all (opening
  // one can block, or act on the device); the check on the open descriptor
  // closes the gap in which the name could be swapped.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    fail(errno == ENOENT ? std::string("no such file") : errno_text(errno));
  }
  if (!S_ISREG(st.st_mode)) fail(not_regular(st.st_mode));
  const Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) fail(errno_text(errno));
  if (::fstat(fd.get(), &st) != 0) fail(errno_text(errno));
  if (!S_ISREG(st.st_mode)) fail(not_regular(st.st_mode));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > max_bytes) fail(too_large(size, max_bytes));

  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  char buffer[CHUNK];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno_text(errno));
    }
    if (n == 0) break;
    // A file that grows while we read it is held to the same limit.
    if (static_cast<std::uint64_t>(n) > max_bytes - bytes.size()) {
      fail(too_large(bytes.size() + static_cast<std::uint64_t>(n), max_bytes));
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

struct FileReplacement::State {
  std::string what;
  Fd dir;
  std::string temporary;
  Fd out;
  std::string buffer;
  Durability durability = Durability::on_disk;
  bool flushed = false;  // on disk as far as written
  bool created = false;
  bool kept = false;

  ~State() {
    if (created && !kept) ::unlinkat(dir.get(), temporary.c_str(), 0);
  }
};

FileReplacement::FileReplacement(const std::filesystem::path& path, Durability durability)
    : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.durability = durability;
  state.what = "cannot write " + describe(path);
  auto fail = [&](const std::string& reason) { raise(state.what, reason); };
  const std::filesystem::path folder =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  name_ = path.filename().string();
  if (name_.empty() || name_ == "." || name_ == "..") fail("it is not a file name");

  state.dir.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (state.dir.get() < 0) {
    fail(errno == ENOENT || errno == ENOTDIR ? std::string("the folder does not exist")
                                             : errno_text(errno));
  }
  // What is there now: its permissions carry over; a link is replaced, not
  // followed.
  struct stat old {};
  bool replacing = false;
  if (::fstatat(state.dir.get(), name_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(old.st_mode)) fail("it is a folder");
    replacing = S_ISREG(old.st_mode);
  } else if (errno != ENOENT) {
    fail(errno_text(errno));
  }

  for (int attempt = 0; attempt < 16 && state.out.get() < 0; ++attempt) {
    state.temporary = temporary_name(name_);
    // 0666 as any new file: the umask decides, as it would for the target.
    const int fd = ::openat(state.dir.get(), state.temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      state.out.reset(fd);
      state.created = true;
    } else if (errno != EEXIST) {
      fail("cannot create a file in its folder (" + errno_text(errno) + ")");
    }
  }
  if (state.out.get() < 0) fail("cannot create a file in its folder");

  if (replacing && !take_over_owner_and_mode(state.out.get(), old)) fail(errno_text(errno));
  state.buffer.reserve(CHUNK);
}

FileReplacement::~FileReplacement() = default;

void FileReplacement::write(std::string_view bytes) {
  State& state = *state_;
  if (state.kept) throw std::logic_error("the file is in place and takes no more bytes");
  if (!bytes.empty()) state.flushed = false;
  if (state.buffer.size() + bytes.size() > CHUNK) {
    write_all(state.out.get(), state.buffer, state.what);
    state.buffer.clear();
    if (bytes.size() > CHUNK) {
      write_all(state.out.get(), bytes, state.what);
      return;
    }
  }
  state.buffer.append(bytes);
}

void FileReplacement::flush() {
  State& state = *state_;
  if (state.kept || state.flushed) return;
  write_all(state.out.get(), state.buffer, state.what);
  state.buffer.clear();
  // On disk before the name points at it, or a power cut could leave the name
  // on an empty file.
  if (state.durability == Durability::on_disk && ::fsync(state.out.get()) != 0)
    raise(state.what, errno_text(errno));
  state.flushed = true;
}

void FileReplacement::commit() {
  State& state = *state_;
  if (state.kept) return;
  auto fail = [&](const std::string& reason) { raise(state.what, reason); };
  flush();
  state.buffer = std::string();
  const bool on_disk = state.durability == Durability::on_disk;
  if (state.out.close() != 0) fail(errno_text(errno));
  if (::renameat(state.dir.get(), state.temporary.c_str(), state.dir.get(), name_.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(state.dir.get(), state.temporary.c_str(), 0);
    state.kept = true;  // nothing left to remove
    fail(error == EISDIR ? std::string("it is a folder") : errno_text(error));
  }
  state.kept = true;
  // The rename itself is only lasting once the folder is on disk.
  if (on_disk && ::fsync(state.dir.get()) != 0 && errno != EINVAL) fail(errno_text(errno));
}

void replace_file(const std::filesystem::path& path,
                  const std::function<void(const ByteWriter&)>& fill) {
  FileReplacement file(path);
  fill([&](std::string_view bytes) { file.write(bytes); });
  file.commit();
}

void write_file(const std::filesystem::path& path, std::string_view bytes, Durability durability) {
  FileReplacement file(path, durability);
  file.write(bytes);
  file.commit();
}

void write_text_file(const std::filesystem::path& path, std::string_view text) {
  // In chunks: a large text is never copied whole, and a listing's millions
  // of short lines do not go out one by one.
  replace_file(path, [&](const ByteWriter& write) {
    std::string chunk;
    chunk.reserve(CHUNK);
    for (std::size_t from = 0;;) {
      const std::size_t at = text.find('\n', from);
      const std::string_view line = text.substr(from, at - from);
      if (line.size() >= CHUNK) {
        write(chunk);
        chunk.clear();
        write(line);
      } else {
        chunk += line;
      }
      if (at == std::string_view::npos) break;
      chunk += "\r\n";
      from = at + 1;
      if (chunk.size() >= CHUNK) {
        write(chunk);
        chunk.clear();
      }
    }
    write(chunk);
  });
}

}  // namespace tavimo
