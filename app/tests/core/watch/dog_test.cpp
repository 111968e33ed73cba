/*
 * Checks the handler that decides whether a changed file starts a job. An event counts when its
 * last path component is the chosen name, it is no folder, and the same path has not been seen in
 * the same second. Most tests call the handler directly with a clock set by hand and a job starter
 * that only records; the last fixture puts it under a real watcher. The cache of seen keys
 * outlives each handler and each test, which is why paths must not be repeated between tests.
 */
#include "app/core/watch/dog.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <optional>
#include <thread>
#include <vector>

#include "app/tests/support/temp_dir.hpp"
#include "app/tests/support/watch_events.hpp"

namespace tavimo {
namespace {

namespace fs = std::filesystem;
using test::RecordingHandler;
using test::TempDir;
using test::write_file;

// file_cache is one for the whole program: every test uses paths of its own.
std::string unique_root() {
  // The counter makes each root new within the run, such as /dog-test-0/ and then /dog-test-1/.
  // Nothing is created there: the tests that call the handler directly pass these paths as plain
  // text.
  static std::atomic<int> next{0};
  return "/dog-test-" + std::to_string(next++) + "/";
}

// Starts nothing; counts the calls and the play flag each one found.
struct FakeJobs {
  explicit FakeJobs(AppState& state) : state_(state) {}
  // The function keeps a pointer to this object, so the object must outlive each handler it is
  // given to and must not move.
  [[nodiscard]] std::function<void()> starter() {
    return [this] {
      std::lock_guard lock(mutex_);
      // The flag is read inside the call, so a handler that set it only after starting the job
      // would be caught.
      flags_.push_back(state_.var_btn1());
    };
  }
  [[nodiscard]] std::vector<std::string> flags() const {
    std::lock_guard lock(mutex_);
    return flags_;
  }
  [[nodiscard]] int count() const { return static_cast<int>(flags().size()); }

