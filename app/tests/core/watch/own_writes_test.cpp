#include "app/core/watch/own_writes.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <future>

#include "app/tests/support/files.hpp"
#include "app/tests/support/temp_dir.hpp"
#include "app/tests/support/watch_events.hpp"

namespace tavimo {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

class OwnWritesTest : public ::testing::Test {
 protected:
  void write_ours(const fs::path& path, std::string_view bytes) {
    const OwnWrites::Writing writing = registry_.writing(path);
    write_file(path, bytes);
  }

  TempDir dir_;
  OwnWrites registry_;
  const fs::path file_ = dir_.path() / "hiragana.docx";
};

TEST_F(OwnWritesTest, AFileAsWeLeftItIsOursWhateverThePathLooksLike) {
  write_ours(file_, "ours");
  EXPECT_TRUE(registry_.is_own(file_));
  EXPECT_TRUE(registry_.is_own(dir_.path() / "." / "hiragana.docx"));
  EXPECT_FALSE(registry_.is_own(dir_.path() / "other.docx"));
}

// Saves by another program right after ours, within the same second: by
// rename (a new inode), in place with another size, in place with the same
// size (a new modification time).
TEST_F(OwnWritesTest, ASaveByAnotherProgramIsNotOursEvenWithinTheSameSecond) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> save;
  } cases[] = {
      {"by rename", [](const fs::path& path) { test::save_by_rename(path, "ours"); }},
      {"in place, longer", [](const fs::path& path) { write_file(path, "theirs"); }},
      {"in place, same size", [](const fs::path& path) { write_file(path, "OURS"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_ours(file_, "ours");
    const auto before = identity_of(file_);
    // The file system's clock may tick coarser than its nanoseconds: saves
    // are repeated until the file's identity has changed, as any later save
    // would.
    do c.save(file_);
    while (identity_of(file_) == before);
    EXPECT_FALSE(registry_.is_own(file_));
  }
}

TEST_F(OwnWritesTest, AFileThatIsGoneIsNotOurs) {
  write_ours(file_, "ours");
  fs::remove(file_);
  EXPECT_FALSE(registry_.is_own(file_));
}

// An event can overtake the recording of our write: the question waits for
// the write to end.
TEST_F(OwnWritesTest, AQuestionDuringOurWriteWaitsForItsEnd) {
  std::future<bool> answer;
  {
    const OwnWrites::Writing writing = registry_.writing(file_);
    write_file(file_, "ours");
    answer = std::async(std::launch::async, [&] { return registry_.is_own(file_); });
  }
  EXPECT_TRUE(answer.get());
}

}  // namespace
}  // namespace tavimo
