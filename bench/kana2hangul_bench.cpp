// kana2hangul against the rule-by-rule replacement, in the same run: on the
// hiragana readings of the 1 MB corpus, and on text where every key of the
// table is equally likely (the hardest case for the single pass).
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

#include "app/core/hangul_table.hpp"
#include "app/core/kana2hangul.hpp"
#include "app/tests/core/literal_kana2hangul.hpp"

namespace {

const std::string& corpus_readings() {
  static const std::string text = [] {
    std::ifstream in(TAVIMO_BENCH_HIRAGANA, std::ios::binary);
    if (!in) throw std::runtime_error("missing " TAVIMO_BENCH_HIRAGANA);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  return text;
}

// About 1 MB of keys drawn uniformly from the table, with particles, 。 and 、.
const std::string& random_keys() {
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
  return text;
}

template <std::string (*Convert)(std::string_view), const std::string& (*Text)()>
void run(benchmark::State& state) {
  const std::string& text = Text();
  for (auto _ : state) benchmark::DoNotOptimize(Convert(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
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
