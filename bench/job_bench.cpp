// The whole conversion job without the speech stage, with and without the
// documents made from the segments (the study sheets and sentences.tsv,
// which JobRequest::study_sheet turns on and off together), with each reader, beside KAKASI alone
// (the kakasi command with -JH -KH -s) on the same text, in the same run. The job is meant to stay
// within 1.15x of KAKASI alone, with either reader, and the study sheet to add
// at most a tenth to it, with a peak memory under ten times the input; the
// MeCab job's at most 100 MB above the KAKASI job's. MeCab's dictionary stays
// loaded once a job has loaded it, so only the first MeCab job of a process
// counts it: run a MeCab benchmark alone (--benchmark_filter) to weigh it. The time is the clock's,
// which is what a user waits: on the window's two cores KAKASI reads in two worker processes, and
// the study sheet is made on a second thread meanwhile; on one core all of it
// runs on the job's thread, as for each file of a full batch. The CPU seconds
// of every thread and worker (cpu_s) say what that costs the machine; on a
// shared machine, compare only figures of the same run. The peak memory is
// the job's own process.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "app/core/job/job.hpp"
#include "bench/corpus.hpp"
#include "bench/memory.hpp"

namespace {

namespace fs = std::filesystem;

using tavimo::bench::cpu_seconds;
using tavimo::bench::reset_peak_rss;
using tavimo::bench::rss;

using tavimo::bench::BM_KakasiAlone;

void BM_Job(benchmark::State& state, const char* name, bool study_sheet, unsigned cores,
            tavimo::KanaReaderChoice reader = tavimo::KanaReaderChoice::kakasi) {
  const fs::path input = tavimo::bench::corpus_file(state, name);
  if (input.empty()) return;
  const fs::path base =
      fs::temp_directory_path() / ("tavimo-job-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(base / "save");
  tavimo::JobRequest request;
  request.input = input.string();
  request.working_dir = base;
  request.results_dir = base / "save";
  request.cores = cores;
  request.study_sheet = study_sheet;
  request.reader = reader;
  tavimo::JobChannels channels;
  channels.kana.kana_program = TAVIMO_KANA_PROGRAM;
  channels.kana.dictionary = TAVIMO_MECAB_DICTIONARY;
  std::size_t peak = 0;
  double cpu = 0;
  for (auto _ : state) {
    fs::remove(base / "save" / "hangul.docx");
    fs::remove(base / "save" / "hangul_ruby.docx");
    const std::size_t before = rss("VmRSS:");
    reset_peak_rss();
    const double cpu_start = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    const tavimo::JobOutcome outcome = tavimo::run_conversion_job(request, channels);
    state.SetIterationTime(tavimo::bench::seconds_since(start));
    cpu += cpu_seconds() - cpu_start;
    peak = std::max(peak, rss("VmHWM:") - before);
    if (!outcome.ok || !fs::exists(base / "save" / "hangul.docx") ||
        fs::exists(base / "save" / "hangul_ruby.docx") != study_sheet)
      state.SkipWithError("the job did not finish");
  }
  fs::remove_all(base);
  const auto size = static_cast<double>(fs::file_size(input));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(input)));
  state.counters["peak_rss_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["peak_over_input"] = static_cast<double>(peak) / size;
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

BENCHMARK_CAPTURE(BM_KakasiAlone, ja_1m, "ja-1m.txt")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_Job, ja_1m, "ja-1m.txt", true, 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_KakasiAlone, ja_10m, "ja-10m.txt")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Job, ja_10m, "ja-10m.txt", true, 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// The same without the study sheet, to weigh it.
BENCHMARK_CAPTURE(BM_Job, ja_10m_no_study_sheet, "ja-10m.txt", false, 2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// On one core, as each file of a batch that fills the machine.
BENCHMARK_CAPTURE(BM_Job, ja_10m_one_core, "ja-10m.txt", true, 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// With MeCab's reader on the window's two cores, with and without the sheet.
BENCHMARK_CAPTURE(BM_Job, ja_10m_mecab, "ja-10m.txt", true, 2, tavimo::KanaReaderChoice::mecab)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Job, ja_10m_mecab_no_study_sheet, "ja-10m.txt", false, 2,
                  tavimo::KanaReaderChoice::mecab)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
