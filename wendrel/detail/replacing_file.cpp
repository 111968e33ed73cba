#include "wendrel/detail/replacing_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <random>
#include <streambuf>
#include <string>
#include <system_error>
#include <utility>

namespace wendrel::detail {
namespace {

namespace fs = std::filesystem;

// Names tried before giving up on finding a free one.
constexpr int NAME_ATTEMPTS = 16;

std::error_code last_error() { return {errno, std::generic_category()}; }

[[noreturn]] void fail(const char* what, const fs::path& target, std::error_code error) {
  throw fs::filesystem_error(what, target, error);
}

fs::path folder_of(const fs::path& target) {
  fs::path folder = target.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

fs::path temporary_beside(const fs::path& target) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char HEX[] = "0123456789abcdef";
  std::string tag;
  for (std::uint64_t n = random(), i = 0; i < 16; ++i, n >>= 4) tag += HEX[n & 0xF];
  // rename() works only within one file system, hence the target's own folder.
  return folder_of(target) / ("." + target.filename().string() + "." + tag + ".tmp");
}

// Gives the new file `fd` what the regular file it replaces had: its owner
// where the writer may give it (root may), its group where the writer belongs
// to it, and its permission bits, the group's dropped where the group could
// not be kept, since they would reach other people. Set-ID and sticky bits
// are not carried over: the new content never had what they grant (the
// kernel, too, clears the set-ID bits when anyone but root writes to such a
// file).
std::error_code take_over_owner_and_mode(int fd, const struct stat& old) {
  mode_t mode = old.st_mode & 0777;
  if (::fchown(fd, old.st_uid, old.st_gid) != 0 &&
      ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
    mode &= ~static_cast<mode_t>(S_IRWXG);
  }
  if (::fchmod(fd, mode) != 0) return last_error();
  return {};
}

// Bytes buffered in memory and written to a descriptor it does not own.
class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd) : fd_(fd) {
    setp(buffer_.data(), buffer_.data() + buffer_.size());
  }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n <= epptr() - pptr()) {
      traits_type::copy(pptr(), s, static_cast<std::size_t>(n));
      pbump(static_cast<int>(n));
      return n;
    }
    // A large piece skips the buffer.
    if (!drain() || !write_all(s, static_cast<std::size_t>(n))) return 0;
    return n;
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  bool drain() {
    const auto n = static_cast<std::size_t>(pptr() - pbase());
    // Reset before the write, so a block that failed part-way is dropped and no later flush writes
    // its start twice.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return write_all(buffer_.data(), n);
  }
  bool write_all(const char* s, std::size_t n) const {
    while (n > 0) {
      const ssize_t written = ::write(fd_, s, n);
      if (written < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      // write() may take less than asked: 5000 of 8192 bytes leaves 3192 for the next round.
      s += written;
      n -= static_cast<std::size_t>(written);
    }
    return true;
  }

  int fd_;
  std::array<char, 8192> buffer_{};
};

}  // namespace

struct ReplacingFile::Impl {
  fs::path target;
  fs::path temporary;
  OnFailure on_failure;
  int fd = -1;
  // Declared before stream, which holds its address, so it is built first and destroyed later.
  DescriptorBuffer buffer;
  std::ostream stream;

  Impl(fs::path target_path, fs::path temporary_path, OnFailure failure, int descriptor)
      : target(std::move(target_path)),
        temporary(std::move(temporary_path)),
        on_failure(failure),
        fd(descriptor),
        buffer(descriptor),
        stream(&buffer) {}

  void close_descriptor() noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

ReplacingFile::ReplacingFile(fs::path target, OnFailure on_failure) {
  const char* const cannot = "cannot create the file";
  // What opening the target itself for writing would have refused.
  struct stat old {};
  const bool exists = ::lstat(target.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) fail(cannot, target, {EISDIR, std::generic_category()});
  const bool replaces_file = exists && S_ISREG(old.st_mode);
  if (replaces_file && ::access(target.c_str(), W_OK) != 0) fail(cannot, target, last_error());

  fs::path temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < NAME_ATTEMPTS; ++attempt) {
    temporary = temporary_beside(target);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) fail(cannot, target, last_error());
  if (replaces_file) {
    if (const std::error_code error = take_over_owner_and_mode(fd, old)) {
      ::close(fd);
      ::unlink(temporary.c_str());
      fail(cannot, target, error);
    }
  }
  impl_ = std::make_unique<Impl>(std::move(target), std::move(temporary), on_failure, fd);
}

ReplacingFile::~ReplacingFile() {
  if (!impl_) return;
  if (impl_->on_failure == OnFailure::KEEP_PARTIAL) {
    // What reached the temporary is what the caller gets to see.
    impl_->stream.flush();
    impl_->close_descriptor();
    if (::rename(impl_->temporary.c_str(), impl_->target.c_str()) == 0) return;
  }
  impl_->close_descriptor();
  ::unlink(impl_->temporary.c_str());
}

std::ostream& ReplacingFile::stream() { return impl_->stream; }

void ReplacingFile::commit() {
  const char* const cannot = "cannot finish writing the file";
  // Also catches a write that failed earlier, as the stream stays bad; it keeps no errno, so EIO
  // is reported.
  if (!impl_->stream.flush()) fail(cannot, impl_->target, {EIO, std::generic_category()});
  // Data before name: renamed first, a crash could leave the target's name on missing bytes.
  if (::fsync(impl_->fd) != 0) fail(cannot, impl_->target, last_error());
  // Given up before close(), so that if it fails the destructor does not close a number perhaps
  // reused by then.
  const int fd = std::exchange(impl_->fd, -1);
  if (::close(fd) != 0) fail(cannot, impl_->target, last_error());
  if (::rename(impl_->temporary.c_str(), impl_->target.c_str()) != 0) {
    fail(cannot, impl_->target, last_error());
  }
  const std::unique_ptr<Impl> done = std::move(impl_);
  // The rename itself reaches the disk only with its folder; a folder that
  // cannot be flushed (some file systems refuse) leaves the file written.
  const int folder = ::open(folder_of(done->target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    static_cast<void>(::fsync(folder));
    ::close(folder);
  }
}

void ReplacingFile::discard_with_target() noexcept {
  // After a successful commit() this returns here and leaves the finished file.
  if (!impl_) return;
  const std::unique_ptr<Impl> done = std::move(impl_);
  done->close_descriptor();
  ::unlink(done->temporary.c_str());
  ::unlink(done->target.c_str());
}

}  // namespace wendrel::detail
