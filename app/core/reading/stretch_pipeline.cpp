#include "app/core/reading/stretch_pipeline.hpp"

#include <algorithm>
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

// The stretches to read for `stretches`: each, and after one that ends by
// force its seam, as a stretch of its own; none when no stretch has a seam.
std::vector<Stretch> with_seams(const std::vector<Stretch>& stretches) {
  const auto first = std::find_if(stretches.begin(), stretches.end(),
                                  [](const Stretch& stretch) { return stretch.seam.has_value(); });
  if (first == stretches.end()) return {};
  std::vector<Stretch> reads(stretches.begin(), first);
  for (auto stretch = first; stretch != stretches.end(); ++stretch) {
    reads.push_back(*stretch);
    if (stretch->seam)
      reads.push_back({stretch->seam->begin, stretch->seam->end, stretch->seam->fixed});
  }
  return reads;
}

// Hands over the segments of a text's stretches as they come, in order,
// with the last segment of a stretch that ends by force held back until the
// next stretch's come, and joined to the first of them where the text in one
// piece has no segment start at the cut: its seam, read in one piece, comes
// between the two (with_seams) and says so.
class SeamJoiner {
 public:
  SeamJoiner(std::span<const Stretch> stretches, const KanaReader::Take& take)
      : stretches_(stretches), take_(take) {}

  // The segments of the next stretch, or of the seam after one.
  void add(std::vector<KanaSegment> segments) {
    if (seam_) {
      join_ = held_ && !starts_at(segments, *seam_, cut_);
      seam_ = nullptr;
      return;
    }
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
    if (stretch.seam) {
      seam_ = &*stretch.seam;
      cut_ = stretch.end;
      if (!segments.empty()) {
        held_ = std::move(segments.back());
        segments.pop_back();
      }
    }
    if (!segments.empty()) take_(std::move(segments));
  }

  // Hands over what is still held, once the last stretch is read.
  void finish() {
    if (held_) take_({std::move(*held_)});
    held_.reset();
  }

 private:
  const std::span<const Stretch> stretches_;
  const KanaReader::Take& take_;
  std::size_t next_ = 0;
  // The seam whose segments come next, and the cut it holds.
  const Seam* seam_ = nullptr;
  std::size_t cut_ = 0;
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
  static WorkerProgram worker_program(std::string_view name, const KanaReaderSetup& setup) {
    WorkerProgram program{setup.kana_program.empty() ? default_kana_program() : setup.kana_program,
                          {std::string(name)},
                          setup.answer_within};
    if (!setup.dictionary.empty()) program.arguments.push_back(setup.dictionary.string());
    return program;
  }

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

  // The stretches, each seam among them as a stretch of its own, read by
  // whatever reads the stretches: a reader that never reads in this process
  // has its seams read in its workers too.
  bool run(std::string_view text, const std::vector<Stretch>& stretches,
           const std::stop_token& stop, const Take& take) {
    StretchExecutor& executor = side_by_side_ && (always_apart_ || stretches.size() >= 2)
                                    ? *side_by_side_
                                    : static_cast<StretchExecutor&>(here_);
    const std::vector<Stretch> reads = with_seams(stretches);
    SeamJoiner seams(stretches, take);
    if (!executor.run(text, reads.empty() ? std::span(stretches) : std::span(reads), stop,
                      [&](std::vector<KanaSegment> segments) { seams.add(std::move(segments)); }))
      return false;
    seams.finish();
    return true;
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