  AppState& state_;
  // Guards flags_, so a test can count while a watch delivers events. It is mutable because the
  // const readers lock it too.
  mutable std::mutex mutex_;
  std::vector<std::string> flags_;
};

struct ClockedEvent {
  std::int64_t second;
  std::string path;  // below the test's own root
  bool is_directory;
};

struct FilterCase {
  const char* what;
  std::vector<ClockedEvent> events;
  int jobs;
};

void PrintTo(const FilterCase& c, std::ostream* out) { *out << c.what; }

class DogFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(DogFilter, StartsAJobOnlyForTheChosenNameOncePerPathAndSecond) {
  const auto& c = GetParam();
  AppState state;
  state.set_target_file("input.docx");
  // The flag starts as "stop", so a "play" found by a job must have been set by the handler. Where
  // no job starts the list is empty, and the check of each flag passes by itself.
  state.set_var_btn1("stop");
  FakeJobs jobs(state);
  // The clock given to the handler reads this variable by reference, so setting it before an event
  // sets the second of that event.
  std::int64_t now = 0;
  dog handler(state, jobs.starter(), [&] { return now; });
  const std::string root = unique_root();
  for (const auto& event : c.events) {
    now = event.second;
    handler.on_modified(root + event.path, event.is_directory);
  }
  EXPECT_EQ(jobs.count(), c.jobs);
  // The flag was "play" when each job started.
  EXPECT_THAT(jobs.flags(), ::testing::Each("play"));
}

// The folder case shows that a key is entered even for an event that can start nothing: the folder
// at second 100 uses up the path, the file at 100 is ignored, and the file at 101 gives the one
// job. Another file has another path and so another key.
INSTANTIATE_TEST_SUITE_P(
    Events, DogFilter,
    ::testing::Values(
        FilterCase{"one save", {{100, "input.docx", false}}, 1},
        FilterCase{"several events in one second",
                   {{100, "input.docx", false}, {100, "input.docx", false}},
                   1},
        FilterCase{
            "events in two seconds", {{100, "input.docx", false}, {101, "input.docx", false}}, 2},
        FilterCase{"another file", {{100, "other.docx", false}}, 0},
        FilterCase{"a folder of the chosen name", {{100, "input.docx", true}}, 0},
        FilterCase{"a name differing in case",
                   {{100, "Input.docx", false}, {100, "INPUT.DOCX", false}},
                   0},
        FilterCase{"a name that only contains the chosen one",
                   {{100, "~$input.docx", false},
                    {100, "input.docx.tmp", false},
                    {100, "xinput.docx", false}},
                   0},
        FilterCase{"the chosen name in a subfolder", {{100, "sub/deeper/input.docx", false}}, 1},
        FilterCase{
            "a folder event holds back the same path in that second",
            {{100, "input.docx", true}, {100, "input.docx", false}, {101, "input.docx", false}},
            1},
        FilterCase{"another file's event does not hold back the chosen one",
                   {{100, "other.docx", false}, {100, "input.docx", false}},
                   1},
        FilterCase{"a name that is not UTF-8", {{100, "\xff\xfe.docx", false}}, 0}),
    [](const ::testing::TestParamInfo<FilterCase>& case_info) {
      std::string name;
      // Test names may hold only letters, digits and underscores, so "one save" becomes one_save.
      // Two descriptions that differ only in other characters would clash. The cast is needed
      // because isalnum is undefined for negative values.
      for (const char ch : std::string(case_info.param.what))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST(Dog, StartsNothingWhileNoFileIsChosen) {
  const std::string path = unique_root() + "input.docx";
  // A name that is empty and a name that was never set must both match nothing.
  for (const std::optional<std::string>& chosen :
       {std::optional<std::string>(""), std::optional<std::string>()}) {
    AppState state;
    if (chosen) state.set_target_file(*chosen);
    FakeJobs jobs(state);
    dog handler(state, jobs.starter(), [] { return 7; });
    handler.on_modified(path, false);
    EXPECT_EQ(jobs.count(), 0);
  }
}

// The name is read at every event: a file chosen later counts at once.
TEST(Dog, FollowsTheNameChosenAfterTheWatchStarted) {
  AppState state;
  state.set_target_file("a.txt");
  FakeJobs jobs(state);
  std::int64_t now = 1;
  dog handler(state, jobs.starter(), [&] { return now; });
  const std::string root = unique_root();
  // The handler already exists at this point. It has to see the change through the state it was
  // given, so a.txt no longer counts and b.txt does.
  state.set_target_file("b.txt");
  handler.on_modified(root + "a.txt", false);
  handler.on_modified(root + "b.txt", false);
  EXPECT_EQ(jobs.count(), 1);
}

// Ticking again makes a new watch but keeps the one cache: a path already
// seen in this second is still ignored.
TEST(Dog, TheCacheIsSharedByEveryHandler) {
  AppState state;
  state.set_target_file("input.txt");
  FakeJobs jobs(state);
  const std::string path = unique_root() + "input.txt";
  // Both clocks stand at 500, so the two events have the same key. The second handler finds what
  // the first one entered.
  dog first(state, jobs.starter(), [] { return 500; });
  dog second(state, jobs.starter(), [] { return 500; });
  first.on_modified(path, false);
  second.on_modified(path, false);
  EXPECT_EQ(jobs.count(), 1);
  EXPECT_TRUE(dog::file_cache().contains({500, path}));
}

// The program's own write of the chosen file starts nothing and uses up no
// key: a save by another program within the same second still starts a job.
TEST(Dog, OurOwnWriteOfTheChosenFileStartsNothing) {
  TempDir dir;
  AppState state;
  state.set_target_file("hiragana.docx");
  FakeJobs jobs(state);
  // Declared before the handler, which is given its address.
  OwnWrites own;
  dog handler(
      state, jobs.starter(), [] { return 600; }, &own);
  const fs::path chosen = dir.path() / "hiragana.docx";
  {
    // The mark is held only while the file is written. The events come after the block has ended
    // and must still be recognised as belonging to our write.
    const OwnWrites::Writing writing = own.writing(chosen);
    write_file(chosen, "ours");
  }
  handler.on_modified(chosen.string(), false);
  handler.on_modified(chosen.string(), false);
  EXPECT_EQ(jobs.count(), 0);
  const auto ours = identity_of(chosen);
  // The save is repeated until the identity of the file differs from that of our write; with the
  // same identity it could not be told from our own. The clock still says 600, so this job also
  // proves that the two ignored events entered no key.
  do test::save_by_rename(chosen, "theirs");
  while (identity_of(chosen) == ours);
  handler.on_modified(chosen.string(), false);
  EXPECT_EQ(jobs.count(), 1);
}

// Keys of past seconds are dropped as the clock moves on; those of the
// current second stay.
TEST(Dog, TheCacheForgetsPastSeconds) {
  AppState state;
  state.set_target_file("input.txt");
  FakeJobs jobs(state);
  std::int64_t now = 900;
  dog handler(state, jobs.starter(), [&] { return now; });
  const std::string root = unique_root();
  handler.on_modified(root + "a.txt", false);
  handler.on_modified(root + "input.txt", false);
  ++now;
  // The event that clears second 900 is for a file that is not the chosen one, so the clearing
  // does not depend on a job being started.
  handler.on_modified(root + "b.txt", false);
  EXPECT_FALSE(dog::file_cache().contains({900, root + "a.txt"}));
  EXPECT_FALSE(dog::file_cache().contains({900, root + "input.txt"}));
  EXPECT_TRUE(dog::file_cache().contains({901, root + "b.txt"}));
  // The same path counts again in second 901, which makes the second job.
  handler.on_modified(root + "input.txt", false);
  EXPECT_EQ(jobs.count(), 2);
}

// Two threads entering the same keys: each key is new exactly once.
TEST(FileCache, EachKeyIsNewOnceAcrossThreads) {
  const std::string root = unique_root();
  std::atomic<int> fresh{0};
  {
    // The threads join when the vector is destroyed at the end of this block, so the total is read
    // only after all of them are done.
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        // The second is part of the key, so the 500 values of i make 500 keys although there are
        // only 50 paths. Four threads try 2000 inserts. If insert itself dropped keys of other
        // seconds, a slower thread would find them new again and the total would pass 500.
        for (int i = 0; i < 500; ++i)
          fresh += dog::file_cache().insert({i, root + std::to_string(i % 50)}) ? 1 : 0;
      });
    }
  }
  EXPECT_EQ(fresh.load(), 500);
}

// The clock may tick between the calls, so the result is held between a reading before and one
// after instead of being compared with a single one.
TEST(SystemClockSeconds, IsTheWholeSecondOfTheWallClock) {
  const auto before = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  const auto seconds = system_clock_seconds();
  const auto after = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  EXPECT_GE(seconds, before.time_since_epoch().count());
  EXPECT_LE(seconds, after.time_since_epoch().count());
}

// The handler on a real watch over real files, with a fake clock and jobs.
class DogOnAWatch : public ::testing::Test {
 protected:
  DogOnAWatch() {
    state_.set_target_file("input.docx");
    // The file and the folder are made before the watch starts, so that making them is not part of
    // what the tests count.
    write_file(dir_.path() / "input.docx", "old");
    fs::create_directory(dir_.path() / "sub");
    watcher_->schedule(recorder_, dir_.path());
    watcher_->start();
  }
  void settle() {
    // Waits until the watch has caught up, by writing one more file and waiting for its event. The
    // number gives each call a new name, since the event of an earlier sentinel would end the wait
    // too soon. The name is never the chosen one, so it starts no job.
    const auto sentinel = dir_.path() / ("sentinel" + std::to_string(sentinels_++));
    write_file(sentinel);
    ASSERT_TRUE(recorder_.wait_for({sentinel.string(), false}));
  }

