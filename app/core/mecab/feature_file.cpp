/*
 * Reads NUL-terminated strings of a memory-mapped file through a descriptor on that file instead
 * of through the mapping. mappings_of() finds where the file lies in this process, FeatureFile
 * turns a pointer inside one such range into a file offset and reads from there, and FeatureCache
 * keeps strings already read. Pointers outside the range, and reads that fail, fall back to the
 * memory itself.
 */
#include "app/core/mecab/feature_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tavimo::mecab {
namespace {

// A string longer than this is no feature: read where it lies.
constexpr std::size_t LONGEST = 64 * 1024;
constexpr std::size_t CHUNK = 256;

}  // namespace

std::vector<Mapping> mappings_of(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return {};
  std::ifstream maps("/proc/self/maps");
  std::vector<Mapping> out;
  std::string line;
  // begin-end perms offset major:minor inode path
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, device;
    unsigned long long inode = 0;
    if (!(fields >> range >> perms >> offset >> device >> inode)) continue;
    // Inode numbers are unique within one file system only, so the device is compared as well
    // further down.
    if (inode != status.st_ino) continue;
    const std::size_t dash = range.find('-');
    const std::size_t colon = device.find(':');
    if (dash == std::string::npos || colon == std::string::npos) continue;
    const auto major = static_cast<unsigned>(std::stoul(device.substr(0, colon), nullptr, 16));
    const auto minor = static_cast<unsigned>(std::stoul(device.substr(colon + 1), nullptr, 16));
    if (::makedev(major, minor) != status.st_dev) continue;
    // A file can be mapped in several pieces, and each matching line gives its own entry. The
    // numbers are hexadecimal without a prefix, hence base 16.
    out.push_back({static_cast<std::uintptr_t>(std::stoull(range.substr(0, dash), nullptr, 16)),
                   static_cast<std::uintptr_t>(std::stoull(range.substr(dash + 1), nullptr, 16)),
                   std::stoull(offset, nullptr, 16)});
  }
  return out;
}

FeatureFile::FeatureFile(const std::filesystem::path& file, Mapping mapping) : mapping_(mapping) {
  fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
}

FeatureFile::~FeatureFile() {
  if (fd_ >= 0) ::close(fd_);
}

// The end is exclusive. After a failed open this is false for every pointer, which sends read() to
// the memory.
bool FeatureFile::holds(const char* pointer) const {
  const auto at = reinterpret_cast<std::uintptr_t>(pointer);
  return fd_ >= 0 && at >= mapping_.begin && at < mapping_.end;
}

// The view returned points into `scratch` or into the memory at `pointer`, so it lasts no longer
// than either stays unchanged.
std::string_view FeatureFile::read(const char* pointer, std::string& scratch) const {
  if (!holds(pointer)) return pointer;
  const auto at = reinterpret_cast<std::uintptr_t>(pointer);
  // A mapping that begins at 0x10000 with file offset 0x1000 puts pointer 0x10040 at offset
  // 0x1040.
  auto offset = static_cast<off_t>(mapping_.offset + (at - mapping_.begin));
  scratch.clear();
  while (scratch.size() < LONGEST) {
    char chunk[CHUNK];
    const ssize_t got = ::pread(fd_, chunk, sizeof chunk, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return pointer;  // the file changed under the mapping: read the mapping
    const auto* end =
        static_cast<const char*>(std::memchr(chunk, '\0', static_cast<std::size_t>(got)));
    // A chunk usually runs on into whatever follows the string, so it is cut at the NUL.
    if (end != nullptr) {
      scratch.append(chunk, static_cast<std::size_t>(end - chunk));
      return scratch;
    }
    scratch.append(chunk, static_cast<std::size_t>(got));
    offset += got;
  }
  return pointer;
}

std::string_view FeatureCache::read(const FeatureFile& file, const char* pointer) {
  // What lies elsewhere (an unknown word's features, a constraint's) may
  // change at the same place: it is read anew.
  if (!file.holds(pointer)) return pointer;
  // Each pointer has one possible slot, and a different pointer with the same slot replaces the
  // entry. The view returned is therefore good only until a later read refills that slot.
  Entry& entry = entries_[(reinterpret_cast<std::uintptr_t>(pointer) / 4) % SIZE];
  if (entry.pointer != pointer) {
    const std::string_view text = file.read(pointer, scratch_);
    entry.pointer = pointer;
    entry.text.assign(text);
  }
  return entry.text;
}

}  // namespace tavimo::mecab
