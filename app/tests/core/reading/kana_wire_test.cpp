// The kana worker's frames, from both sides: what tavimo-kana makes of bytes
// on its stdin, and what the pool makes of a worker's answer.
#include "app/core/reading/kana_wire.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/reading/kana_pool.hpp"
#include "app/tests/support/files.hpp"
#include "app/tests/support/temp_dir.hpp"

extern char** environ;

namespace tavimo {
namespace {

namespace fs = std::filesystem;
namespace wire = kana_wire;

const fs::path KANA_PROGRAM = TAVIMO_KANA_PROGRAM;

struct WorkerRun {
  int status = -1;  // the exit status, -1 when a signal ended it
  std::string out;
};

// tavimo-kana with `input` on its stdin, to its end, reading as `reader`
// (and, when given, from the dictionary in `dictionary`).
WorkerRun run_worker(const test::TempDir& dir, std::string_view input,
                     std::string reader = "kakasi", std::string dictionary = "") {
  const fs::path in = dir.path() / "in";
  const fs::path out = dir.path() / "out";
  test::write_file(in, input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string program = KANA_PROGRAM.string();
  char* argv[] = {program.data(), reader.data(), dictionary.empty() ? nullptr : dictionary.data(),
                  nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0);
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::read_file(out)};
}

std::string frame(char kind, std::string_view payload) {
  return wire::header(kind, payload.size()) + std::string(payload);
}

// A header that announces `length` bytes, without them.
std::string bare_header(char kind, std::uint32_t length) {
  std::string out(1, kind);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((length >> (8 * i)) & 0xFF);
  return out;
}

// Only input that ends between two whole frames is a clean end; a cut
// header, a cut payload, a wrong kind or a length beyond what a stretch may
// hold fails the worker, and a length is refused before it is read.
TEST(KanaWorker, EndsCleanlyOnlyBetweenWholeFramesOfAllowedLength) {
  const test::TempDir dir;
  const std::string reply = wire::encode_segments({{"かな", "かな", true}});
  const std::string over(wire::MOST_STRETCH + 1, 'a');
  struct Case {
    const char* what;
    std::string input;
    bool clean;
    std::string out;
  };
  const Case cases[] = {
      {"nothing", "", true, ""},
      {"one stretch", wire::encode_text("かな", {}), true, reply},
      {"a header cut after its kind", "T", false, ""},
      {"a header cut after three bytes", "T\xFF\xFF", false, ""},
      {"a stretch, then a cut header", wire::encode_text("かな", {}) + "T\x01", false, reply},
      {"a cut payload", wire::encode_text("かな", {}).substr(0, 7), false, ""},
      {"a frame of another kind", frame(wire::SEGMENTS, ""), false, ""},
      {"the most a length can say", bare_header(wire::TEXT, 0xFFFFFFFF), false, ""},
      {"one byte more than a stretch may hold", frame(wire::TEXT, over), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const WorkerRun run = run_worker(dir, c.input);
    if (c.clean) {
      EXPECT_EQ(run.status, 0);
    } else {
      EXPECT_GT(run.status, 0);
    }
    EXPECT_EQ(run.out, c.out);
  }
}

// A stretch goes over with its fixed readings, every field of them (a
// user's reading held only at the reader's own word boundaries too), and
// segments come back with all their fields, the accent where there is one;
// a stretch or a reply with a flag that this program does not know, or cut
// short anywhere, is refused.
TEST(KanaWire, CarriesStretchesWithTheirFixedReadingsAndSegmentsWithTheirAccent) {
  const std::vector<FixedReading> fixed = {{0, 2, "とうきょう", false}, {3, 1, "", true}};
  const std::string text = wire::encode_text("東京へ行く", fixed);
  std::size_t used = 0;
  const auto frame_of_text = wire::take_frame(text, used, wire::MOST_TEXT);
  ASSERT_TRUE(frame_of_text);
  EXPECT_EQ(frame_of_text->kind, wire::TEXT);
  const wire::StretchText stretch = wire::decode_text(frame_of_text->payload);
  EXPECT_EQ(stretch.text, "東京へ行く");
  EXPECT_EQ(stretch.fixed, fixed);
  std::string unknown_fixed_flag(frame_of_text->payload);
  unknown_fixed_flag[4 + 8 + 4 + 15] = '\x02';  // the first reading's flags
  EXPECT_THROW(static_cast<void>(wire::decode_text(unknown_fixed_flag)), std::runtime_error);

  const std::vector<KanaSegment> segments = {
      {"箸を", "はしを", true, " はꜜしを"}, {"、", "、", true}, {"𠮷", "", false}};
  const std::string reply = wire::encode_segments(segments);
  const auto frame_of_reply = wire::take_frame(reply, used, wire::MOST_ANSWER);
  ASSERT_TRUE(frame_of_reply);
  const std::vector<KanaSegment> back = wire::decode_segments(frame_of_reply->payload);
  ASSERT_EQ(back.size(), segments.size());
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].original, segments[i].original);
    EXPECT_EQ(back[i].reading, segments[i].reading);
    EXPECT_EQ(back[i].paired, segments[i].paired);
    EXPECT_EQ(back[i].accent, segments[i].accent);
  }

