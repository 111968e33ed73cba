// tavimo-convert on eight copies of ja-1m.txt without speech, with one worker
// and with two. Wall time, since what is measured is how well the workers
// share the cores; on two cores, two workers are meant to take at most 0.6x
// the time of one.
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/corpus.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int COPIES = 8;

void BM_Batch(benchmark::State& state) {
  const fs::path input = tavimo::bench::corpus_file(state, "ja-1m.txt");
  if (input.empty()) return;
  const fs::path dir =
      fs::temp_directory_path() / ("tavimo-batch-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  std::vector<std::string> arguments = {TAVIMO_CONVERT_EXE,
                                        "--quiet",
                                        "--voice",
                                        "none",
                                        "--jobs",
                                        std::to_string(state.range(0)),
                                        "--out",
                                        (dir / "out").string()};
  for (int copy = 1; copy <= COPIES; ++copy) {
    const fs::path file = dir / ("copy" + std::to_string(copy) + ".txt");
    fs::copy_file(input, file);
    arguments.push_back(file.string());
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  // The CPU time of the program and its workers: when it stays while the wall
  // time does not halve, the machine was busy with something else.
  double cpu = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int error = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    if (error == 0) wait4(child, &status, 0, &usage);
    cpu += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (error != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("tavimo-convert failed");
      break;
    }
  }
  fs::remove_all(dir);
  state.counters["cpu_s_per_run"] = cpu / static_cast<double>(state.iterations());
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * COPIES * fs::file_size(input)));
}

BENCHMARK(BM_Batch)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
