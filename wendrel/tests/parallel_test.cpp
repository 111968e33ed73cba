// Both speech clients with several parts in flight: the output, the records
// and the failures are those of one part after another.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stop_token>
#include <streambuf>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "wendrel/google_tts.hpp"
#include "wendrel/tests/support/client_fixture.hpp"
#include "wendrel/tests/support/connect_proxy.hpp"
#include "wendrel/tests/support/gate.hpp"
#include "wendrel/tests/support/temp_dir.hpp"
#include "wendrel/transfer.hpp"
#include "wendrel/tts.hpp"

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using wendrel::GoogleTts;
using wendrel::GoogleTtsError;
using wendrel::Wendrel;
using wendrel::WendrelError;
using wendrel::testing::Gate;
using wendrel::testing::OpenAtExit;
using wendrel::testing::part_of;
using wendrel::testing::read_file;
using wendrel::testing::RecordedRequest;
using wendrel::testing::Reply;
using wendrel::testing::ScopedEnv;
using wendrel::testing::sentences;
using wendrel::testing::write_file;

constexpr int PARTS = 8;

// Audio of a few pieces' size, different for every part.
std::string audio_of(int part) { return std::string(2500 + 100 * part, char('a' + part)); }

// Answers each group of `group` parts in reverse: a part waits until the next
// one has been answered, unless that one starts the next group. A client that
// asks for one part after another would wait here until the time-out below.
class ReverseWithinGroups {
 public:
  explicit ReverseWithinGroups(int group) : group_(group) {}

  Reply operator()(const RecordedRequest& r) {
    const int part = part_of(r);
    std::unique_lock lock(mutex_);
    if ((part + 1) % group_ != 0 && part + 1 < PARTS) {
      changed_.wait_for(lock, std::chrono::seconds(10), [&] { return answered_.count(part + 1); });
    }
    answered_.insert(part);
    order_.push_back(part);
    changed_.notify_all();
    return Reply(audio_of(part));
  }
  std::vector<int> order() {
    const std::lock_guard lock(mutex_);
    return order_;
  }

 private:
  int group_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<int> answered_;
  std::vector<int> order_;
};

// An output that records every write it is handed.
struct Recorder : std::streambuf {
  std::string data;
  std::vector<std::size_t> writes;
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    writes.push_back(static_cast<std::size_t>(n));
    data.append(s, static_cast<std::size_t>(n));
    return n;
  }
};

class ParallelTest : public wendrel::testing::ClientFixture {
 protected:
  // Clients of PARTS parts with `parallel` in flight and `settings` otherwise.
  static Wendrel papago(int parallel, wendrel::TransferSettings settings = {}) {
    settings.max_parallel = parallel;
    return Wendrel(sentences(PARTS), "ko", "com", "normal", "f", true,
                   wendrel::default_pre_processor_funcs(), wendrel::default_tokenizer_func(),
                   std::move(settings));
  }
  GoogleTts google(int parallel, wendrel::TransferSettings settings = {}) const {
    settings.max_parallel = parallel;
    // Words of 12 characters: 8 of them fill a part of at most 100.
    std::string text;
    for (int i = 0; i < PARTS * 8; ++i) text += "가나다라마바사아자차카 ";
    return GoogleTts(text, "ko", server.url("/translate_tts"), std::move(settings));
  }
};

struct Written {
  std::string data;
  std::vector<std::size_t> writes;
  std::string log;
};

// Runs write_to_fp into one recording output and keeps the client's records.
Written write_recorded(const Wendrel& tts) {
  static Recorder recorder;  // one address, so the records name the same output
  recorder = Recorder();
  std::ostream out(&recorder);
  auto logger = spdlog::get("wendrel.tts");
  std::ostringstream lines;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines);
  sink->set_pattern("%l %v");
  logger->sinks().push_back(sink);
  tts.write_to_fp(out);
  logger->sinks().pop_back();
  return {recorder.data, recorder.writes, lines.str()};
}