  std::string unknown_flag(frame_of_reply->payload);
  unknown_flag[4 + 6 + 4 + 9] = '\x04';  // the first segment's flags
  const std::string payload(frame_of_reply->payload);
  for (const std::string& garbled :
       {unknown_flag, payload.substr(0, payload.size() - 1), payload.substr(0, 23)}) {
    EXPECT_THROW(static_cast<void>(wire::decode_segments(garbled)), std::runtime_error);
  }
  EXPECT_THROW(static_cast<void>(wire::decode_text(std::string(3, '\0'))), std::runtime_error);
  // A count of fixed readings that the payload cannot hold.
  EXPECT_THROW(static_cast<void>(wire::decode_text(std::string("\xFF\xFF\xFF\x0F", 4))),
               std::runtime_error);
}

// A worker whose converter cannot be made says why, on its answer channel,
// and ends; the pool that started it fails with that word.
TEST(KanaWorker, SaysWhyItsConverterCannotBeMade) {
  const test::TempDir dir;
  const std::string missing = (dir.path() / "none").string();
  const WorkerRun run = run_worker(dir, "", "mecab", missing);
  EXPECT_EQ(run.status, 2);
  const std::string why = "no MeCab dictionary in " + missing +
                          " (Debian's package open-jtalk-mecab-naist-jdic installs it)";
  EXPECT_EQ(run.out, wire::header(wire::UNAVAILABLE, why.size()) + why);

  // Its word comes with the answer, or with the hand-over when the worker has
  // already said it and gone.
  KanaPool pool(KANA_PROGRAM, {"mecab", missing}, lanes_for(1));
  EXPECT_THAT(
      [&] {
        pool.submit("");
        static_cast<void>(pool.next({}));
      },
      testing::ThrowsMessage<KanaWorkerRefused>(testing::StrEq(why)));
}

// A frame of the most a side takes is a frame like any other; one byte more
// is refused at its header, before the payload is there.
TEST(KanaWire, TakesAFrameOfTheMostAndRefusesOneByteMoreAtItsHeader) {
  std::size_t used = 0;
  const std::string most = frame(wire::TEXT, std::string(100, 'a'));
  const auto whole = wire::take_frame(most, used, 100);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->payload.size(), 100u);
  EXPECT_EQ(used, most.size());
  EXPECT_FALSE(wire::take_frame(std::string_view(most).substr(0, 50), used, 100));
  EXPECT_THROW(static_cast<void>(wire::take_frame(bare_header(wire::TEXT, 101), used, 100)),
               wire::FrameTooLong);
}

// The pool refuses an answer that announces more than any answer holds as
// soon as its header is there, without waiting for the rest.
TEST(KanaPool, RefusesAnOverlongAnswerAtItsHeader) {
  const test::TempDir dir;
  const fs::path boastful = dir.path() / "boastful";
  test::write_file(boastful,
                   "#!/bin/sh\nhead -c 5 >/dev/null\nprintf 'S\\377\\377\\377\\377'\n"
                   "exec cat >/dev/null\n");
  fs::permissions(boastful, fs::perms::owner_all);
  KanaPool pool(boastful, {"kakasi"}, lanes_for(1));
  pool.submit("漢字");
  EXPECT_THAT([&] { static_cast<void>(pool.next({})); },
              testing::ThrowsMessage<KanaPoolFailure>(
                  testing::StartsWith("a kana worker's answer is too long")));
}

// A stretch longer than the workers take is refused, and so is one whose
// fixed readings would make its frame longer than they take; a stretch of
// the most text with a fixed reading at nearly every character goes.
TEST(KanaPool, RefusesAStretchLongerThanTheWorkersTake) {
  KanaPool pool(KANA_PROGRAM, {"kakasi"}, lanes_for(1));
  EXPECT_THROW(pool.submit(std::string(wire::MOST_TEXT + 1, 'a')), std::length_error);
  const std::string text(wire::MOST_TEXT / 2, 'a');
  std::vector<FixedReading> dense;
  for (std::size_t at = 0; at < text.size(); at += 2) dense.push_back({at, 1, "あ", true});
  std::vector<FixedReading> long_readings;
  for (std::size_t at = 0; at * 1024 < wire::MOST_STRETCH; ++at)
    long_readings.push_back({at, 1, std::string(1024, 'a'), true});
  EXPECT_THROW(pool.submit(text, long_readings), std::length_error);
  EXPECT_EQ(pool.in_flight(), 0u);
  ASSERT_GT(wire::encode_text(text, dense).size(), wire::MOST_TEXT);
  pool.submit(text, dense);
  EXPECT_EQ(pool.in_flight(), 1u);
}

}  // namespace
}  // namespace tavimo
