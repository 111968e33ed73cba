// The benchmarks' long Japanese texts live outside the repository, in the
// folder that the CMake setting TAVIMO_BENCH_CORPUS names. A benchmark whose
// text is missing skips with a message instead of failing, so every bench
// program runs on a plain clone.
#pragma once

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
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

// How long a run took: on the clock, and in CPU seconds of every thread or
// process it used; and the peak resident memory of its largest process.
struct Timing {
  double wall = 0;
  double cpu = 0;
  std::size_t peak_rss = 0;  // bytes; 0 where it was not measured
};

inline double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double seconds_of(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// Runs `argv` (looked up on PATH), its standard input from `input` and its
// output into `output`. Throws std::runtime_error when it cannot start or
// fails.
inline Timing run_command(const std::vector<std::string>& argv, const std::filesystem::path& input,
                          const std::filesystem::path& output) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int error = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const double wall = seconds_since(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
  return {wall, seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime),
          static_cast<std::size_t>(usage.ru_maxrss) * 1024};
}

// Runs the kakasi command on `input` into `output`.
inline Timing run_kakasi(const std::filesystem::path& input, const std::filesystem::path& output,
                         std::initializer_list<const char*> options) {
  std::vector<std::string> argv{"kakasi"};
  argv.insert(argv.end(), options.begin(), options.end());
  return run_command(argv, input, output);
}

// A reader's own command, which a job with that reader is measured against:
// KAKASI with the options that give hiragana for kanji and katakana, MeCab
// with IPAdic alone giving readings.
inline std::vector<std::string> reader_command(std::string_view reader) {
  if (reader == "mecab") return {"mecab", "-Oyomi", "-d", "/var/lib/mecab/dic/ipadic-utf8"};
  return {"kakasi", "-JH", "-KH", "-i", "utf8", "-o", "utf8"};
}

// Pins the calling thread, and the threads and processes it starts from
// here on, to the first two cores it may run on, as a machine of two cores
// would run a job; gives how many cores that is (fewer where it may not run
// on two).
inline unsigned pin_to_two_cores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
  cpu_set_t two;
  CPU_ZERO(&two);
  unsigned count = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && count < 2; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &two);
      ++count;
    }
  }
  return sched_setaffinity(0, sizeof two, &two) == 0 ? count : 0;
}

// The median of `values` (the lower of the two middle ones for an even
// count); 0 for none.
inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[(values.size() - 1) / 2];
}

// For each iteration of `state`, `command` on `input` and then `job`, in
// turn, so that whatever else the machine does falls on both alike; `job`
// gives none when it failed. Each iteration's time is the job's. Reports
// the medians on the clock (command_s, job_s), their quotient (ratio), the
// job's median CPU seconds (job_cpu_s) and its greatest peak (peak_rss_MB),
// with the cores they ran on.
inline void run_beside_command(benchmark::State& state, const std::vector<std::string>& command,
                               const std::filesystem::path& input, unsigned cores,
                               const std::function<std::optional<Timing>()>& job) {
  std::vector<double> command_s;
  std::vector<double> job_s;
  std::vector<double> job_cpu_s;
  std::size_t peak = 0;
  for (auto _ : state) {
    try {
      command_s.push_back(run_command(command, input, "/dev/null").wall);
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      return;
    }
    const std::optional<Timing> timing = job();
    if (!timing) {
      state.SkipWithError("the job did not finish");
      return;
    }
    state.SetIterationTime(timing->wall);
    job_s.push_back(timing->wall);
    job_cpu_s.push_back(timing->cpu);
    peak = std::max(peak, timing->peak_rss);
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(input)));
  state.counters["cores"] = cores;
  state.counters["command_s"] = median(command_s);
  state.counters["job_s"] = median(job_s);
  state.counters["ratio"] = median(job_s) / median(command_s);
  state.counters["job_cpu_s"] = median(job_cpu_s);
  state.counters["peak_rss_MB"] = static_cast<double>(peak) / 1e6;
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
