#include "app/core/watch/file_watcher.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/tests/support/gate.hpp"
#include "app/tests/support/temp_dir.hpp"
#include "app/tests/support/watch_events.hpp"

namespace tavimo {
namespace {

namespace fs = std::filesystem;
using test::Event;
using test::RecordingHandler;
using test::Reports;
using test::TempDir;
using test::write_file;

class FileWatcherTest : public ::testing::Test {
 protected:
  void start() {
    watcher_->schedule(handler_, dir_.path());
    watcher_->start();
  }
  // Events arrive in order, so once a later save is seen every event of the
  // earlier ones has been handed over.
  void settle(const fs::path& folder) {
    const auto sentinel = folder / "sentinel.txt";
    write_file(sentinel);
    ASSERT_TRUE(handler_.wait_for({sentinel.string(), false}));
  }
  // As settle, but each time under a new name, so it can be repeated.
  void sync() {
    const auto sentinel = dir_.path() / ("sync" + std::to_string(syncs_++));
    write_file(sentinel);
    ASSERT_TRUE(handler_.wait_for({sentinel.string(), false}));
  }
  [[nodiscard]] std::string at(const fs::path& relative) const {
    return (dir_.path() / relative).string();
  }

  TempDir dir_;
  Reports reports_;
  RecordingHandler handler_;
  std::unique_ptr<FileWatcher> watcher_ = make_file_watcher(reports_.sink());
  int syncs_ = 0;
};

TEST_F(FileWatcherTest, OneWriteOfAFileIsOneEvent) {
  write_file(dir_.path() / "input.txt", "old");
  start();
  write_file(dir_.path() / "input.txt", "new");
  settle(dir_.path());
  EXPECT_EQ(handler_.count({at("input.txt"), false}), 1);
  EXPECT_THAT(reports_.reasons(), ::testing::IsEmpty());
}

TEST_F(FileWatcherTest, RenamingOntoANameIsAModificationOfThatName) {
  write_file(dir_.path() / "input.docx", "old");
  start();
  test::save_by_rename(dir_.path() / "input.docx", "new");
  EXPECT_TRUE(handler_.wait_for({at("input.docx"), false}));
}

// The list of a folder's entries changed: the folder itself is modified.
TEST_F(FileWatcherTest, FoldersAreReportedWithTheFolderFlag) {
  fs::create_directory(dir_.path() / "outside");
  start();
  fs::create_directory(dir_.path() / "made");
  EXPECT_TRUE(handler_.wait_for({dir_.path().string(), true}));
  fs::rename(dir_.path() / "outside", dir_.path() / "input.docx");
  EXPECT_TRUE(handler_.wait_for({at("input.docx"), true}));
  EXPECT_EQ(handler_.count({at("input.docx"), false}), 0);
}

TEST_F(FileWatcherTest, SubfoldersAreWatchedWhetherOldOrNew) {
  fs::create_directories(dir_.path() / "old" / "deeper");
  start();
  // The walk below the folder is done before the first event comes.
  sync();
  write_file(dir_.path() / "old" / "deeper" / "a.txt");
  EXPECT_TRUE(handler_.wait_for({at("old/deeper/a.txt"), false}));

  // Any later event in the folder comes once the new folder is watched.
  fs::create_directory(dir_.path() / "new");
  sync();
  fs::create_directory(dir_.path() / "new" / "deeper");
  ASSERT_TRUE(handler_.wait_for({at("new"), true}));
  write_file(dir_.path() / "new" / "deeper" / "b.txt");
  EXPECT_TRUE(handler_.wait_for({at("new/deeper/b.txt"), false}));
}

// A tree moved in whole is watched all the way down.
TEST_F(FileWatcherTest, ATreeMovedInIsWatched) {
  TempDir elsewhere;
  fs::create_directories(elsewhere.path() / "tree" / "a" / "b");
  start();
  fs::rename(elsewhere.path() / "tree", dir_.path() / "tree");
  ASSERT_TRUE(handler_.wait_for({at("tree"), true}));
  write_file(dir_.path() / "tree" / "a" / "b" / "c.txt");
  EXPECT_TRUE(handler_.wait_for({at("tree/a/b/c.txt"), false}));
}

// After a rename the old paths are gone; events carry the new ones, and a
// folder moved out of the tree is no longer watched.
TEST_F(FileWatcherTest, MovedFoldersReportTheirNewPaths) {
  TempDir elsewhere;
  fs::create_directories(dir_.path() / "before");
  fs::create_directories(dir_.path() / "leaving");
  start();
  fs::rename(dir_.path() / "before", dir_.path() / "after");
  ASSERT_TRUE(handler_.wait_for({at("after"), true}));
  fs::rename(dir_.path() / "leaving", elsewhere.path() / "left");
  settle(dir_.path());

  write_file(dir_.path() / "after" / "x.txt");
  write_file(elsewhere.path() / "left" / "y.txt");
  settle(dir_.path() / "after");
  const auto events = handler_.events();
  EXPECT_THAT(events, ::testing::Contains(Event{at("after/x.txt"), false}));
  for (const auto& event : events) {
    EXPECT_THAT(event.path, ::testing::Not(::testing::HasSubstr("before/")));
    EXPECT_THAT(event.path, ::testing::Not(::testing::HasSubstr("y.txt")));
  }
}

// Records each event, then holds the watch thread until the gate opens.
class HeldHandler : public WatchHandler {
 public:
  explicit HeldHandler(test::Gate gate) : gate_(std::move(gate)) {}
  void on_modified(const std::string& path, bool is_directory) override {
    recorded_.on_modified(path, is_directory);
    gate_.pass();
    returned_.fetch_add(1);
  }
  [[nodiscard]] std::vector<Event> events() const { return recorded_.events(); }
  [[nodiscard]] int returned() const { return returned_.load(); }

