// The Word reader on the largest and most awkward packages it still takes,
// and on some it refuses: each must be read or refused within 10 seconds and
// 512 MiB of memory. The job's own reader is measured (docx2txt: open, read
// the paragraphs, write the working copy); peak_rss_MB is what reading added
// to the process's peak resident memory. The author's readings (rubies) are
// read the same way, on the most a main part may hold.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/core/docx/document.hpp"
#include "app/core/docx/package.hpp"
#include "app/core/job/job_input.hpp"
#include "bench/memory.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view WORD = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

using tavimo::bench::reset_peak_rss;
using tavimo::bench::rss;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::string body(const std::string& content) {
  return "<w:document xmlns:w=\"" + std::string(WORD) + "\"><w:body>" + content +
         "</w:body></w:document>";
}

// Package parts for each case; the main part is word/document.xml.
using Make = std::function<std::vector<tavimo::docx::Part>()>;

void BM_ReadDocx(benchmark::State& state, const Make& make) {
  const fs::path dir =
      fs::temp_directory_path() / ("tavimo-docx-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  const fs::path input = dir / "in.docx";
  tavimo::docx::save_package(input, make());
  std::size_t peak = 0;
  bool refused = false;
  for (auto _ : state) {
    const std::size_t before = rss("VmRSS:");
    reset_peak_rss();
    const auto start = std::chrono::steady_clock::now();
    try {
      (void)tavimo::docx2txt(input, dir / "replace.txt");
    } catch (const std::exception& error) {
      refused = true;
      state.SetLabel(error.what());
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    peak = std::max(peak, rss("VmHWM:") - before);
  }
  state.counters["package_MB"] = static_cast<double>(fs::file_size(input)) / 1e6;
  state.counters["peak_rss_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["refused"] = refused ? 1 : 0;
  fs::remove_all(dir);
}

// The author's readings of every paragraph (Document::read, then
// ruby_paragraphs), which cost a little more than the text alone.
void BM_ReadRubies(benchmark::State& state, const Make& make) {
  const fs::path dir =
      fs::temp_directory_path() / ("tavimo-docx-bench-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  const fs::path input = dir / "in.docx";
  tavimo::docx::save_package(input, make());
  std::size_t peak = 0;
  std::size_t rubies = 0;
  for (auto _ : state) {
    const std::size_t before = rss("VmRSS:");
    reset_peak_rss();
    const auto start = std::chrono::steady_clock::now();
    rubies = 0;
    for (const tavimo::docx::RubyParagraph& paragraph :
         tavimo::docx::Document::read(input).ruby_paragraphs())
      rubies += paragraph.rubies.size();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    peak = std::max(peak, rss("VmHWM:") - before);
  }
  state.counters["package_MB"] = static_cast<double>(fs::file_size(input)) / 1e6;
  state.counters["peak_rss_MB"] = static_cast<double>(peak) / 1e6;
  state.counters["rubies"] = static_cast<double>(rubies);
  fs::remove_all(dir);
}

std::vector<tavimo::docx::Part> main_part(std::string xml) {
  return {tavimo::docx::Part{"word/document.xml", std::move(xml)}};
}

// The most paragraphs a document may hold.
const Make MOST_PARAGRAPHS = [] { return main_part(body(repeat("<w:p/>", (1u << 20) - 1))); };
// Just under the cap on elements and attributes, none of them Word's.
const Make MOST_ELEMENTS = [] { return main_part(body(repeat("<x/>", (1u << 21) - 8))); };
// The largest main part with as much text as a job takes and as many
// elements and attributes as are allowed, beside other parts that fill the
// inflation cap: the worst a package may be and still be read.
const Make FULL_PACKAGE = [] {
  const std::string paragraph =
      "<w:p w:x=\"" + repeat("x", 160) + "\"><w:r><w:t>" + repeat("b", 80) + "</w:t></w:r></w:p>";
  std::vector<tavimo::docx::Part> parts = main_part(body(repeat(paragraph, 340000)));
  for (int i = 0; i < 5; ++i)
    parts.push_back({"word/media/image" + std::to_string(i) + ".bin", repeat("c", 30u << 20)});
  return parts;
};
// The same with the other parts stored, as a file of their full size.
const Make FULL_PACKAGE_STORED = [] {
  std::vector<tavimo::docx::Part> parts = FULL_PACKAGE();
  for (tavimo::docx::Part& part : parts) part.stored = part.name.starts_with("word/media/");
  return parts;
};
// Refused by its text, which is more than a job takes, in the largest main part.
const Make TOO_MUCH_TEXT = [] {
  return main_part(
      body("<w:p><w:r><w:t>" + repeat("a", (std::size_t{96} << 20) - 200) + "</w:t></w:r></w:p>"));
};
// Refused: one paragraph more than the cap.
const Make TOO_MANY_PARAGRAPHS = [] { return main_part(body(repeat("<w:p/>", (1u << 20) + 1))); };
// Refused: more Word prefixes than any document binds, over many elements.
const Make TOO_MANY_PREFIXES = [] {
  std::string declarations;
  for (int i = 0; i < 20000; ++i)
    declarations += " xmlns:w" + std::to_string(i) + "=\"" + std::string(WORD) + "\"";
  return main_part("<w:document" + declarations + "><w0:body>" + repeat("<w1:p/>", 400000) +
                   "</w0:body></w:document>");
};
// As many rubies as the cap on elements allows, without text.
const Make MOST_RUBIES = [] {
  return main_part(body("<w:p>" + repeat("<w:r><w:ruby/></w:r>", (1u << 20) - 8) + "</w:p>"));
};
// Rubies with their readings and bases, filling the largest main part.
const Make MOST_READINGS = [] {
  return main_part(
      body(repeat("<w:p>" +
                      repeat("<w:r><w:ruby><w:rt><w:r><w:t>" + repeat("r", 200) +
                                 "</w:t></w:r></w:rt><w:rubyBase><w:r><w:t>" + repeat("b", 100) +
                                 "</w:t></w:r></w:rubyBase>"
                                 "</w:ruby></w:r>",
                             100) +
                      "</w:p>",
                  2400)));
};
BENCHMARK_CAPTURE(BM_ReadRubies, most_rubies, MOST_RUBIES)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ReadRubies, most_readings, MOST_READINGS)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ReadDocx, most_paragraphs, MOST_PARAGRAPHS)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ReadDocx, most_elements, MOST_ELEMENTS)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ReadDocx, full_package, FULL_PACKAGE)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ReadDocx, full_package_stored, FULL_PACKAGE_STORED)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ReadDocx, too_much_text, TOO_MUCH_TEXT)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ReadDocx, too_many_paragraphs, TOO_MANY_PARAGRAPHS)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ReadDocx, too_many_prefixes, TOO_MANY_PREFIXES)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
