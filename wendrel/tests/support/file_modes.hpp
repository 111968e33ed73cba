#pragma once

// What the tests of files written in place of others need of permissions:
// a umask of their choosing, and an owner and group other than the ones a
// new file of theirs gets, where this process may give a file those.

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <optional>
#include <vector>

namespace wendrel::testing {

// Sets the process's umask while it lives.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

struct Owner {
  uid_t uid;
  gid_t gid;
};

// An owner and group that this process may give its file, one at least not
// the one a new file gets: as root, any; otherwise itself with a second group
// it belongs to. Nothing when it has no second group.
[[nodiscard]] inline std::optional<Owner> other_owner() {
  if (::geteuid() == 0) return Owner{12345, 23456};
  const int count = ::getgroups(0, nullptr);
  std::vector<gid_t> groups(static_cast<std::size_t>(count > 0 ? count : 0));
  if (count <= 0 || ::getgroups(count, groups.data()) != count) return std::nullopt;
  for (const gid_t group : groups) {
    if (group != ::getegid()) return Owner{::geteuid(), group};
  }
  return std::nullopt;
}

}  // namespace wendrel::testing