  // Each member uses those above it: the handler takes the state, the jobs and the clock, and the
  // recorder takes the handler. The watcher comes after them and is therefore destroyed before
  // them, while all that its events reach still exists.
  TempDir dir_;
  AppState state_;
  FakeJobs jobs_{state_};
  std::atomic<std::int64_t> now_{1000};
  dog dog_{state_, jobs_.starter(), [this] { return now_.load(); }};
  RecordingHandler recorder_{dog_};
  std::unique_ptr<FileWatcher> watcher_ = make_file_watcher();
  int sentinels_ = 0;
};

TEST_F(DogOnAWatch, EachSaveOfTheChosenFileStartsOneJobPerSecond) {
  write_file(dir_.path() / "input.docx", "one");
  write_file(dir_.path() / "input.docx", "two");
  settle();
  EXPECT_EQ(jobs_.count(), 1);
  // The clock moves only after settle, so that a late event of the first two saves is not counted
  // in the new second.
  now_ = 1001;
  test::save_by_rename(dir_.path() / "input.docx", "three");
  settle();
  EXPECT_EQ(jobs_.count(), 2);
}

TEST_F(DogOnAWatch, OnlyTheChosenNameStartsJobs) {
  write_file(dir_.path() / "other.docx");
  write_file(dir_.path() / "~$input.docx");
  write_file(dir_.path() / "Input.docx");
  // This folder has exactly the chosen name, and only its being a folder keeps it from starting a
  // job.
  fs::create_directory(dir_.path() / "sub" / "input.docx");
  settle();
  EXPECT_EQ(jobs_.count(), 0);
  // The file lies in a folder that was made after the watch began, and its parent has the chosen
  // name too. Its path is a new key, so it starts a job although the clock has not moved.
  write_file(dir_.path() / "sub" / "input.docx" / "input.docx");
  settle();
  EXPECT_EQ(jobs_.count(), 1);
}

}  // namespace
}  // namespace tavimo
