#include "app/core/results.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "app/core/paths.hpp"

namespace tavimo {
namespace {

namespace fs = std::filesystem;

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Whether `a` and `b` name one file; false when either is not there.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error) && !error;
}

}  // namespace

void clear_earlier_results(const fs::path& folder, const fs::path& input) {
  for (const std::string_view name : RESULT_FILES) {
    if (name == HIRAGANA_DOCX) continue;
    const fs::path result = folder / name;
    if (same_file(result, input)) continue;
    std::error_code ignored;
    fs::remove(result, ignored);
  }
}

bool is_temporary_of(std::string_view name, std::string_view target) {
  constexpr std::string_view SUFFIX = ".tmp";
  if (target.empty() || name.size() < target.size() + 2 + SUFFIX.size() || name[0] != '.' ||
      name.substr(1, target.size()) != target || name[1 + target.size()] != '.' ||
      !name.ends_with(SUFFIX))
    return false;
  const std::string_view tag =
      name.substr(2 + target.size(), name.size() - 2 - target.size() - SUFFIX.size());
  return (tag.size() == 16 || tag.size() == 20) &&
         std::all_of(tag.begin(), tag.end(), is_hex_digit);
}

std::size_t remove_temporaries(const fs::path& folder, std::span<const std::string_view> targets) {
  std::size_t removed = 0;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    const bool ours = std::any_of(targets.begin(), targets.end(), [&](std::string_view target) {
      return is_temporary_of(name, target);
    });
    std::error_code ignored;
    // symlink_status: a link under such a name is no file of ours.
    if (!ours || !fs::is_regular_file(fs::symlink_status(it->path(), ignored))) continue;
    if (fs::remove(it->path(), ignored)) ++removed;
  }
  return removed;
}

FolderClaim::FolderClaim(const fs::path& folder, const std::function<void()>& alone) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    if (alone) alone();
    // Held alone only as long as the clearing takes; from now on others may
    // hold it beside this one.
    if (::flock(fd, LOCK_SH) != 0) {
      ::close(fd);
      return;
    }
  } else {
    int result = 0;
    do {
      // Another instance holds it, or clears it up for a moment.
      result = ::flock(fd, LOCK_SH);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
      ::close(fd);
      return;
    }
  }
  fd_ = fd;
}

FolderClaim::FolderClaim(FolderClaim&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderClaim& FolderClaim::operator=(FolderClaim&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FolderClaim::~FolderClaim() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tavimo
