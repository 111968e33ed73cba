#include "app/core/kakasi/kakasi_reader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/core/kakasi/kakasi_converter.hpp"
#include "app/core/readers/readers.hpp"
#include "app/core/text/text_file.hpp"
#include "app/tests/support/children.hpp"
#include "app/tests/support/kana_segments.hpp"
#include "app/tests/support/temp_dir.hpp"

namespace tavimo {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::StartsWith;

const fs::path KANA_PROGRAM = TAVIMO_KANA_PROGRAM;

// Lines of our own: kanji, particles, katakana, marks, Latin letters, digits
// and a kanji whose reading takes in the っ after it, joined as the job joins
// lines, by ideographic spaces.
constexpr std::string_view PARAGRAPH =
    "今日は東京へ行って、友達とコーヒーを飲みました。\u3000"
    "「ABCの本」を3冊買い、２０２６年の予定を立てた\u3000"
    "漸々ヵ月、ｶﾞｲﾄﾞブックは𠮷野家の隣にある\u3000"
    "行っ\u3000"
    "Tavimo 2\u3000";

// The paragraph over and over, a few hundred KB: many stretches.
std::string long_text() { return test::repeated(PARAGRAPH); }

using test::no_child_left;
using test::shown;

// A reader over `setup` with `cores`, and what it read and said.
struct Reading {
  Reading(const KanaReaderSetup& setup, unsigned cores)
      : reader(make_kana_reader(KanaReaderChoice::kakasi, setup, cores,
                                [this](std::string_view line) { said.emplace_back(line); })) {}

  // Reads `text`; the segments of every stretch joined.
  std::string read(std::string_view text, const std::stop_token& stop = {}) {
    std::string out;
    whole = reader->read(text, stop, [&](std::vector<KanaSegment> segments) {
      ++stretches;
      out += shown(segments);
    });
    return out;
  }

  std::vector<std::string> said;
  std::unique_ptr<KanaReader> reader;
  bool whole = false;
  int stretches = 0;
};

// KAKASI's segments of `text` in one call, in this process.
std::string in_one_call(std::string_view text) {
  return shown(make_kakasi_converter()->segments(text));
}

// The cut rule: only a space after a kana, a kanji, an ASCII letter or digit,
// at least `length` bytes on; never after っ, a mark, a full-width digit or
// ー, where the space joins the segment before it.
TEST(KakasiStretches, AreCutOnlyWhereKakasiStartsASegmentAnyway) {
  struct Case {
    std::string_view text;
    std::size_t length;
    std::size_t end;
  };
  const Case cases[] = {
      {"あ\u3000い", 0, 3},
      {"漢\u3000い", 0, 3},
      {"カ\u3000い", 0, 3},
      {"a\u3000い", 0, 1},
      {"7\u3000い", 0, 1},
      {"\u3400\u3000い", 0, 3},  // a kanji that KAKASI never sees
      {"行っ\u3000い", 0, 12},
      {"、\u3000い", 0, 9},
      {"７\u3000い", 0, 9},
      {"カー\u3000い", 0, 12},
      {"\u3000い", 0, 6},
      {"あ\u3000い\u3000う", 4, 9},  // the first place at least four bytes on
      {"あ\u3000い", 9, 9},          // all of it fits
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kakasi_stretch_end(c.text, 0, c.length), c.end)
        << testing::PrintToString(c.text) << " " << c.length;
  }
  EXPECT_EQ(kakasi_stretch_end("あ\u3000い\u3000う", 6, 0), 9);
}

// Records every stretch it is handed and reads it with KAKASI.
class StretchRecorder final : public KanaConverter {
 public:
  explicit StretchRecorder(std::vector<std::string>& stretches) : stretches_(stretches) {}

 private:
  std::vector<KanaSegment> convert(std::string_view text,
                                   std::span<const FixedReading> /*fixed*/) override {
    stretches_.emplace_back(text);
    return kakasi_->segments(text);
  }

  std::vector<std::string>& stretches_;
  std::unique_ptr<KanaConverter> kakasi_ = make_kakasi_converter();
};

// A long text goes to the converter in stretches of at least KAKASI_STRETCH,
// cut only where KAKASI starts a new segment anyway: after 行っ the space
// joins the kanji's segment.
TEST(KakasiReader, StretchesOfALongTextGiveTheSegmentsOfOneCall) {
  std::string text;
  while (text.size() < KAKASI_STRETCH - 3) text += "あ、";
  text += "行っ\u3000いう\u3000え";
  std::vector<std::string> stretches;
  KanaReaderSetup setup;
  setup.make_converter = [&] { return std::make_unique<StretchRecorder>(stretches); };
  Reading reading(setup, 2);
  EXPECT_EQ(reading.read(text), in_one_call(text));
  ASSERT_EQ(stretches.size(), 2u);
  EXPECT_TRUE(stretches[1].starts_with("\u3000え")) << stretches[1];
  EXPECT_TRUE(reading.whole);
}

