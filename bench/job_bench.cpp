// The whole conversion job without the speech stage, beside KAKASI alone (the
// kakasi command with -JH -KH -s) on the same text, in the same run. The job
// is meant to stay within 1.25x of KAKASI alone, with a peak memory under ten
// times the input. Both are timed in CPU seconds (the command's from wait4,
// the job's own thread's), since the build machine is shared and wall time
// says more about the neighbours than about the code.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "app/core/app_state.hpp"
#include "app/core/job/job.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path CORPUS = TAVIMO_BENCH_CORPUS;

// Resident set size in bytes: the peak since the last reset, or the current one.
std::size_t rss(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stoul(line.substr(std::string(field).size())) * 1024;
  return 0;
}

void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs the kakasi command with standard input from `input` and output thrown
// away; gives the CPU seconds it used.
double run_kakasi(const fs::path& input) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>("kakasi"),
                  const_cast<char*>("-JH"),
                  const_cast<char*>("-KH"),
                  const_cast<char*>("-s"),
                  const_cast<char*>("-iutf8"),
                  const_cast<char*>("-outf8"),
                  nullptr};
  pid_t child = 0;
  const int error = posix_spawnp(&child, "kakasi", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start kakasi");
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("kakasi failed");
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_KakasiAlone(benchmark::State& state, const char* name) {
  const fs::path input = CORPUS / name;
  for (auto _ : state) state.SetIterationTime(run_kakasi(input));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(input)));
}

void BM_Job(benchmark::State& state, const char* name) {
  const fs::path input = CORPUS / name;
  const fs::path base =
      fs::temp_directory_path() / ("tavimo-job-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(base / "save");
  tavimo::AppState app_state;
  app_state.set_iniFile(input.string());
  tavimo::JobContext context;
  context.state = &app_state;
  context.base_dir = base;
  context.make_converter = tavimo::make_kakasi_converter;
  context.log = [](const std::string&) {};
  std::size_t peak = 0;
  for (auto _ : state) {
    fs::remove(base / "save" / "hangul.docx");
    const std::size_t before = rss("VmRSS:");
    reset_peak_rss();
    const double start = thread_cpu_seconds();
    tavimo::thred_replace2hangul(context);
    state.SetIterationTime(thread_cpu_seconds() - start);
    peak = std::max(peak, rss("VmHWM:") - before);
    if (!fs::exists(base / "save" / "hangul.docx")) state.SkipWithError("the job did not finish");
  }
  fs::remove_all(base);
  const auto size = static_cast<double>(fs::file_size(input));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(input)));
  state.counters["peak_rss_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["peak_over_input"] = static_cast<double>(peak) / size;
}

BENCHMARK_CAPTURE(BM_KakasiAlone, ja_1m, "ja-1m.txt")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_Job, ja_1m, "ja-1m.txt")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_KakasiAlone, ja_10m, "ja-10m.txt")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Job, ja_10m, "ja-10m.txt")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
