// How long the GUI thread spends on one log message when the log already holds
// thousands of blocks, with the window shown and painted: this is the time the
// event loop stands still for each message a job writes. And the longest time
// it stands still while the two result blocks of a long conversion go in.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/gui/log_bridge.hpp"
#include "app/gui/message_log.hpp"
#include "bench/corpus.hpp"

namespace {

// A result block as a job issues it: seven inserts, last piece first.
std::vector<std::string> result_block(const std::string& result,
                                      const std::string& title = "　ひらがなへの変換結果") {
  const std::string dash = "　--------------------";
  return {"\n\n", result, "\n", dash + "\n", title + "\n", dash + "\n", "\n"};
}

void issue_result_block(const tavimo::LogSink& log, const std::string& result) {
  for (const std::string& piece : result_block(result)) log(piece);
}

// Result lines of the shape and size that a conversion of `text` gives: one
// line, line ends become ideographic spaces, each kanji reads as two kana;
// the Hangul line has one syllable for each kana.
std::pair<std::string, std::string> result_lines(const std::string& text) {
  std::u32string hiragana;
  std::u32string hangul;
  for (char32_t c : QString::fromStdString(text).toStdU32String()) {
    if (c == U'\r') continue;
    if (c == U'\n') c = U'\u3000';
    const bool kanji = c >= 0x4E00 && c <= 0x9FFF;
    const char32_t kana = kanji ? U'か' : c;
    const char32_t syllable = kana >= 0x3041 && kana <= 0x30FF ? U'한' : kana;
    hiragana.append(kanji ? 2 : 1, kana);
    hangul.append(kanji ? 2 : 1, syllable);
  }
  return {QString::fromStdU32String(hiragana).toStdString(),
          QString::fromStdU32String(hangul).toStdString()};
}

// The longest time the GUI thread stands still while a job thread issues the
// hiragana and the Hangul result block of the first `range(0)` bytes of the
// 10 MB corpus, until both are in and painted. A timer ticks every 5 ms; the
// longest gap between its ticks is the stall reported as the time.
void BM_LongestStallWhileResultsGoIn(benchmark::State& state) {
  const std::filesystem::path file = tavimo::bench::corpus_file(state, "ja-10m.txt");
  if (file.empty()) return;
  std::ifstream in(file, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  // Whole lines only, so no character is cut.
  if (text.size() > static_cast<std::size_t>(state.range(0)))
    text.resize(text.rfind('\n', static_cast<std::size_t>(state.range(0))) + 1);
  const auto [hiragana, hangul] = result_lines(text);
  std::vector<std::string> pieces = result_block(hiragana);
  std::ranges::move(result_block(hangul, "　ハングルへの変換結果"), std::back_inserter(pieces));
  qsizetype added = 0;
  for (const std::string& piece : pieces) added += QString::fromStdString(piece).size();

  for (auto _ : state) {
    tavimo::MessageLog log;
    log.resize(360, 320);
    log.show();
    log.insert_front("　help\n");
    QCoreApplication::processEvents();
    tavimo::LogBridge bridge(&log);
    const tavimo::LogSink sink = bridge.sink();
    // The document counts one paragraph separator beyond its text.
    const qsizetype expected = log.document()->characterCount() + added;

    QElapsedTimer clock;
    qint64 longest = 0;
    int ticks_after = 0;
    QEventLoop loop;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      longest = std::max(longest, clock.restart());
      // A few more ticks once all is in, so that the paint is counted.
      if (log.document()->characterCount() == expected && ++ticks_after == 3) loop.quit();
    });
    clock.start();
    timer.start(5);
    std::jthread job([&] {
      for (const std::string& piece : pieces) sink(piece);
    });
    loop.exec();
    state.SetIterationTime(static_cast<double>(longest) / 1000.0);
    state.counters["result_MB"] = static_cast<double>(hiragana.size() + hangul.size()) / 1e6;
  }
}
// Bytes of the corpus: the 1 MB that gives a 1.3 MB hiragana line, and all of it.
BENCHMARK(BM_LongestStallWhileResultsGoIn)
    ->Arg(1000000)
    ->Arg(10000000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_ResultBlockOnLongLog(benchmark::State& state) {
  tavimo::MessageLog log;
  log.resize(360, 320);
  log.show();
  QCoreApplication::processEvents();
  tavimo::LogBridge bridge(&log);
  const tavimo::LogSink sink = bridge.sink();
  for (int i = 0; i < state.range(0); ++i) log.insert_front("　line " + std::to_string(i) + "\n");
  std::string result;
  for (int i = 0; i < state.range(1); ++i) result += "こんにちは";
  for (auto _ : state) {
    issue_result_block(sink, result);
    QCoreApplication::processEvents();
    log.repaint();
  }
  state.counters["blocks"] = static_cast<double>(log.document()->blockCount());
}
// Blocks already in the log; length of the result line in units of five kana.
BENCHMARK(BM_ResultBlockOnLongLog)
    ->Args({1000, 20})
    ->Args({10000, 20})
    ->Args({10000, 2000})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
