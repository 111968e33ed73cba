// tavimo-convert without speech beside the kakasi command (-JH -KH -s) on the
// same texts, in the same run. Wall time, since what is measured is how well
// the batch uses the cores:
//  - one file, ja-10m.txt, with the default --jobs: the file gets every core
//    (kana workers, the study sheet beside them) and is meant to take at most
//    1.15x the command alone;
//  - eight copies of ja-1m.txt with --jobs 1 and --jobs 2: on two cores, two
//    files at once are meant to take at most 0.6x the time of one at a time,
//    and no longer than the command run on the eight copies two at a time.
// On a shared machine, compare only figures of the same run.
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/corpus.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int COPIES = 8;

// A folder of its own for one benchmark, removed at its end.
class Scratch {
 public:
  Scratch()
      : path_(fs::temp_directory_path() /
              ("tavimo-batch-bench-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(path_);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() { fs::remove_all(path_); }
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// `copies` copies of `input` in `dir`.
std::vector<fs::path> copies_of(const fs::path& input, const fs::path& dir, int copies) {
  std::vector<fs::path> files;
  for (int copy = 1; copy <= copies; ++copy) {
    files.push_back(dir / ("copy" + std::to_string(copy) + ".txt"));
    fs::copy_file(input, files.back());
  }
  return files;
}

// tavimo-convert on `files` into `out`, with `jobs` (the default when 0):
// its wall time and the CPU time of it and its workers, or none when it
// failed.
std::optional<tavimo::bench::Timing> convert(const std::vector<fs::path>& files,
                                             const fs::path& out, int jobs) {
  std::vector<std::string> arguments = {TAVIMO_CONVERT_EXE, "--quiet", "--voice", "none", "--out",
                                        out.string()};
  if (jobs > 0) {
    arguments.emplace_back("--jobs");
    arguments.push_back(std::to_string(jobs));
  }
  for (const fs::path& file : files) arguments.push_back(file.string());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  fs::remove_all(out);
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
  const double wall = tavimo::bench::seconds_since(start);
  if (error != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  // The workers' own children (kana workers) are in the workers' usage.
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return tavimo::bench::Timing{wall, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

// The kakasi command on each of `files`, `at_once` of them at a time.
tavimo::bench::Timing kakasi_on(const std::vector<fs::path>& files, std::size_t at_once) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<double> cpu(at_once, 0);
  {
    std::vector<std::jthread> lanes;
    for (std::size_t lane = 0; lane < at_once; ++lane) {
      lanes.emplace_back([&, lane] {
        for (std::size_t i = lane; i < files.size(); i += at_once)
          cpu[lane] += tavimo::bench::run_kakasi(files[i], "/dev/null",
                                                 {"-JH", "-KH", "-s", "-iutf8", "-outf8"})
                           .cpu;
      });
    }
  }
  double total = 0;
  for (const double lane : cpu) total += lane;
  return {tavimo::bench::seconds_since(start), total};
}

void report(benchmark::State& state, double cpu, std::size_t bytes) {
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_KakasiOne(benchmark::State& state) {
  const fs::path input = tavimo::bench::corpus_file(state, "ja-10m.txt");
  if (input.empty()) return;
  double cpu = 0;
  for (auto _ : state) {
    const tavimo::bench::Timing timing = kakasi_on({input}, 1);
    state.SetIterationTime(timing.wall);
    cpu += timing.cpu;
  }
  report(state, cpu, fs::file_size(input));
}

void BM_ConvertOne(benchmark::State& state) {
  const fs::path input = tavimo::bench::corpus_file(state, "ja-10m.txt");
  if (input.empty()) return;
  const Scratch dir;
  double cpu = 0;
  for (auto _ : state) {
    const auto timing = convert({input}, dir.path() / "out", 0);
    if (!timing) {
      state.SkipWithError("tavimo-convert failed");
      break;
    }
    state.SetIterationTime(timing->wall);
    cpu += timing->cpu;
  }
  report(state, cpu, fs::file_size(input));
}

void BM_KakasiEight(benchmark::State& state) {
  const fs::path input = tavimo::bench::corpus_file(state, "ja-1m.txt");
  if (input.empty()) return;
  const Scratch dir;
  const std::vector<fs::path> files = copies_of(input, dir.path(), COPIES);
  double cpu = 0;
  for (auto _ : state) {
    const tavimo::bench::Timing timing = kakasi_on(files, static_cast<std::size_t>(state.range(0)));
    state.SetIterationTime(timing.wall);
    cpu += timing.cpu;
  }
  report(state, cpu, COPIES * fs::file_size(input));
}

void BM_Batch(benchmark::State& state) {
  const fs::path input = tavimo::bench::corpus_file(state, "ja-1m.txt");
  if (input.empty()) return;
  const Scratch dir;
  const std::vector<fs::path> files = copies_of(input, dir.path(), COPIES);
  double cpu = 0;
  for (auto _ : state) {
    const auto timing = convert(files, dir.path() / "out", static_cast<int>(state.range(0)));
    if (!timing) {
      state.SkipWithError("tavimo-convert failed");
      break;
    }
    state.SetIterationTime(timing->wall);
    cpu += timing->cpu;
  }
  report(state, cpu, COPIES * fs::file_size(input));
}

BENCHMARK(BM_KakasiOne)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ConvertOne)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_KakasiEight)
    ->ArgName("at_once")
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_Batch)
    ->ArgName("jobs")
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
