#include "app/core/reading/stretch_pipeline.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/core/reading/executors.hpp"
#include "app/core/reading/fixed_over_segments.hpp"
#include "app/core/reading/kana_pool.hpp"
#include "app/core/reading/variation_selectors.hpp"
#include "app/core/text/utf8.hpp"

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
    if (parts_.fixed == FixedHandOver::to_converter)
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
    if (!is_valid_utf8(text)) throw std::invalid_argument("the text is not valid UTF-8");
    SelectorsApart apart(text);
    if (!apart.any()) return read_apart(text, fixed, stop, take);
    const std::vector<FixedReading> moved = apart.moved(fixed);
    if (!read_apart(apart.text(), moved, stop, [&](std::vector<KanaSegment> segments) {
          apart.put_back(segments);
          take(std::move(segments));
        }))
      return false;
    if (std::vector<KanaSegment> rest = apart.rest(); !rest.empty()) take(std::move(rest));
    return true;
  }

 private:
  // read() on a text without variation selectors.
  bool read_apart(std::string_view text, std::span<const FixedReading> fixed,
                  const std::stop_token& stop, const Take& take) {
    if (parts_.fixed == FixedHandOver::to_converter || fixed.empty())
      return run(text,
                 parts_.cut(text, parts_.fixed == FixedHandOver::to_converter
                                      ? fixed
                                      : std::span<const FixedReading>()),
                 stop, take);
    // Set over the segments here, around whatever reads them, the kana
    // workers too.
    FixedOverSegments over(text, fixed);
    if (!run(text, parts_.cut(text, {}), stop, [&](std::vector<KanaSegment> segments) {
          std::vector<KanaSegment> passed = over.pass(std::move(segments));
          if (!passed.empty()) take(std::move(passed));
        }))
      return false;
    if (std::vector<KanaSegment> rest = over.finish(); !rest.empty()) take(std::move(rest));
    return true;
  }

  bool run(std::string_view text, const std::vector<Stretch>& stretches,
           const std::stop_token& stop, const Take& take) {
    StretchExecutor& executor = side_by_side_ && stretches.size() >= 2
                                    ? *side_by_side_
                                    : static_cast<StretchExecutor&>(here_);
    return executor.run(text, stretches, stop, take);
  }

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
