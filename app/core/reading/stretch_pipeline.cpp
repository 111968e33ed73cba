#include "app/core/reading/stretch_pipeline.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/core/reading/executors.hpp"
#include "app/core/reading/kana_pool.hpp"

namespace tavimo {
namespace {

class StretchReader final : public KanaReader {
 public:
  StretchReader(std::string_view name, ReaderParts parts, const KanaReaderSetup& setup,
                unsigned cores, Diagnostics diagnostics)
      : parts_(std::move(parts)),
        stand_in_(static_cast<bool>(setup.make_converter)),
        lanes_(lanes_for(cores)),
        here_(stand_in_ ? setup.make_converter : parts_.make_converter),
        always_apart_(!stand_in_ && parts_.only_in_workers) {
    if (parts_.only_in_workers) {
      // Started now, so that a reader that cannot read says so before the
      // job writes anything; a stand-in reads in their place once they have.
      auto workers = std::make_unique<InWorkers>(worker_program(name, setup), lanes_, nullptr,
                                                 std::move(diagnostics));
      workers->start();
      if (always_apart_) side_by_side_ = std::move(workers);
      return;
    }
    if (stand_in_ || lanes_.count < 2) return;
    if (parts_.side_by_side == SideBySide::threads) {
      side_by_side_ = std::make_unique<OnThreads>(parts_.make_converter, lanes_);
      return;
    }
    side_by_side_ = std::make_unique<InWorkers>(worker_program(name, setup), lanes_, &here_,
                                                std::move(diagnostics));
  }

  bool read(std::string_view text, std::span<const FixedReading> fixed, const std::stop_token& stop,
            const Take& take) override {
    const std::vector<Stretch> stretches =
        parts_.cut(text, parts_.takes_fixed ? fixed : std::span<const FixedReading>());
    StretchExecutor& executor = side_by_side_ && (always_apart_ || stretches.size() >= 2)
                                    ? *side_by_side_
                                    : static_cast<StretchExecutor&>(here_);
    return executor.run(text, stretches, stop, take);
  }

 private:
  static WorkerProgram worker_program(std::string_view name, const KanaReaderSetup& setup) {
    WorkerProgram program{setup.kana_program.empty() ? default_kana_program() : setup.kana_program,
                          {std::string(name)},
                          setup.answer_within};
    if (!setup.dictionary.empty()) program.arguments.push_back(setup.dictionary.string());
    return program;
  }

  const ReaderParts parts_;
  const bool stand_in_;
  const Lanes lanes_;
  InProcess here_;
  // The converter never runs in this process: side_by_side_ reads every text.
  const bool always_apart_;
  std::unique_ptr<StretchExecutor> side_by_side_;  // none: always here_
};

}  // namespace

std::unique_ptr<KanaReader> make_stretch_reader(std::string_view name, ReaderParts parts,
                                                const KanaReaderSetup& setup, unsigned cores,
                                                Diagnostics diagnostics) {
  if (!parts.cut || !parts.make_converter)
    throw std::invalid_argument("a reader needs a cut rule and a converter");
  return std::make_unique<StretchReader>(name, std::move(parts), setup, cores,
                                         std::move(diagnostics));
}

}  // namespace tavimo
