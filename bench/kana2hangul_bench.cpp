// kana2hangul against the rule-by-rule replacement, on about 1 MB of hiragana.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "app/core/hangul_table.hpp"
#include "app/core/kana2hangul.hpp"
#include "app/tests/core/literal_kana2hangul.hpp"

namespace {

// Hiragana shaped like the job's output: syllables from the table's keys, with
// an ideographic space after particles and 。, and now and then a 、.
const std::string& hiragana_text() {
  static const std::string text = [] {
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> rule(3, tavimo::HANGUL_TABLE.size() - 1);
    std::uniform_int_distribution<int> roll(0, 99);
    std::string out;
    while (out.size() < (1u << 20)) {
      out += tavimo::HANGUL_TABLE[rule(random)].key;
      const int r = roll(random);
      if (r < 6) out += "は\u3000";
      else if (r < 9) out += "。\u3000";
      else if (r < 12) out += "、";
    }
    return out;
  }();
  return text;
}

void BM_kana2hangul(benchmark::State& state) {
  const std::string& text = hiragana_text();
  for (auto _ : state) benchmark::DoNotOptimize(tavimo::kana2hangul(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_kana2hangul)->Unit(benchmark::kMillisecond);

void BM_literal_kana2hangul(benchmark::State& state) {
  const std::string& text = hiragana_text();
  for (auto _ : state) benchmark::DoNotOptimize(tavimo::testing::literal_kana2hangul(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_literal_kana2hangul)->Unit(benchmark::kMillisecond);

}  // namespace