TEST_F(ParallelTest, AnswersOutOfOrderGiveTheBytesPiecesAndRecordsOfOneAtATime) {
  std::string expected;
  for (int i = 0; i < PARTS; ++i) expected += audio_of(i);
  server.set_handler([](const RecordedRequest& r) { return Reply(audio_of(part_of(r))); });
  const Written serial = write_recorded(papago(1));
  ASSERT_EQ(server.requests().size(), std::size_t{PARTS});
  EXPECT_EQ(serial.data, expected);

  ReverseWithinGroups reverse(4);
  server.set_handler([&](const RecordedRequest& r) { return reverse(r); });
  const Written four = write_recorded(papago(4));
  // Later parts were answered first, so all four were in flight at once.
  EXPECT_EQ(reverse.order(), (std::vector<int>{3, 2, 1, 0, 7, 6, 5, 4}));
  EXPECT_EQ(four.data, serial.data);
  EXPECT_EQ(four.writes, serial.writes);
  EXPECT_THAT(four.writes, ::testing::Each(::testing::Le(1024u)));
  EXPECT_EQ(four.log, serial.log);

  // The Google voice too.
  server.set_handler([](const RecordedRequest& r) { return Reply(audio_of(part_of(r))); });
  server.clear();
  google(1).save(sound);
  ASSERT_EQ(server.requests().size(), std::size_t{PARTS});
  const std::string google_serial = read_file(sound);
  ReverseWithinGroups google_reverse(4);
  server.set_handler([&](const RecordedRequest& r) { return google_reverse(r); });
  google(4).save(sound);
  EXPECT_EQ(google_reverse.order(), (std::vector<int>{3, 2, 1, 0, 7, 6, 5, 4}));
  EXPECT_EQ(read_file(sound), google_serial);
}

// Part 3 of 8 fails once part 4 has been answered; parts 5 and 6 are held
// until part 3 has failed, so with four parts held at most, parts 7 and 8 are
// never asked for.
TEST_F(ParallelTest, AFailureOfPartThreeLeavesPartsOneAndTwoAndItsOwnError) {
  for (const bool papago_voice : {true, false}) {
    SCOPED_TRACE(papago_voice ? "papago" : "google");
    server.clear();
    // Shared with the server's threads, which may outlive this iteration.
    struct Order {
      std::mutex mutex;
      std::condition_variable changed;
      bool third_failed = false;
      bool fourth_answered = false;
    };
    const auto order = std::make_shared<Order>();
    server.set_handler([order](const RecordedRequest& r) {
      const int part = part_of(r);
      std::unique_lock lock(order->mutex);
      if (part == 2) {
        order->changed.wait_for(lock, std::chrono::seconds(10),
                                [&] { return order->fourth_answered; });
        order->third_failed = true;
        order->changed.notify_all();
        return Reply("busy", 503);
      }
      if (part == 3) order->fourth_answered = true;
      if (part > 3) {
        order->changed.wait_for(lock, std::chrono::seconds(10),
                                [&] { return order->third_failed; });
      }
      order->changed.notify_all();
      return Reply(audio_of(part));
    });
    if (papago_voice) {
      std::ostringstream out;
      EXPECT_THAT([&] { papago(4).write_to_fp(out); },
                  ThrowsMessage<WendrelError>(StrEq(
                      "503 (Service Unavailable) from TTS API. Probable cause: Uptream API error. "
                      "Try again later.")));
      EXPECT_EQ(out.str(), audio_of(0) + audio_of(1));
    } else {
      write_file(sound, "old");
      EXPECT_THAT([&] { google(4).save(sound); },
                  ThrowsMessage<GoogleTtsError>(StrEq("503 (Service Unavailable) from TTS API")));
      EXPECT_EQ(read_file(sound), "old");
    }
    // Parts 5 and 6 may have gone out before part 3 failed; 7 and 8 cannot.
    std::set<int> asked;
    for (const auto& r : server.requests()) asked.insert(part_of(r));
    EXPECT_THAT(asked, ::testing::IsSupersetOf({0, 1, 2, 3}));
    EXPECT_THAT(asked, ::testing::Each(::testing::Lt(6)));
  }
}

TEST_F(ParallelTest, AServerThatTakesOneConnectionAtATimeStillGetsEveryPart) {
  server.set_handler([](const RecordedRequest& r) { return Reply(audio_of(part_of(r))); });
  std::string expected;
  for (int i = 0; i < PARTS; ++i) expected += audio_of(i);
  const wendrel::testing::OneConnectionRelay relay(server.port());
  const ScopedEnv through_relay(
      "WENDREL_ENDPOINT", "https://127.0.0.1:" + std::to_string(relay.port()) + "/api/nvoice");
  papago(4).save(sound);
  EXPECT_EQ(read_file(sound), expected);
  EXPECT_GT(relay.refused(), 0);
  EXPECT_EQ(server.connections(), 1u);
}

