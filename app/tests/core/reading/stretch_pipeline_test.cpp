#include "app/core/reading/stretch_pipeline.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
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

ReaderParts parts(Seen& seen, SideBySide side_by_side,
                  FixedHandOver fixed = FixedHandOver::over_segments,
                  bool only_in_workers = false) {
  return {cut_at_semicolons, [&seen] { return std::make_unique<Recorder>(seen); }, side_by_side,
          fixed, only_in_workers};
}

std::string read_all(KanaReader& reader, std::string_view text,
                     std::span<const FixedReading> fixed = {}) {
  std::string out;
  EXPECT_TRUE(reader.read(text, fixed, {},
                          [&](std::vector<KanaSegment> segments) { out += shown(segments); }));
  return out;
}

TEST(Lanes, AreOneACoreWithTwoStretchesOutForEach) {
  EXPECT_EQ(lanes_for(0), (Lanes{1, 2, MOST_TEXT_OUT}));
  EXPECT_EQ(lanes_for(1), (Lanes{1, 2, MOST_TEXT_OUT}));
  EXPECT_EQ(lanes_for(3), (Lanes{3, 6, MOST_TEXT_OUT}));
}

// A stretch goes out while both the count and the bytes allow it, and
// always when none is out.
TEST(Lanes, HaveRoomForAStretchWithinBothBounds) {
  const Lanes lanes{2, 3, 100};
  struct Case {
    std::size_t out;
    std::size_t bytes_out;
    std::size_t bytes;
    bool room;
  };
  const Case cases[] = {
      {0, 0, 500, true},      {1, 40, 60, true},       {1, 40, 61, false}, {2, 10, 10, true},
      {3, 10, 10, false},     {1, 0, 101, false},      {1, 100, 0, true},  {1, 101, 0, false},
      {0, 0, SIZE_MAX, true}, {1, 1, SIZE_MAX, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lanes.has_room(c.out, c.bytes_out, c.bytes), c.room)
        << c.out << " out with " << c.bytes_out << " bytes, " << c.bytes << " more";
  }
}

// Only as many lanes start as stretches of the size can keep busy.
TEST(Lanes, AreNoMoreThanTheBytesKeepBusy) {
  const Lanes lanes{8, 16, 1000};
  EXPECT_EQ(lanes.for_stretches(300), (Lanes{3, 16, 1000}));
  EXPECT_EQ(lanes.for_stretches(100), lanes);
  EXPECT_EQ(lanes.for_stretches(5000), (Lanes{1, 16, 1000}));
  EXPECT_EQ(lanes.for_stretches(0), lanes);
}

// The cores come from the affinity mask: a thread narrowed to one core
// counts one, whatever the machine has.
TEST(Lanes, TheUsableCoresAreThoseOfTheAffinityMask) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(usable_cores(), static_cast<unsigned>(CPU_COUNT(&all)));
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned narrowed = usable_cores();
  ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(narrowed, 1u);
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
        make_stretch_reader("test", parts(seen, SideBySide::threads), setup, c.cores, {});
    EXPECT_EQ(read_all(*reader, c.text), c.text == text ? expected : "a[[a]]|");
    const Seen& read_by = c.stand_in ? stand_in : seen;
    EXPECT_EQ(read_by.threads.contains(std::this_thread::get_id()), c.on_this_thread);
    EXPECT_EQ(seen.started == 0, c.stand_in);
  }
}

// However fast the threads read, no more stretches are out at once than the
// lanes allow, nor more text: counted when each is handed over, none has
// been started that would go beyond; and no more threads start than can be
// busy with stretches of the text's size.
TEST(StretchPipeline, KeepsNoMoreStretchesAndTextOutThanTheLanesAllow) {
  struct Case {
    const char* what;
    std::size_t stretches;
    std::size_t bytes;  // of each, with its ";"
    unsigned cores;
    std::size_t most_out;
    std::size_t threads;
  };
  const std::size_t large = 300 * 1024 + 1;
  const Case cases[] = {
      {"short stretches", 200, 2, 2, lanes_for(2).most_out, 2},
      {"stretches of 300 KiB", 24, large, 8, MOST_TEXT_OUT / large, MOST_TEXT_OUT / large},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    for (std::size_t i = 0; i < c.stretches; ++i) text += std::string(c.bytes - 1, 'x') + ";";
    Seen seen;
    const auto reader =
        make_stretch_reader("test", parts(seen, SideBySide::threads), {}, c.cores, {});
    std::size_t taken = 0;
    std::size_t most = 0;
    ASSERT_TRUE(reader->read(text, {}, {}, [&](std::vector<KanaSegment>) {
      ++taken;
      most = std::max(most, seen.started - taken);
    }));
    EXPECT_EQ(taken, c.stretches);
    EXPECT_LE(most, c.most_out);
    EXPECT_LE(seen.threads.size(), c.threads);
  }
}

// Reads each run of one character as a segment, in capitals.
class Runs final : public KanaConverter {
  std::vector<KanaSegment> convert(std::string_view text, std::span<const FixedReading>) override {
    std::vector<KanaSegment> out;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = std::min(text.size(), text.find_first_not_of(text[at], at));
      std::string run(text.substr(at, end - at));
      std::string upper = run;
      for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
      out.push_back({std::move(run), std::move(upper)});
      at = end;
    }
    return out;
  }
};

