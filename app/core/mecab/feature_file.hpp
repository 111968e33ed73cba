#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// MeCab maps a dictionary's sys.dic and hands out each word's features as a
// pointer into that mapping. A read through such a pointer makes the kernel
// map the pages around it as well, so the features of a long text would put
// nearly the whole file (100 MB for Open JTalk's dictionary) into the
// program's memory. The converter reads them from a descriptor of its own
// instead (pread), which maps nothing. Inside mecab/ only.
namespace tavimo::mecab {

// Where a file lies in this process's memory.
struct Mapping {
  std::uintptr_t begin = 0;
  std::uintptr_t end = 0;
  std::uint64_t offset = 0;  // of `begin` in the file

  bool operator==(const Mapping&) const = default;
};

// The mappings of `file` in this process now, found in /proc/self/maps by
// its device and inode; none where it cannot tell.
[[nodiscard]] std::vector<Mapping> mappings_of(const std::filesystem::path& file);

// The NUL-terminated strings of a mapped file, read with pread from a
// descriptor of its own; strings outside the mapping (or all of them, where
// the file cannot be opened) are read where they lie. Immutable; shared by
// the converters of a dictionary on every thread.
class FeatureFile {
 public:
  FeatureFile() = default;
  FeatureFile(const std::filesystem::path& file, Mapping mapping);
  FeatureFile(const FeatureFile&) = delete;
  FeatureFile& operator=(const FeatureFile&) = delete;
  ~FeatureFile();

  // Whether the string at `pointer` is read from the file.
  [[nodiscard]] bool holds(const char* pointer) const;
  // The string at `pointer`, in `scratch` where it was read from the file.
  [[nodiscard]] std::string_view read(const char* pointer, std::string& scratch) const;

 private:
  int fd_ = -1;
  Mapping mapping_;
};

// The strings a converter read last from the file, by their place, so that
// the frequent words are read once. One for each converter.
class FeatureCache {
 public:
  [[nodiscard]] std::string_view read(const FeatureFile& file, const char* pointer);

 private:
  struct Entry {
    const char* pointer = nullptr;
    std::string text;
  };
  static constexpr std::size_t SIZE = 4096;
  std::vector<Entry> entries_ = std::vector<Entry>(SIZE);
  std::string scratch_;
};

}  // namespace tavimo::mecab
