// How long the GUI thread spends on one log message when the log already holds
// thousands of blocks, with the window shown and painted: this is the time the
// event loop stands still for each message a job writes.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <string>

#include "app/gui/log_bridge.hpp"
#include "app/gui/message_log.hpp"

namespace {

// A result block as a job issues it: seven inserts, last piece first.
void issue_result_block(const tavimo::LogSink& log, const std::string& result) {
  const std::string dash = "　--------------------";
  for (const std::string& piece :
       {std::string("\n\n"), result, std::string("\n"), dash + "\n",
        std::string("　ひらがなへの変換結果\n"), dash + "\n", std::string("\n")})
    log(piece);
}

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
