// Saving a 40-part text from the loopback HTTPS server: the client's one
// kept-alive connection, against a new connection (and TLS handshake) per
// part, and against the curl program fetching the same 40 addresses over
// one connection. Then the same save from a server that waits 50 ms before
// every answer, with 1 and 4 parts in flight, and how long a cancel takes to
// end a save that waits for a server that never answers.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "wendrel/constants.hpp"
#include "wendrel/detail/http.hpp"
#include "wendrel/tests/support/gate.hpp"
#include "wendrel/tests/support/loopback.hpp"
#include "wendrel/tts.hpp"

extern char** environ;

namespace {

namespace http = wendrel::detail::http;
using wendrel::testing::HttpsServer;
using wendrel::testing::Reply;

constexpr int PARTS = 40;
constexpr std::size_t AUDIO_BYTES = 16 * 1024;  // about a second of speech per part

struct Setup {
  wendrel::testing::Loopback loopback;
  HttpsServer& server = loopback.server();
  wendrel::testing::ScopedEnv endpoint{"WENDREL_ENDPOINT", server.url("/api/nvoice")};
  std::filesystem::path out = std::filesystem::temp_directory_path() /
                              ("client_bench-" + std::to_string(::getpid()) + ".mp3");
  std::string text;
  std::vector<std::string> urls;

  Setup() {
    server.set_handler([](const auto&) { return Reply(std::string(AUDIO_BYTES, '\xff')); });
    for (int i = 0; i < PARTS; ++i) {
      text += "이것은 " + std::to_string(i) +
              "번째 문장이며 한 부분이 되기에 충분히 길게 쓰여 있습니다. ";
    }
    const wendrel::Wendrel tts(text);
    for (const auto& part : tts._tokenize(text)) {
      urls.push_back(wendrel::translate_endpoint(part, tts.speaker(), tts.speed(), tts.tld()));
    }
    if (urls.size() != PARTS) throw std::logic_error("the text does not make 40 parts");
  }
  ~Setup() {
    std::error_code ec;
    std::filesystem::remove(out, ec);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void check_size(const std::filesystem::path& p) {
  if (std::filesystem::file_size(p) != PARTS * AUDIO_BYTES) throw std::logic_error("short file");
}

void BM_SaveOneConnection(benchmark::State& state) {
  auto& s = setup();
  const wendrel::Wendrel tts(s.text);
  for (auto _ : state) tts.save(s.out);
  check_size(s.out);
  state.counters["connections"] = static_cast<double>(s.server.connections());
  s.server.clear();
}

void BM_NewConnectionPerPart(benchmark::State& state) {
  auto& s = setup();
  http::Headers headers;
  for (const auto& [k, v] : wendrel::Wendrel::WENDREL_HEADERS()) headers.push_back({k, v});
  for (auto _ : state) {
    std::ofstream file(s.out, std::ios::binary | std::ios::trunc);
    for (const auto& url : s.urls) {
      http::Options trusting;
      trusting.ca_bundle = s.loopback.ca_bundle();
      http::Session session(trusting);  // its own connection and handshake
      session.get_in_order(
          {url}, headers, 1, [](const http::Response& r) { return r.status < 400; },
          [&](std::size_t, const http::Result& result, std::string_view body) {
            if (result.failure) throw std::runtime_error(*result.failure);
            file.write(body.data(), static_cast<std::streamsize>(body.size()));
          });
    }
  }
  check_size(s.out);
  state.counters["connections"] = static_cast<double>(s.server.connections());
  s.server.clear();
}

// Runs the curl program with `args`, its output into `out`.
void run_curl(std::vector<std::string> args, const std::filesystem::path& out) {
  args.insert(args.begin(), WENDREL_CURL_PROGRAM);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("curl did not start");
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("curl failed");
}

void BM_CurlProgramOneConnection(benchmark::State& state) {
  auto& s = setup();
  std::vector<std::string> args = {"--silent", "--show-error", "--fail", "--cacert",
                                   s.server.ca_file().string()};
  for (const auto& [k, v] : wendrel::Wendrel::WENDREL_HEADERS()) {
    args.push_back("--header");
    args.push_back(k + ": " + v);
  }
  args.insert(args.end(), s.urls.begin(), s.urls.end());
  for (auto _ : state) run_curl(args, s.out);
  check_size(s.out);
  state.counters["connections"] = static_cast<double>(s.server.connections());
  s.server.clear();
}

// What starting the curl program costs by itself, to be taken off the figure
// above: the client runs inside the process that calls it.
void BM_CurlProgramStartOnly(benchmark::State& state) {
  auto& s = setup();
  for (auto _ : state) run_curl({"--version"}, s.out);
}

// The undelayed figure of the goal is BM_SaveOneConnection's.
void BM_SaveDelayedAnswers(benchmark::State& state) {
  auto& s = setup();
  s.server.set_handler([](const auto&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return Reply(std::string(AUDIO_BYTES, '\xff'));
  });
  wendrel::TransferSettings settings;
  settings.max_parallel = static_cast<int>(state.range(0));
  const wendrel::Wendrel tts(s.text, "ko", "com", "normal", "f", true,
                             wendrel::default_pre_processor_funcs(),
                             wendrel::default_tokenizer_func(), settings);
  for (auto _ : state) tts.save(s.out);
  check_size(s.out);
  state.counters["connections"] = static_cast<double>(s.server.connections());
  s.server.clear();
  s.server.set_handler([](const auto&) { return Reply(std::string(AUDIO_BYTES, '\xff')); });
}

// From the stop request to the return of save, while the server holds the
// request unanswered.
void BM_CancelStalledSave(benchmark::State& state) {
  auto& s = setup();
  wendrel::testing::Gate gate;
  s.server.set_handler([gate](const auto&) {
    gate.pass();
    return Reply("late");
  });
  const wendrel::Wendrel tts("hi");
  std::size_t arrived = 0;
  for (auto _ : state) {
    std::stop_source stop;
    auto saving = std::async(std::launch::async, [&] {
      try {
        tts.save(s.out, stop.get_token());
      } catch (const wendrel::Cancelled&) {
        return;
      }
      throw std::logic_error("the save was not cancelled");
    });
    gate.wait_arrived(++arrived);
    const auto start = std::chrono::steady_clock::now();
    stop.request_stop();
    saving.get();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  gate.open();
  s.server.clear();
  s.server.set_handler([](const auto&) { return Reply(std::string(AUDIO_BYTES, '\xff')); });
}

BENCHMARK(BM_SaveOneConnection)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NewConnectionPerPart)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlProgramOneConnection)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlProgramStartOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveDelayedAnswers)
    ->ArgName("parallel")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Each iteration leaves one server thread held until the end; the server has eight.
BENCHMARK(BM_CancelStalledSave)->Iterations(5)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
