// The MeCab kana converter alone on the corpus, on one thread and on two (one
// converter each over one shared dictionary, taking the text's stretches in
// turn, as a job that reads on two cores does), beside KAKASI alone (the
// kakasi command with -JH -KH -s) in the same run. job_bench times the whole
// job with each reader. Times are the clock's; cpu_s is the CPU time of every
// thread and child. On a shared machine compare only figures of one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/core/job/job.hpp"
#include "app/core/mecab/mecab_converter.hpp"
#include "app/core/mecab/mecab_stretches.hpp"
#include "bench/corpus.hpp"
#include "bench/memory.hpp"

namespace {

namespace fs = std::filesystem;

using tavimo::bench::cpu_seconds;
using tavimo::bench::reset_peak_rss;
using tavimo::bench::rss;

std::shared_ptr<const tavimo::MecabDictionary> dictionary() {
  static const std::shared_ptr<const tavimo::MecabDictionary> loaded =
      tavimo::MecabDictionary::load(TAVIMO_MECAB_DICTIONARY);
  return loaded;
}

// The text as the job hands it on: line ends as ideographic spaces, cut into
// stretches of about MECAB_STRETCH after one.
std::vector<std::string> stretches_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string spaced;
  spaced.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') {
      spaced += "\u3000";
    } else if (c != '\r') {
      spaced += c;
    }
  }
  std::vector<std::string> out;
  constexpr std::size_t STRETCH = tavimo::MECAB_STRETCH;
  for (std::size_t from = 0; from < spaced.size();) {
    std::size_t end = spaced.find("\u3000", std::min(from + STRETCH, spaced.size()));
    end = end == std::string::npos ? spaced.size() : end + std::string_view("\u3000").size();
    out.push_back(spaced.substr(from, end - from));
    from = end;
  }
  return out;
}

using tavimo::bench::BM_KakasiAlone;

// The converter alone on `threads` threads.
void BM_MecabConverter(benchmark::State& state, const char* name) {
  const fs::path input = tavimo::bench::corpus_file(state, name);
  if (input.empty()) return;
  const auto threads = static_cast<std::size_t>(state.range(0));
  const std::vector<std::string> stretches = stretches_of(input);
  const std::size_t before = rss("VmRSS:");
  reset_peak_rss();
  const std::shared_ptr<const tavimo::MecabDictionary> shared = dictionary();
  std::size_t segments = 0;
  double cpu = 0;
  for (auto _ : state) {
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> counted{0};
    const double cpu_start = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    {
      std::vector<std::jthread> workers;
      for (std::size_t t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
          auto converter = tavimo::make_mecab_converter(shared);
          std::size_t mine = 0;
          for (std::size_t i = next++; i < stretches.size(); i = next++)
            mine += converter->segments(stretches[i]).size();
          counted += mine;
        });
      }
    }
    state.SetIterationTime(tavimo::bench::seconds_since(start));
    cpu += cpu_seconds() - cpu_start;
    segments = counted;
  }
  state.counters["segments"] = static_cast<double>(segments);
  state.counters["peak_rss_MB"] = static_cast<double>(rss("VmHWM:") - before) / 1e6;
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(input)));
}

BENCHMARK_CAPTURE(BM_KakasiAlone, ja_10m, "ja-10m.txt")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_MecabConverter, ja_10m, "ja-10m.txt")
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