 private:
  test::Gate gate_;
  RecordingHandler recorded_;
  std::atomic<int> returned_{0};
};

// A write is reported while the watch runs; once stop has been asked for,
// the same write, already waiting in the kernel's queue, is not handed over,
// and join waits for the call that was under way. The watch thread is held
// in the handler meanwhile, so nothing depends on how fast it is.
TEST_F(FileWatcherTest, NothingIsReportedAfterStopAndJoin) {
  const fs::path input = dir_.path() / "input.txt";
  write_file(input, "old");  // so that a write is one event, not a creation too
  const test::Gate gate;
  HeldHandler held(gate);
  const auto watcher = make_file_watcher(reports_.sink());
  const test::OpenAtExit release(gate);
  watcher->schedule(held, dir_.path());
  watcher->start();

  write_file(input, "first");
  gate.wait_arrived(1);
  const std::vector<Event> reported{{input.string(), false}};
  EXPECT_EQ(held.events(), reported);
  write_file(input, "second");
  watcher->stop();
  gate.open();
  watcher->join();
  EXPECT_EQ(held.returned(), 1);  // join waited for the call under way
  EXPECT_EQ(held.events(), reported);
  EXPECT_THAT(reports_.reasons(), ::testing::IsEmpty());
}

// Stop and join return at once when nothing was started, scheduled or not,
// and leave nothing running that could report.
TEST_F(FileWatcherTest, StopAndJoinWithoutAStartWatchAndReportNothing) {
  EXPECT_NO_THROW({
    watcher_->stop();
    watcher_->join();
    watcher_->schedule(handler_, dir_.path());
    watcher_->stop();
    watcher_->join();
  });
  write_file(dir_.path() / "input.txt");
  EXPECT_THAT(handler_.events(), ::testing::IsEmpty());
  EXPECT_THAT(reports_.reasons(), ::testing::IsEmpty());
}

TEST_F(FileWatcherTest, AFolderThatCannotBeWatchedDoesNotStart) {
  write_file(dir_.path() / "plain.txt");
  const struct {
    fs::path folder;
    std::string reason;
  } cases[] = {
      {dir_.path() / "missing", "No such file or directory"},
      {dir_.path() / "plain.txt", "Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const auto watcher = make_file_watcher(reports_.sink());
    watcher->schedule(handler_, c.folder);
    EXPECT_THAT([&] { watcher->start(); },
                ::testing::ThrowsMessage<std::runtime_error>(::testing::StrEq(
                    "cannot watch the folder " + c.folder.string() + ": " + c.reason)));
    watcher->stop();
    watcher->join();
  }
}

TEST_F(FileWatcherTest, TheWatchEndsWhenItsFolderDisappears) {
  TempDir outer;
  const auto watched = outer.path() / "watched";
  fs::create_directories(watched / "sub");
  watcher_->schedule(handler_, watched);
  watcher_->start();
  fs::remove_all(watched);
  ASSERT_TRUE(reports_.wait_for_any());
  // The thread has ended on its own: join returns without a stop.
  watcher_->join();
  EXPECT_THAT(reports_.reasons(),
              ::testing::ElementsAre("the watched folder " + watched.string() +
                                     " was removed or moved; the watch has ended"));
}

// Past the cap, folders are left out of the watch and that is said once; the
// folders watched so far go on reporting.
TEST_F(FileWatcherTest, FoldersPastTheCapAreLeftOutWithOneReport) {
  for (const char* name : {"a", "b", "c", "d", "e"}) fs::create_directory(dir_.path() / name);
  watcher_ = make_file_watcher(reports_.sink(), 3);
  start();
  sync();
  fs::create_directory(dir_.path() / "f");
  sync();
  EXPECT_THAT(reports_.reasons(),
              ::testing::ElementsAre("the watch of " + dir_.path().string() +
                                     " covers at most 3 folders; the others are left out"));
  int watched = 0;
  for (const char* name : {"a", "b", "c", "d", "e", "f"}) {
    const fs::path folder = dir_.path() / name;
    write_file(folder / "x.txt");
    sync();
    watched += handler_.count({(folder / "x.txt").string(), false});
  }
  EXPECT_EQ(watched, 2);
}

// Removing a folder ends the watches of its own subtree only, not those of
// folders whose names merely begin like its name.
TEST_F(FileWatcherTest, RemovingAFolderKeepsTheWatchOfItsNeighbours) {
  for (const char* name : {"a/deep/er", "a-b", "ab", "a.c/d"})
    fs::create_directories(dir_.path() / name);
  start();
  sync();
  fs::remove_all(dir_.path() / "a");
  sync();
  for (const char* name : {"a-b", "ab", "a.c/d"}) {
    SCOPED_TRACE(name);
    write_file(dir_.path() / name / "x.txt");
    EXPECT_TRUE(handler_.wait_for({at(fs::path(name) / "x.txt"), false}));
  }
  fs::create_directories(dir_.path() / "a/deep");
  sync();
  write_file(dir_.path() / "a/deep/y.txt");
  EXPECT_TRUE(handler_.wait_for({at("a/deep/y.txt"), false}));
}

class ThrowingHandler : public WatchHandler {
 public:
  void on_modified(const std::string& path, bool /*is_directory*/) override {
    if (path.ends_with("bad.txt")) throw std::runtime_error("no thread left");
  }
};

// A handler that fails for one event does not end the watch.
TEST_F(FileWatcherTest, AFailingEventIsReportedAndTheWatchGoesOn) {
  ThrowingHandler throwing;
  RecordingHandler recording(throwing);
  watcher_->schedule(recording, dir_.path());
  watcher_->start();
  write_file(dir_.path() / "bad.txt");
  write_file(dir_.path() / "good.txt");
  EXPECT_TRUE(recording.wait_for({at("good.txt"), false}));
  EXPECT_THAT(reports_.reasons(), ::testing::ElementsAre("an event for " + at("bad.txt") +
                                                         " could not be handled: no thread left"));
}

}  // namespace
}  // namespace tavimo
