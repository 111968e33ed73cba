// The benchmarks' long Japanese texts live outside the repository, in the
// folder that the CMake setting TAVIMO_BENCH_CORPUS names. A benchmark whose
// text is missing skips with a message instead of failing, so every bench
// program runs on a plain clone.
#pragma once

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace tavimo::bench {

// The corpus file `name`, or the empty path after telling `state` to skip,
// with the file it wanted and where it looked.
inline std::filesystem::path corpus_file(benchmark::State& state, const char* name) {
  const std::filesystem::path folder = TAVIMO_BENCH_CORPUS;
  std::error_code error;
  if (!folder.empty() && std::filesystem::is_regular_file(folder / name, error))
    return folder / name;
  const std::string why =
      folder.empty() ? std::string("no corpus file ") + name + ": TAVIMO_BENCH_CORPUS is not set"
                     : std::string("no corpus file ") + name + " in " + folder.string() +
                           " (TAVIMO_BENCH_CORPUS)";
  state.SkipWithError(why.c_str());
  return {};
}

// Runs the kakasi command with `options`, its standard input from `input` and
// its output into `output`; gives the CPU seconds it used.
// How long a run took: on the clock, and in CPU seconds of every thread or
// process it used.
struct Timing {
  double wall = 0;
  double cpu = 0;
};

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs the kakasi command on `input` into `output`.
inline Timing run_kakasi(const std::filesystem::path& input, const std::filesystem::path& output,
                         std::initializer_list<const char*> options) {
  std::vector<char*> argv{const_cast<char*>("kakasi")};
  for (const char* option : options) argv.push_back(const_cast<char*>(option));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int error = posix_spawnp(&child, "kakasi", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start kakasi");
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const double wall = seconds_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("kakasi failed");
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return {wall, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// The `kakasi` command alone on the corpus file `name`, as the readers' jobs
// are measured against it: time on the clock, and its CPU in cpu_s.
inline void BM_KakasiAlone(benchmark::State& state, const char* name) {
  const std::filesystem::path input = corpus_file(state, name);
  if (input.empty()) return;
  double cpu = 0;
  for (auto _ : state) {
    const Timing timing = run_kakasi(input, "/dev/null", {"-JH", "-KH", "-s", "-iutf8", "-outf8"});
    state.SetIterationTime(timing.wall);
    cpu += timing.cpu;
  }
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(input)));
}

}  // namespace tavimo::bench
