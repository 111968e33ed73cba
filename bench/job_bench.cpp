// The whole conversion job without the speech stage, every document written
// (hiragana.docx, hangul.docx, both study sheets and sentences.tsv),
// on two cores (the benchmark pins itself, its jobs' threads and kana
// workers to the first two it may run on), beside the reader's own command
// on the same text: the kakasi command (-JH -KH) for a KAKASI job, mecab
// -Oyomi with IPAdic alone for a MeCab job. The two run in turn, the command
// then the job, so that whatever else the machine does falls on both alike;
// the medians of the runs are compared. Goals on ja-10m.txt: the KAKASI job
// at most 1.0x its command, the MeCab job at most 1.25x its command, and the
// job's peak memory at most 200 MB with either.
//
// Counters: command_s and job_s, the medians on the clock; ratio, their
// quotient; job_cpu_s, the median CPU seconds of the job's threads and kana
// workers; peak_rss_MB, the most the job's own process grew to in any run
// (MeCab's dictionary, loaded once per process, counts in the first MeCab
// benchmark run; run one alone with --benchmark_filter to weigh it).
// Without the documents made from the segments (the study sheets and
// sentences.tsv, which JobRequest::study_sheet turns on and off together),
// and on one core, the job runs alone, to weigh them. On a shared machine, compare only figures of
// the same run, and note the load.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/job/job.hpp"
#include "bench/corpus.hpp"
#include "bench/memory.hpp"

namespace {

namespace fs = std::filesystem;

using tavimo::bench::cpu_seconds;
using tavimo::bench::median;
using tavimo::bench::reset_peak_rss;
using tavimo::bench::rss;

// A job of one text into a folder of its own, run again and again.
class BenchJob {
 public:
  BenchJob(const fs::path& input, bool study_sheet, unsigned cores, tavimo::KanaReaderChoice reader)
      : base_(fs::temp_directory_path() /
              ("tavimo-job-bench-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(base_ / "save");
    request_.input = input.string();
    request_.working_dir = base_;
    request_.results_dir = base_ / "save";
    request_.cores = cores;
    request_.study_sheet = study_sheet;
    request_.reader = reader;
    channels_.kana.kana_program = TAVIMO_KANA_PROGRAM;
    channels_.kana.dictionary = TAVIMO_MECAB_DICTIONARY;
  }
  BenchJob(const BenchJob&) = delete;
  BenchJob& operator=(const BenchJob&) = delete;
  ~BenchJob() { fs::remove_all(base_); }

  // One run: its time, its CPU and how much its process grew; none when the
  // job did not write every document.
  std::optional<tavimo::bench::Timing> run() {
    for (const char* name :
         {"hiragana.docx", "hangul.docx", "hangul_ruby.docx", "furigana.docx", "sentences.tsv"})
      fs::remove(base_ / "save" / name);
    const std::size_t before = rss("VmRSS:");
    reset_peak_rss();
    const double cpu_start = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    const tavimo::JobOutcome outcome = tavimo::run_conversion_job(request_, channels_);
    const double wall = tavimo::bench::seconds_since(start);
    const double cpu = cpu_seconds() - cpu_start;
    const std::size_t peak = rss("VmHWM:") - before;
    if (!outcome.ok || !fs::exists(base_ / "save" / "hangul.docx") ||
        fs::exists(base_ / "save" / "hangul_ruby.docx") != request_.study_sheet)
      return std::nullopt;
    return tavimo::bench::Timing{wall, cpu, peak};
  }

 private:
  fs::path base_;
  tavimo::JobRequest request_;
  tavimo::JobChannels channels_;
};

std::string_view reader_name(tavimo::KanaReaderChoice reader) {
  return reader == tavimo::KanaReaderChoice::mecab ? "mecab" : "kakasi";
}

// The job and the reader's own command in turn, on two cores.
void BM_JobBesideCommand(benchmark::State& state, const char* name,
                         tavimo::KanaReaderChoice reader) {
  const fs::path input = tavimo::bench::corpus_file(state, name);
  if (input.empty()) return;
  const unsigned cores = tavimo::bench::pin_to_two_cores();
  BenchJob job(input, true, std::max(cores, 1U), reader);
  tavimo::bench::run_beside_command(state, tavimo::bench::reader_command(reader_name(reader)),
                                    input, cores, [&] { return job.run(); });
}

// The job alone, to weigh what one of its choices costs.
void BM_Job(benchmark::State& state, const char* name, bool study_sheet, unsigned cores,
            tavimo::KanaReaderChoice reader) {
  const fs::path input = tavimo::bench::corpus_file(state, name);
  if (input.empty()) return;
  (void)tavimo::bench::pin_to_two_cores();
  BenchJob job(input, study_sheet, cores, reader);
  std::vector<double> job_cpu_s;
  std::size_t peak = 0;
  for (auto _ : state) {
    const std::optional<tavimo::bench::Timing> timing = job.run();
    if (!timing) {
      state.SkipWithError("the job did not finish");
      return;
    }
    state.SetIterationTime(timing->wall);
    job_cpu_s.push_back(timing->cpu);
    peak = std::max(peak, timing->peak_rss);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(input)));
  state.counters["job_cpu_s"] = median(job_cpu_s);
  state.counters["peak_rss_MB"] = static_cast<double>(peak) / 1e6;
}

using tavimo::KanaReaderChoice;

BENCHMARK_CAPTURE(BM_JobBesideCommand, kakasi_ja_1m, "ja-1m.txt", KanaReaderChoice::kakasi)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(9);
BENCHMARK_CAPTURE(BM_JobBesideCommand, kakasi_ja_10m, "ja-10m.txt", KanaReaderChoice::kakasi)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(BM_JobBesideCommand, mecab_ja_10m, "ja-10m.txt", KanaReaderChoice::mecab)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
// Without the documents made from the segments, with either reader.
BENCHMARK_CAPTURE(BM_Job, kakasi_ja_10m_no_study_sheet, "ja-10m.txt", false, 2,
                  KanaReaderChoice::kakasi)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Job, mecab_ja_10m_no_study_sheet, "ja-10m.txt", false, 2,
                  KanaReaderChoice::mecab)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// On one core, as each file of a batch that fills the machine.
BENCHMARK_CAPTURE(BM_Job, kakasi_ja_10m_one_core, "ja-10m.txt", true, 1, KanaReaderChoice::kakasi)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
