#include "app/core/own_writes.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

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

// An event can overtake the recording of our write: a question asked while
// we write waits for the write to end, and then finds the file ours. The
// file is there before the question; only its identity is not recorded yet.
TEST(OwnWritesWhileWriting, AQuestionDuringOurWriteWaitsForItsEnd) {
  TempDir dir;
  const fs::path file = dir.path() / "hiragana.docx";
  std::mutex mutex;
  std::condition_variable changed;
  bool waiting = false;
  bool answered = false;
  bool answer = false;
  OwnWrites registry([&] {
    {
      std::lock_guard lock(mutex);
      waiting = true;
    }
    changed.notify_all();
  });
  std::jthread question;
  {
    const OwnWrites::Writing writing = registry.writing(file);
    write_file(file, "ours");
    question = std::jthread([&] {
      const bool own = registry.is_own(file);
      {
        std::lock_guard lock(mutex);
        answer = own;
        answered = true;
      }
      changed.notify_all();
    });
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return waiting || answered; });
    EXPECT_TRUE(waiting);
    EXPECT_FALSE(answered);
  }
  question.join();
  EXPECT_TRUE(answer);
}

// A job run without a registry writes as usual and records nothing.
TEST(OwnWritesWhileWriting, AWriteWithoutARegistryRecordsNothing) {
  TempDir dir;
  const fs::path file = dir.path() / "hangul.docx";
  OwnWrites registry;
  EXPECT_EQ(write_own(nullptr, file,
                      [&] {
                        write_file(file, "ours");
                        return 7;
                      }),
            7);
  EXPECT_FALSE(registry.is_own(file));
  write_own(&registry, file, [&] { write_file(file, "ours again"); });
  EXPECT_TRUE(registry.is_own(file));
}

}  // namespace
}  // namespace tavimo
