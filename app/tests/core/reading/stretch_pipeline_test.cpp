#include "app/core/reading/stretch_pipeline.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/core/reading/lanes.hpp"
#include "app/tests/support/files.hpp"
#include "app/tests/support/kana_segments.hpp"
#include "app/tests/support/temp_dir.hpp"

namespace tavimo {
namespace {

using test::shown;

// What the converters of one reader saw, from whichever thread.
struct Seen {
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::vector<std::vector<FixedReading>> fixed;
  std::atomic<std::size_t> started{0};
};

// Reads each stretch as one segment, its text in brackets, and records what
// it was given.
class Recorder final : public KanaConverter {
 public:
  explicit Recorder(Seen& seen) : seen_(seen) {}

 private:
  std::vector<KanaSegment> convert(std::string_view text,
                                   std::span<const FixedReading> fixed) override {
    ++seen_.started;
    {
      const std::lock_guard lock(seen_.mutex);
      seen_.threads.insert(std::this_thread::get_id());
      seen_.fixed.emplace_back(fixed.begin(), fixed.end());
    }
    if (text.starts_with("boom")) throw std::runtime_error("cannot read boom");
    return {{std::string(text), "[" + std::string(text) + "]"}};
  }

  Seen& seen_;
};

// A cut rule of the test's own: one stretch for each ";"-ended piece, with
// the fixed readings that start in it.
std::vector<Stretch> cut_at_semicolons(std::string_view text, std::span<const FixedReading> fixed) {
  std::vector<Stretch> out;
  for (std::size_t begin = 0; begin < text.size();) {
    std::size_t end = text.find(';', begin);
    end = end == std::string_view::npos ? text.size() : end + 1;
    Stretch stretch{begin, end, {}};
    for (FixedReading reading : fixed) {
      if (reading.start < begin || reading.start >= end) continue;
      reading.start -= begin;
      stretch.fixed.push_back(reading);
    }
    out.push_back(std::move(stretch));
    begin = end;
  }
  return out;
}

ReaderParts parts(Seen& seen, SideBySide side_by_side, bool takes_fixed,
                  bool only_in_workers = false) {
  return {cut_at_semicolons, [&seen] { return std::make_unique<Recorder>(seen); }, side_by_side,
          takes_fixed, only_in_workers};
}

std::string read_all(KanaReader& reader, std::string_view text,
                     std::span<const FixedReading> fixed = {}) {
  std::string out;
  EXPECT_TRUE(reader.read(text, fixed, {},
                          [&](std::vector<KanaSegment> segments) { out += shown(segments); }));
  return out;
}

TEST(Lanes, AreOneACoreWithTwoStretchesOutForEach) {
  EXPECT_EQ(lanes_for(0), (Lanes{1, 2}));
  EXPECT_EQ(lanes_for(1), (Lanes{1, 2}));
  EXPECT_EQ(lanes_for(3), (Lanes{3, 6}));
}

// With one core, a text of one stretch or a stand-in converter, the reader
// reads on the calling thread; otherwise on threads of its own. Either way
// the stretches come back in order.
TEST(StretchPipeline, ReadsInThisProcessOrOnThreadsAndHandsOverInOrder) {
  std::string text;
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    const std::string piece = std::to_string(i) + ";";
    text += piece;
    expected += piece + "[[" + piece + "]]|";
  }
  struct Case {
    const char* what;
    unsigned cores;
    std::string_view text;
    bool stand_in;
    bool on_this_thread;
  };
  const Case cases[] = {
      {"one core", 1, text, false, true},
      {"one stretch", 4, "a", false, true},
      {"a stand-in", 4, text, true, true},
      {"three cores", 3, text, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Seen seen;
    Seen stand_in;
    KanaReaderSetup setup;
    if (c.stand_in) setup.make_converter = [&] { return std::make_unique<Recorder>(stand_in); };
    const auto reader =
        make_stretch_reader("test", parts(seen, SideBySide::threads, false), setup, c.cores, {});
    EXPECT_EQ(read_all(*reader, c.text), c.text == text ? expected : "a[[a]]|");
    const Seen& read_by = c.stand_in ? stand_in : seen;
    EXPECT_EQ(read_by.threads.contains(std::this_thread::get_id()), c.on_this_thread);
    EXPECT_EQ(seen.started == 0, c.stand_in);
  }
}

// However fast the threads read, no more stretches are out at once than the
// lanes allow: counted when each is handed over, none has been started that
// would go beyond.
TEST(StretchPipeline, KeepsNoMoreStretchesOutThanTheLanesAllow) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "x;";
  Seen seen;
  const auto reader =
      make_stretch_reader("test", parts(seen, SideBySide::threads, false), {}, 2, {});
  std::size_t taken = 0;
  std::size_t most = 0;
  ASSERT_TRUE(reader->read(text, {}, {}, [&](std::vector<KanaSegment>) {
    ++taken;
    most = std::max(most, seen.started - taken);
  }));
  EXPECT_EQ(taken, 200U);
  EXPECT_LE(most, lanes_for(2).most_out);
}

// A reader whose converter takes fixed readings gets them with the stretch
// they lie in, counted from its start; one whose converter does not gets
// none.
TEST(StretchPipeline, HandsFixedReadingsOnlyToAConverterThatTakesThem) {
  const std::vector<FixedReading> fixed = {{1, 1, "か"}, {4, 2, "な"}};
  for (const bool takes : {true, false}) {
    Seen seen;
    const auto reader =
        make_stretch_reader("test", parts(seen, SideBySide::threads, takes), {}, 1, {});
    static_cast<void>(read_all(*reader, "ab;cde;", fixed));
    if (takes) {
      EXPECT_THAT(seen.fixed, testing::ElementsAre(std::vector<FixedReading>{{1, 1, "か"}},
                                                   std::vector<FixedReading>{{1, 2, "な"}}));
    } else {
      EXPECT_THAT(seen.fixed, testing::Each(testing::IsEmpty()));
    }
  }
}

// What a stretch throws on a thread comes out of read() on the caller's, and
// a stop ends the reading after the stretch in hand.
TEST(StretchPipeline, PassesOnFailuresAndStopsAfterTheStretchInHand) {
  for (const unsigned cores : {1U, 2U}) {
    SCOPED_TRACE(cores);
    Seen seen;
    const auto reader =
        make_stretch_reader("test", parts(seen, SideBySide::threads, false), {}, cores, {});
    EXPECT_THAT([&] { static_cast<void>(read_all(*reader, "a;boom;c;")); },
                testing::ThrowsMessage<std::runtime_error>(testing::StrEq("cannot read boom")));
    std::stop_source stop;
    int taken = 0;
    EXPECT_FALSE(reader->read("a;b;c;d;", {}, stop.get_token(), [&](std::vector<KanaSegment>) {
      ++taken;
      stop.request_stop();
    }));
    EXPECT_EQ(taken, 1);
  }
}

// A reader whose converter must never run in this process reads in its
// workers on one core and one stretch too; a worker that dies on a stretch
// (here: as MeCab does on a damaged dictionary) fails the read with where
// and how, and the converter never runs here in its place.
TEST(StretchPipeline, AReaderOnlyInWorkersFailsWhereItsWorkerDies) {
  const test::TempDir dir;
  const std::filesystem::path dies = dir.path() / "dies";
  // Answers the empty stretch that checks it, then dies at the next.
  test::write_file(dies,
                   "#!/bin/sh\nhead -c 9 >/dev/null\nprintf 'S\\000\\000\\000\\000'\n"
                   "head -c 5 >/dev/null\nkill -SEGV $$\n");
  std::filesystem::permissions(dies, std::filesystem::perms::owner_all);
  KanaReaderSetup setup;
  setup.kana_program = dies;
  Seen seen;
  const auto reader =
      make_stretch_reader("fake", parts(seen, SideBySide::threads, false, true), setup, 1, {});
  EXPECT_THAT([&] { static_cast<void>(reader->read("ab;c", {}, {}, [](auto) {})); },
              testing::ThrowsMessage<KanaReaderUnavailable>(testing::StrEq(
                  "the fake reader failed on the text from character 1: a kana worker ended "
                  "(killed by signal 11)")));
  EXPECT_EQ(seen.started, 0U);
}

}  // namespace
}  // namespace tavimo
