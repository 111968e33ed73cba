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
        here_(stand_in_ ? setup.make_converter : parts_.make_converter) {
    if (stand_in_ || lanes_.count < 2) return;
    if (parts_.side_by_side == SideBySide::threads) {
      side_by_side_ = std::make_unique<OnThreads>(parts_.make_converter, lanes_);
      return;
    }
    // The workers are handed stretches alone.
    if (parts_.takes_fixed)
      throw std::logic_error(
          "the kana workers take no fixed readings: read such a reader on threads");
    WorkerProgram program{setup.kana_program.empty() ? default_kana_program() : setup.kana_program,
                          {std::string(name)},
                          setup.answer_within};
    if (!setup.dictionary.empty()) program.arguments.push_back(setup.dictionary.string());
    side_by_side_ =
        std::make_unique<InWorkers>(std::move(program), lanes_, here_, std::move(diagnostics));
  }

  bool read(std::string_view text, std::span<const FixedReading> fixed, const std::stop_token& stop,
            const Take& take) override {
    const std::vector<Stretch> stretches =
        parts_.cut(text, parts_.takes_fixed ? fixed : std::span<const FixedReading>());
    StretchExecutor& executor = side_by_side_ && stretches.size() >= 2
                                    ? *side_by_side_
                                    : static_cast<StretchExecutor&>(here_);
    return executor.run(text, stretches, stop, take);
  }

 private:
  const ReaderParts parts_;
  const bool stand_in_;
  const Lanes lanes_;
  InProcess here_;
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
