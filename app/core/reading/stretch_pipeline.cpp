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

// `next` made part of `segment`, which it follows: one segment over both.
void join(KanaSegment& segment, KanaSegment next) {
  segment.original += next.original;
  segment.reading += next.reading;
  segment.paired = segment.paired && next.paired;
  // The accent of a phrase depends on every word of it before the cut, which
  // neither stretch had whole: the joined segment's is not known.
  segment.accent.clear();
}

// Whether the segments of `seam`, read in one piece, have one that starts
// at byte `cut` of the text.
bool starts_at(const std::vector<KanaSegment>& segments, const Seam& seam, std::size_t cut) {
  std::size_t at = seam.begin;
  for (const KanaSegment& segment : segments) {
    if (at == cut) return true;
    at += segment.original.size();
    if (at > cut) return false;
  }
  return false;
}

// Hands over the segments of a text's stretches as they come, in order,
// with the last segment of a stretch that ends by force held back until the
// next stretch's come, and joined to the first of them where the text in one
// piece has no segment start at the cut.
class SeamJoiner {
 public:
  SeamJoiner(std::string_view text, std::span<const Stretch> stretches, InProcess& here,
             const KanaReader::Take& take)
      : text_(text), stretches_(stretches), here_(here), take_(take) {}

  void add(std::vector<KanaSegment> segments) {
    const Stretch& stretch = stretches_[next_++];
    if (held_) {
      if (join_ && !segments.empty()) {
        join(*held_, std::move(segments.front()));
        segments.front() = std::move(*held_);
      } else {
        segments.insert(segments.begin(), std::move(*held_));
      }
      held_.reset();
    }
    if (stretch.seam && !segments.empty()) {
      join_ = !starts_at(read_seam(*stretch.seam), *stretch.seam, stretch.end);
      held_ = std::move(segments.back());
      segments.pop_back();
    }
    if (!segments.empty()) take_(std::move(segments));
  }

  // Hands over what is still held, once the last stretch is read.
  void finish() {
    if (held_) take_({std::move(*held_)});
    held_.reset();
  }

 private:
  std::vector<KanaSegment> read_seam(const Seam& seam) {
    const Stretch whole{seam.begin, seam.end, seam.fixed};
    std::vector<KanaSegment> out;
    static_cast<void>(
        here_.run(text_, std::span(&whole, 1), {},
                  [&](std::vector<KanaSegment> segments) { out = std::move(segments); }));
    return out;
  }

  const std::string_view text_;
  const std::span<const Stretch> stretches_;
  InProcess& here_;
  const KanaReader::Take& take_;
  std::size_t next_ = 0;
  std::optional<KanaSegment> held_;
  bool join_ = false;
};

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
    SeamJoiner seams(text, stretches, here_, take);
    if (!executor.run(text, stretches, stop,
                      [&](std::vector<KanaSegment> segments) { seams.add(std::move(segments)); }))
      return false;
    seams.finish();
    return true;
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