// Four bytes a stretch, each cut by force, with a byte either side as its
// seam.
std::vector<Stretch> cut_by_force(std::string_view text, std::span<const FixedReading>) {
  std::vector<Stretch> out;
  for (std::size_t begin = 0; begin < text.size(); begin += 4) {
    const std::size_t end = std::min(text.size(), begin + 4);
    out.push_back({begin, end, {}});
    if (end < text.size()) out.back().seam = Seam{end - 1, end + 1, {}};
  }
  return out;
}

// Where a cut made by force falls inside what the converter reads as one
// segment, the segments either side of it are joined; where it falls
// between two, they stay apart: the segments are those of the text in one
// piece, read in this process or on threads.
TEST(StretchPipeline, JoinsTheSegmentsAcrossACutMadeByForceWhereTheSeamSaysSo) {
  const ReaderParts runs{cut_by_force, [] { return std::make_unique<Runs>(); }, SideBySide::threads,
                         FixedHandOver::over_segments};
  for (const std::string_view text :
       {"aaaabbbb", "aaaaaabbbbcc", "aaaaaaaaaaaaaaaaab", "abababab", "aaaab", "abcdefghij"}) {
    const std::string whole = shown(Runs().segments(text));
    for (const unsigned cores : {1U, 3U}) {
      const auto reader = make_stretch_reader("test", runs, {}, cores, {});
      EXPECT_EQ(read_all(*reader, text), whole) << text << " on " << cores << " cores";
    }
  }
}

// Runs as a kana worker would read them: each stretch (with no fixed
// readings) as its runs of one character, in capitals.
constexpr std::string_view RUNS_WORKER =
    "#!/usr/bin/python3\n"
    "import struct, sys\n"
    "read, write = sys.stdin.buffer, sys.stdout.buffer\n"
    "def field(b): return struct.pack('<I', len(b)) + b\n"
    "while len(header := read.read(5)) == 5:\n"
    "    text = read.read(struct.unpack('<I', header[1:])[0])[4:]\n"
    "    out, at = b'', 0\n"
    "    while at < len(text):\n"
    "        end = at\n"
    "        while end < len(text) and text[end] == text[at]: end += 1\n"
    "        out += field(text[at:end]) + field(text[at:end].upper()) + b'\\x01'\n"
    "        at = end\n"
    "    write.write(b'S' + struct.pack('<I', len(out)) + out)\n"
    "    write.flush()\n";

// A reader that never reads in this process has the seams of its cuts made
// by force read in its workers too: the segments are those of the text in
// one piece, and no converter is ever made here.
TEST(StretchPipeline, AReaderOnlyInWorkersHasItsSeamsReadThere) {
  const test::TempDir dir;
  const std::filesystem::path worker = dir.path() / "runs";
  test::write_file(worker, RUNS_WORKER);
  std::filesystem::permissions(worker, std::filesystem::perms::owner_all);
  KanaReaderSetup setup;
  setup.kana_program = worker;
  Seen seen;
  const ReaderParts runs{cut_by_force, [&seen] { return std::make_unique<Recorder>(seen); },
                         SideBySide::threads, FixedHandOver::over_segments, true};
  for (const std::string_view text : {"aaaabbbb", "aaaaaabbbbcc", "aaaaaaaaaaaaaaaaab"}) {
    const std::string whole = shown(Runs().segments(text));
    for (const unsigned cores : {1U, 3U}) {
      const auto reader = make_stretch_reader("runs", runs, setup, cores, {});
      EXPECT_EQ(read_all(*reader, text), whole) << text << " on " << cores << " cores";
    }
  }
  EXPECT_EQ(seen.started, 0U);
}

// A reader whose converter takes fixed readings gets them with the stretch
// they lie in, counted from its start; one whose converter does not gets
// none.
TEST(StretchPipeline, HandsFixedReadingsOnlyToAConverterThatTakesThem) {
  const std::vector<FixedReading> fixed = {{1, 1, "か"}, {4, 2, "な"}};
  for (const bool takes : {true, false}) {
    Seen seen;
    const auto reader = make_stretch_reader(
        "test",
        parts(seen, SideBySide::threads,
              takes ? FixedHandOver::to_converter : FixedHandOver::over_segments),
        {}, 1, {});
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
        make_stretch_reader("test", parts(seen, SideBySide::threads), {}, cores, {});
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
  const auto reader = make_stretch_reader(
      "fake", parts(seen, SideBySide::threads, FixedHandOver::over_segments, true), setup, 1, {});
  EXPECT_THAT([&] { static_cast<void>(reader->read("ab;c", {}, {}, [](auto) {})); },
              testing::ThrowsMessage<KanaReaderUnavailable>(testing::StrEq(
                  "the fake reader failed on the text from character 1: a kana worker ended "
                  "(killed by signal 11)")));
  EXPECT_EQ(seen.started, 0U);
}

}  // namespace
}  // namespace tavimo
