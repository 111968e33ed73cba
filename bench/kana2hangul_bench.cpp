// kana2hangul against the rule-by-rule replacement, in the same run: on the
// hiragana readings of the 1 MB corpus, and on text where every key of the
// table is equally likely (the hardest case for the single pass).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

#include "app/core/hangul/hangul_table.hpp"
#include "app/core/hangul/kana2hangul.hpp"
#include "app/tests/core/hangul/literal_kana2hangul.hpp"
#include "bench/corpus.hpp"

namespace {

namespace fs = std::filesystem;

// The readings of the 1 MB corpus by the kakasi command, made once per run
// before any timing, so that kana2hangul is timed on the text it really gets.
// Null, and the benchmark skipped, without the corpus.
const std::string* corpus_readings(benchmark::State& state) {
  const fs::path corpus = tavimo::bench::corpus_file(state, "ja-1m.txt");
  if (corpus.empty()) return nullptr;
  static const std::string text = [&corpus] {
    std::string readings = (fs::temp_directory_path() / "tavimo-bench-hiragana-XXXXXX").string();
    const int made = mkstemp(readings.data());
    if (made < 0) throw std::runtime_error("cannot make a scratch file for the readings");
    close(made);
    tavimo::bench::run_kakasi(corpus, readings, {"-JH", "-KH", "-iutf8", "-outf8"});
    std::ifstream in(readings, std::ios::binary);
    std::string out(std::istreambuf_iterator<char>(in), {});
    fs::remove(readings);
    return out;
  }();
  return &text;
}

// About 1 MB of keys drawn uniformly from the table, with particles, 。 and 、.
const std::string* random_keys(benchmark::State&) {
  static const std::string text = [] {
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> rule(3, tavimo::HANGUL_TABLE.size() - 1);
    std::uniform_int_distribution<int> roll(0, 99);
    std::string out;
    while (out.size() < (1u << 20)) {
      out += tavimo::HANGUL_TABLE[rule(random)].key;
      const int r = roll(random);
      if (r < 6)
        out += "は\u3000";
      else if (r < 9)
        out += "。\u3000";
      else if (r < 12)
        out += "、";
    }
    return out;
  }();
  return &text;
}

template <std::string (*Convert)(std::string_view), const std::string* (*Text)(benchmark::State&)>
void run(benchmark::State& state) {
  const std::string* text = Text(state);
  if (text == nullptr) return;
  for (auto _ : state) benchmark::DoNotOptimize(Convert(*text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
}

std::string literal(std::string_view text) { return tavimo::test::literal_kana2hangul(text); }

BENCHMARK(run<tavimo::kana2hangul, corpus_readings>)
    ->Name("kana2hangul/corpus")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(run<literal, corpus_readings>)->Name("literal/corpus")->Unit(benchmark::kMillisecond);
BENCHMARK(run<tavimo::kana2hangul, random_keys>)
    ->Name("kana2hangul/random_keys")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(run<literal, random_keys>)->Name("literal/random_keys")->Unit(benchmark::kMillisecond);

}  // namespace