TEST_F(ParallelTest, CancellingAndLimitsHoldWithSeveralInFlight) {
  Gate gate;
  const OpenAtExit release(gate);
  server.set_handler([gate](const RecordedRequest& r) {
    if (part_of(r) == 0) return Reply(audio_of(0));
    gate.pass();
    return Reply(audio_of(part_of(r)));
  });
  std::stop_source stop;
  auto saving = std::async(std::launch::async, [&] { papago(4).save(sound, stop.get_token()); });
  gate.wait_arrived(3);
  stop.request_stop();
  EXPECT_THROW(saving.get(), wendrel::Cancelled);
  EXPECT_FALSE(std::filesystem::exists(sound));

  // The fifth part is too large.
  server.set_handler([](const RecordedRequest& r) {
    return Reply(part_of(r) == 4 ? std::string(100000, 'x') : audio_of(part_of(r)));
  });
  wendrel::TransferSettings limits;
  limits.part_size_limit = 50000;
  const Wendrel tts = papago(4, limits);
  std::ostringstream out;
  EXPECT_THROW(tts.write_to_fp(out), WendrelError);
  EXPECT_EQ(out.str(), audio_of(0) + audio_of(1) + audio_of(2) + audio_of(3));
}

// What the progress hook saw, and where.
struct Seen {
  std::vector<std::pair<std::size_t, std::size_t>> calls;
  std::vector<std::size_t> bytes_by_then;  // the output's size at each call
  bool other_thread = false;
};

// Settings whose progress hook fills `seen`, for a client used on this thread.
wendrel::TransferSettings watching(Seen& seen, const std::function<std::size_t()>& output_size) {
  wendrel::TransferSettings settings;
  settings.progress = [&seen, output_size, caller = std::this_thread::get_id()](std::size_t done,
                                                                                std::size_t total) {
    seen.calls.emplace_back(done, total);
    seen.bytes_by_then.push_back(output_size());
    seen.other_thread = seen.other_thread || std::this_thread::get_id() != caller;
  };
  return settings;
}

TEST_F(ParallelTest, TheProgressHookSeesEachPartOnceWrittenInOrderOnTheCallersThread) {
  std::vector<std::pair<std::size_t, std::size_t>> one_to_n;
  std::vector<std::size_t> sizes;
  std::size_t size = 0;
  for (int i = 0; i < PARTS; ++i) {
    one_to_n.emplace_back(i + 1, PARTS);
    size += audio_of(i).size();
    sizes.push_back(size);
  }
  for (const int parallel : {1, 4}) {
    SCOPED_TRACE(parallel);
    // Answered out of order when several are in flight.
    ReverseWithinGroups reverse(parallel);
    server.set_handler([&](const RecordedRequest& r) { return reverse(r); });
    Seen papago_seen;
    Recorder recorder;
    std::ostream out(&recorder);
    const Wendrel papago_tts =
        papago(parallel, watching(papago_seen, [&] { return recorder.data.size(); }));
    papago_tts.write_to_fp(out);
    EXPECT_EQ(papago_seen.calls, one_to_n);
    EXPECT_EQ(papago_seen.bytes_by_then, sizes);
    EXPECT_FALSE(papago_seen.other_thread);

    // The Google voice's parts are its own, but counted the same way.
    ReverseWithinGroups google_reverse(parallel);
    server.set_handler([&](const RecordedRequest& r) { return google_reverse(r); });
    Seen google_seen;
    const GoogleTts google_tts =
        google(parallel, watching(google_seen, [] { return std::size_t{0}; }));
    google_tts.save(sound);
    EXPECT_EQ(google_seen.calls, one_to_n);
    EXPECT_FALSE(google_seen.other_thread);
  }
}

TEST_F(ParallelTest, WhatTheProgressHookThrowsEndsTheCall) {
  server.set_handler([](const RecordedRequest& r) { return Reply(audio_of(part_of(r))); });
  struct Enough {};
  const auto stop_after_two = [](std::size_t done, std::size_t) {
    if (done == 2) throw Enough{};
  };
  wendrel::TransferSettings settings;
  settings.progress = stop_after_two;
  std::ostringstream out;
  EXPECT_THROW(papago(4, settings).write_to_fp(out), Enough);
  EXPECT_EQ(out.str(), audio_of(0) + audio_of(1));

  write_file(sound, "old");
  EXPECT_THROW(google(4, settings).save(sound), Enough);
  EXPECT_EQ(read_file(sound), "old");
}

}  // namespace
