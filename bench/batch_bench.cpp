// tavimo-convert without speech beside the reader's own command, on two
// cores: the benchmark pins itself, and so what it starts, to the first two
// it may run on, and tavimo-convert takes the cores it may run on.
//  - one file, ja-10m.txt, with each reader, in turn with the reader's
//    command (kakasi -JH -KH; mecab -Oyomi with IPAdic alone), medians of
//    the runs compared: the KAKASI file at most 1.0x its command, the MeCab
//    file at most 1.25x, the largest process at most 200 MB;
//  - eight copies of ja-1m.txt with --jobs 1 and --jobs 2: two files at once
//    are meant to take at most 0.6x the time of one at a time, and no longer
//    than the kakasi command run on the eight copies two at a time.
// Counters as job_bench's; peak_rss_MB is the largest process's peak (the
// file's worker, which holds the job). On a shared machine, compare only
// figures of the same run, and note the load.
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <algorithm>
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

// tavimo-convert on `files` into `out` with `reader`, and `jobs` (the
// default when 0): its wall time, the CPU time of it and its workers and the
// peak of the largest of them, or none when it failed.
std::optional<tavimo::bench::Timing> convert(const std::vector<fs::path>& files,
                                             const fs::path& out, int jobs,
                                             const char* reader = "kakasi") {
  std::vector<std::string> arguments = {TAVIMO_CONVERT_EXE, "--quiet", "--voice", "none",
                                        "--reader",         reader,    "--out",   out.string()};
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
  return tavimo::bench::Timing{
      wall, tavimo::bench::seconds_of(usage.ru_utime) + tavimo::bench::seconds_of(usage.ru_stime),
      static_cast<std::size_t>(usage.ru_maxrss) * 1024};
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
          cpu[lane] += tavimo::bench::run_command(tavimo::bench::reader_command("kakasi"), files[i],
                                                  "/dev/null")
                           .cpu;
      });
    }
  }
  double total = 0;
  for (const double lane : cpu) total += lane;
  return {tavimo::bench::seconds_since(start), total, 0};
}

void report(benchmark::State& state, double cpu, std::size_t bytes) {
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// One file with `reader`, in turn with the reader's own command.
void BM_ConvertBesideCommand(benchmark::State& state, const char* reader) {
  const fs::path input = tavimo::bench::corpus_file(state, "ja-10m.txt");
  if (input.empty()) return;
  const unsigned cores = tavimo::bench::pin_to_two_cores();
  const Scratch dir;
  tavimo::bench::run_beside_command(
      state, tavimo::bench::reader_command(reader), input, cores,
      [&] { return convert({input}, dir.path() / "out", 0, reader); });
}

void BM_KakasiEight(benchmark::State& state) {
  const fs::path input = tavimo::bench::corpus_file(state, "ja-1m.txt");
  if (input.empty()) return;
  (void)tavimo::bench::pin_to_two_cores();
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
  (void)tavimo::bench::pin_to_two_cores();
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

BENCHMARK_CAPTURE(BM_ConvertBesideCommand, kakasi, "kakasi")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_ConvertBesideCommand, mecab, "mecab")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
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