// A long text without ideographic spaces is cut after 。 or 、 before a word,
// where KAKASI starts a new segment too; one with no such place is cut all
// the same, so that the segments a job holds of a stretch stay few, and the
// segments either side of such a cut are one where KAKASI reads one there.
TEST(KakasiReader, StretchesOfALongTextWithoutSpacesStayBounded) {
  const auto repeat = [](std::string_view piece, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += piece;
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    bool cut_at_marks;
  };
  const Case cases[] = {
      {"kanji between marks", repeat("漢。", 300 * 1024), true},
      {"clauses", repeat("学校へ行った、", 300 * 1024), true},
      {"kana alone", repeat("あ", 600 * 1024), false},
      {"marks alone", repeat("。", 600 * 1024), false},
      {"Latin words", repeat("the quick brown fox ", 600 * 1024), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Stretch> stretches = kakasi_stretches(c.text);
    ASSERT_GT(stretches.size(), 1u);
    std::size_t at = 0;
    for (const Stretch& stretch : stretches) {
      EXPECT_EQ(stretch.begin, at);
      EXPECT_LE(stretch.end - stretch.begin, KAKASI_STRETCH + KAKASI_SEARCH + 3);
      const std::string_view text =
          std::string_view(c.text).substr(stretch.begin, stretch.end - stretch.begin);
      if (c.cut_at_marks) {
        EXPECT_FALSE(text.starts_with("。") || text.starts_with("、"));
      }
      EXPECT_EQ(stretch.seam.has_value(), !c.cut_at_marks && stretch.end < c.text.size());
      at = stretch.end;
    }
    EXPECT_EQ(at, c.text.size());
    EXPECT_TRUE(Reading({}, 1).read(c.text) == in_one_call(c.text));
  }
}

// The workers' segments, stretch for stretch, are those of KAKASI in this
// process, and nothing is said.
TEST(KakasiReader, ReadsInWorkersWhatItReadsInThisProcess) {
  const std::string text = long_text();
  KanaReaderSetup setup;
  setup.kana_program = KANA_PROGRAM;
  Reading here(setup, 1);
  Reading pooled(setup, 2);
  const std::string alone = here.read(text);
  EXPECT_EQ(pooled.read(text), alone);
  EXPECT_GT(pooled.stretches, 2);
  EXPECT_TRUE(pooled.said.empty());
  EXPECT_TRUE(no_child_left());
  // The stretches join up to one call on the whole text.
  EXPECT_EQ(alone, in_one_call(text));
}

// Workers start only where they help: with two cores or more, for a text of
// more than one stretch, and for KAKASI itself. A missing worker program
// shows which readers tried.
TEST(KakasiReader, StartsWorkersOnlyForALongTextOnTwoCoresOrMore) {
  const test::TempDir dir;
  const std::string text = long_text();
  struct Case {
    const char* what;
    unsigned cores;
    std::string_view text;
    bool converter;
    bool tried;
  };
  const Case cases[] = {
      {"one core", 1, text, false, false},
      {"a short text", 4, "今日は", false, false},
      {"a converter of the setup's", 4, text, true, false},
      {"two cores, a long text", 2, text, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KanaReaderSetup setup;
    setup.kana_program = dir.path() / "none";
    if (c.converter) setup.make_converter = make_kakasi_converter;
    Reading reading(setup, c.cores);
    EXPECT_EQ(reading.read(c.text), in_one_call(c.text));
    EXPECT_EQ(reading.said.size(), c.tried ? 1u : 0u);
  }
}

// A kana worker of its own that answers each stretch, in good form, with
// one segment of the first half of its text alone.
fs::path half_answering_worker(const fs::path& dir) {
  const fs::path program = dir / "half";
  write_file(program,
             "#!/usr/bin/python3\n"
             "import struct, sys\n"
             "read, write = sys.stdin.buffer, sys.stdout.buffer\n"
             "while len(header := read.read(5)) == 5:\n"
             "    text = read.read(struct.unpack('<I', header[1:])[0])\n"
             "    half = text[:len(text) // 2]\n"
             "    field = struct.pack('<I', len(half)) + half\n"
             "    segment = field + field + b'\\x01'\n"
             "    write.write(b'S' + struct.pack('<I', len(segment)) + segment)\n"
             "    write.flush()\n");
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

// Workers that exit at once, end after a few stretches, answer garbage (the
// request sent back) or half a stretch's text, or cannot start: the reader
// reads the rest in this process, in order, and says so once.
TEST(KakasiReader, FallsBackToThisProcessWhenTheWorkersFail) {
  const test::TempDir dir;
  const std::string text = long_text();
  const std::string alone = in_one_call(text);
  // The real worker, given only the first 100 KB its reader sends it (head
  // passes on at once what it reads).
  const fs::path short_lived = dir.path() / "short-lived";
  write_file(short_lived,
             "#!/bin/sh\nstdbuf -o0 head -c 100000 | '" + KANA_PROGRAM.string() + "' \"$@\"\n");
  fs::permissions(short_lived, fs::perms::owner_all);
  // Sends each request back, whatever it is started with.
  const fs::path echo = dir.path() / "echo";
  write_file(echo, "#!/bin/sh\nexec cat\n");
  fs::permissions(echo, fs::perms::owner_all);
  struct Case {
    fs::path program;
    std::string said;
  };
  const Case cases[] = {
      {short_lived, "kana workers failed (a kana worker"},
      {"/bin/true", "kana workers failed (a kana worker"},
      {echo, "kana workers failed (a kana worker's answer is garbled"},
      {half_answering_worker(dir.path()),
       "kana workers failed (a kana worker's answer does not hold the text of its stretch"},
      {dir.path() / "none", "no kana workers (cannot start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program.string());
    KanaReaderSetup setup;
    setup.kana_program = c.program;
    Reading reading(setup, 2);
    EXPECT_EQ(reading.read(text), alone);
    EXPECT_THAT(reading.said, ElementsAre(StartsWith(c.said)));
    EXPECT_TRUE(no_child_left());
  }
}

// A stop request, looked at after each stretch, ends the reading there, and
// the workers with it.
TEST(KakasiReader, AStopEndsTheReadingAfterAStretchAndLeavesNoChild) {
  const std::string text = long_text();
  for (const unsigned cores : {1u, 2u}) {
    SCOPED_TRACE(cores);
    KanaReaderSetup setup;
    setup.kana_program = KANA_PROGRAM;
    const std::unique_ptr<KanaReader> reader =
        make_kana_reader(KanaReaderChoice::kakasi, setup, cores, {});
    std::stop_source stop;
    int stretches = 0;
    EXPECT_FALSE(reader->read(text, stop.get_token(), [&](std::vector<KanaSegment>) {
      ++stretches;
      stop.request_stop();
    }));
    EXPECT_EQ(stretches, 1);
    EXPECT_TRUE(no_child_left());
  }
}

// A kana worker that holds itself stopped (SIGSTOP) as it starts, the first
// time only or every time; then it is the real one.
fs::path stalling_worker(const fs::path& dir, bool every_time) {
  const fs::path program = dir / (every_time ? "stalls-always" : "stalls-once");
  const std::string once = "mkdir '" + (dir / "stalled").string() + "' 2>/dev/null";
  write_file(program, "#!/bin/sh\n" + std::string(every_time ? "true" : once) +
                          " && kill -STOP $$\nexec '" + KANA_PROGRAM.string() + "' \"$@\"\n");
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

// A stopped worker with the oldest stretch is given up after the bound: the
// text is read on in new workers with the same segments, and every worker,
// the stopped one too, is ended and reaped.
TEST(KakasiReader, AStalledWorkerIsKilledAndTheTextReadOnInNewWorkers) {
  const test::TempDir dir;
  const std::string text = long_text();
  KanaReaderSetup setup;
  setup.kana_program = stalling_worker(dir.path(), false);
  // Far beyond what a new worker takes to start and read a stretch, even
  // under a sanitizer on a busy machine (about 2 s): its verdict must not
  // depend on the machine's speed. Still a third of the default.
  setup.answer_within = std::chrono::seconds(10);
  Reading reading(setup, 2);
  EXPECT_EQ(reading.read(text), in_one_call(text));
  EXPECT_TRUE(reading.whole);
  EXPECT_THAT(reading.said,
              testing::Contains(StartsWith("a kana worker stopped answering; reading on in new")));
  EXPECT_TRUE(no_child_left());
}

// A stretch on which the workers stop answering twice is not read in this
// process, where nothing could end KAKASI: the read fails, and no worker is
// left.
TEST(KakasiReader, AStretchThatStallsTwiceFailsTheRead) {
  const test::TempDir dir;
  const std::string text = long_text();
  KanaReaderSetup setup;
  setup.kana_program = stalling_worker(dir.path(), true);
  setup.answer_within = std::chrono::milliseconds(50);
  Reading reading(setup, 2);
  EXPECT_THAT([&] { static_cast<void>(reading.read(text)); },
              testing::ThrowsMessage<std::runtime_error>(testing::StrEq(
                  "the kana workers stopped answering twice on the text from character 1")));
  EXPECT_EQ(reading.said.size(), 1u);
  EXPECT_TRUE(no_child_left());
}

// A stop request while a worker is held stopped ends the read at once, with
// the default bound: the stopped worker is killed and reaped, not waited for.
TEST(KakasiReader, AStopWhileAWorkerIsStoppedEndsTheReadAndTheWorker) {
  const test::TempDir dir;
  const std::string text = long_text();
  KanaReaderSetup setup;
  setup.kana_program = stalling_worker(dir.path(), true);
  const std::unique_ptr<KanaReader> reader =
      make_kana_reader(KanaReaderChoice::kakasi, setup, 2, {});
  std::stop_source stop;
  std::jthread stopper([&stop] {
    // Gate: a worker (the only children) has stopped.
    siginfo_t info{};
    ::waitid(P_ALL, 0, &info, WSTOPPED | WNOWAIT);
    stop.request_stop();
  });
  EXPECT_FALSE(reader->read(text, stop.get_token(), [](std::vector<KanaSegment>) {}));
  stopper.join();
  EXPECT_TRUE(no_child_left());
}

}  // namespace
}  // namespace tavimo
