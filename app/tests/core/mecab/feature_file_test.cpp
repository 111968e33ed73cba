#include "app/core/mecab/feature_file.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "app/tests/support/temp_dir.hpp"

namespace tavimo::mecab {
namespace {

// A file of NUL-terminated strings mapped as MeCab maps its dictionary.
class MappedStrings : public testing::Test {
 protected:
  MappedStrings() {
    contents_ = std::string("名詞,一般") + '\0' + std::string(700, 'x') + '\0' + "last";
    std::ofstream(path_, std::ios::binary) << contents_;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    mapped_ = ::mmap(nullptr, contents_.size(), PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
  }
  ~MappedStrings() override { ::munmap(mapped_, contents_.size()); }

  [[nodiscard]] const char* at(std::size_t offset) const {
    return static_cast<const char*>(mapped_) + offset;
  }

  test::TempDir dir_;
  std::filesystem::path path_ = dir_.path() / "sys.dic";
  std::string contents_;
  void* mapped_ = nullptr;
};

// The mapping is found by the file's identity, and the strings read through
// the file are the ones the mapping holds, however long; the last one ends
// at the end of the file.
TEST_F(MappedStrings, AreReadFromTheFileWhereTheMappingHoldsThem) {
  const std::vector<Mapping> mappings = mappings_of(path_);
  ASSERT_EQ(mappings.size(), 1U);
  EXPECT_EQ(mappings.front().begin, reinterpret_cast<std::uintptr_t>(mapped_));
  EXPECT_EQ(mappings.front().offset, 0U);

  const FeatureFile file(path_, mappings.front());
  std::string scratch;
  for (const std::size_t offset :
       {std::size_t{0}, std::size_t{14}, std::size_t{715}, std::size_t{3}}) {
    EXPECT_TRUE(file.holds(at(offset)));
    EXPECT_EQ(file.read(at(offset), scratch), std::string(at(offset))) << offset;
  }
  // What lies elsewhere is read where it is.
  const std::string elsewhere = "助詞,係助詞";
  EXPECT_FALSE(file.holds(elsewhere.c_str()));
  EXPECT_EQ(file.read(elsewhere.c_str(), scratch), elsewhere);

  FeatureCache cache;
  EXPECT_EQ(cache.read(file, at(0)), "名詞,一般");
  EXPECT_EQ(cache.read(file, at(715)), "last");
  EXPECT_EQ(cache.read(file, at(0)), "名詞,一般");
}

// A file the test never mapped has no mapping; one that cannot be opened
// leaves every string where it lies.
TEST_F(MappedStrings, WithoutTheFileAreReadWhereTheyLie) {
  EXPECT_TRUE(mappings_of(dir_.path() / "none").empty());
  std::ofstream(dir_.path() / "other") << "x";
  EXPECT_TRUE(mappings_of(dir_.path() / "other").empty());
  const Mapping mapping = mappings_of(path_).front();
  const FeatureFile unopened(dir_.path() / "none", mapping);
  std::string scratch;
  EXPECT_FALSE(unopened.holds(at(0)));
  EXPECT_EQ(unopened.read(at(0), scratch), "名詞,一般");
}

}  // namespace
}  // namespace tavimo::mecab
