// The text path of the speech client on a whole document: the five
// pre-processors, the tokenizer, cleaning and cutting, on 1 MB and 10 MB of
// Hangul-like text, end to end and stage by stage.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "wendrel/tts.hpp"
#include "wendrel/utils.hpp"

namespace {

// Handles code points up to U+FFFF, since the last branch writes three bytes and there is no
// four-byte form. The callers here pass only Hangul syllables, which all take that branch: U+AC00
// becomes EA B0 80.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Hangul syllables in words of 1 to 6, separated mostly by ideographic
// spaces, with 。 (and the space the conversion puts after it), 、, ？ and
// some ASCII spaces, as the conversion job hands it over.
std::string hangul_text(std::size_t bytes) {
  // The fixed seed gives the same text on every run of one build, so timings can be compared
  // between runs.
  std::mt19937 random(11);
  std::uniform_int_distribution<std::uint32_t> syllable(0xAC00, 0xD7A3);
  std::uniform_int_distribution<int> word(1, 6);
  std::uniform_int_distribution<int> roll(0, 99);
  std::string out;
  // A round starts below the limit and adds at most six syllables of three bytes and a six-byte
  // separator, 24 bytes in all, so the spare 64 keep the string from growing again.
  out.reserve(bytes + 64);
  while (out.size() < bytes) {
    for (int i = word(random); i > 0; --i) {
      append_utf8(out, syllable(random));
    }
    // Out of 100 rolls, 8 give a full stop with its space, 6 a comma, 2 a question mark, 14 an
    // ASCII space and 70 an ideographic space.
    const int r = roll(random);
    if (r < 8) {
      out += "。\u3000";
    } else if (r < 14) {
      out += "、";
    } else if (r < 16) {
      out += "？";
    } else if (r < 30) {
      out += ' ';
    } else {
      out += "\u3000";
    }
  }
  return out;
}

// The first call builds both texts whichever size is asked for; the benchmarks call this before
// their loops, so that cost is not timed. Any argument other than 1 gives the 10 MB text.
const std::string& text_of(std::int64_t megabytes) {
  static const std::string one = hangul_text(1u << 20);
  static const std::string ten = hangul_text(10u << 20);
  return megabytes == 1 ? one : ten;
}

// Each pre-processor works on the output of the one before, so their order in the list counts.
std::string pre_process(std::string text) {
  for (const auto& pre_processor : *wendrel::default_pre_processor_funcs()) {
    text = pre_processor.run(text);
  }
  return text;
}

std::vector<std::string> clean_and_cut(const std::vector<std::string>& tokens) {
  std::vector<std::string> parts;
  for (const std::string& token : wendrel::_clean_tokens(tokens)) {
    for (std::string& part : wendrel::_minimize(token, " ", 100)) {
      parts.push_back(std::move(part));
    }
  }
  return parts;
}

void EndToEnd(benchmark::State& state) {
  const std::string& text = text_of(state.range(0));
  std::size_t parts = 0;
  for (auto _ : state) {
    const std::string processed = pre_process(std::string(wendrel::strip(text)));
    // Nothing uses the length; it is taken so that its cost is in the total, and DoNotOptimize
    // keeps the compiler from dropping it.
    const std::size_t length = wendrel::_len(processed);
    benchmark::DoNotOptimize(length);
    parts = clean_and_cut(wendrel::default_tokenizer_func()->run(processed)).size();
    benchmark::DoNotOptimize(parts);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["parts"] = static_cast<double>(parts);
}

// The text is passed by value, so each iteration also pays for one copy of it.
void PreProcessors(benchmark::State& state) {
  const std::string& text = text_of(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(pre_process(text));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Runs on the raw text, not the pre-processed one, so the stage times need not add up to EndToEnd.
void TokenizerRun(benchmark::State& state) {
  const std::string& text = text_of(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(wendrel::default_tokenizer_func()->run(text));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void CleanAndCut(benchmark::State& state) {
  const std::string& text = text_of(state.range(0));
  // Tokenized once outside the loop, so only cleaning and cutting are timed.
  const std::vector<std::string> tokens = wendrel::default_tokenizer_func()->run(text);
  for (auto _ : state) {
    benchmark::DoNotOptimize(clean_and_cut(tokens));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void CheckUtf8(benchmark::State& state) {
  const std::string& text = text_of(state.range(0));
  for (auto _ : state) {
    wendrel::check_utf8(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(EndToEnd)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(PreProcessors)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(TokenizerRun)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(CleanAndCut)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(CheckUtf8)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
