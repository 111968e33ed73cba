#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/core/log/diagnostics.hpp"
#include "app/core/reading/kana_converter.hpp"
#include "app/core/reading/kana_reader.hpp"
#include "app/core/text/fixed_reading.hpp"

namespace tavimo {

// The text around a cut that a reader's rule made by force, where no place
// that surely ends a segment lay near: its bytes from `begin` to `end`, which
// hold the cut, and the fixed readings that lie in them, counted in code
// points from `begin`. Read in one piece, it tells whether the text in one
// piece has a segment start at the cut.
struct Seam {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<FixedReading> fixed;

  bool operator==(const Seam&) const = default;
};

// A stretch of a text: its bytes from `begin` to `end`, and the fixed
// readings that lie in it, counted in code points from its start. `seam` is
// there when the stretch ends by force (see CutRule).
struct Stretch {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<FixedReading> fixed;
  std::optional<Seam> seam = {};

  bool operator==(const Stretch&) const = default;
};

// A reader's cut rule: `text` cut into stretches, in order, that its
// converter reads one by one into the segments it gives for the text in one
// piece; the fixed readings go with the stretch they lie in. Where a long
// text has no place to cut that surely ends a segment, a rule may cut it by
// force all the same, so that what a reader holds stays bounded, and gives
// the stretch a seam: where the seam read in one piece has no segment start
// at the cut, the pipeline makes the segments on either side of it one, so
// that the cut adds no segment the text in one piece does not have. Throws
// std::invalid_argument when the text is not valid UTF-8 or the fixed
// readings do not fit it.
using CutRule =
    std::function<std::vector<Stretch>(std::string_view text, std::span<const FixedReading> fixed)>;

// How a reader reads stretches side by side, on two cores or more.
enum class SideBySide : std::uint8_t {
  // On threads of this process, a converter each: for converters that may
  // run beside one another (MeCab, over one shared dictionary).
  threads,
  // In kana worker processes, each with a converter that the worker program
  // makes by the reader's name: for a converter with process-wide state,
  // which runs one call at a time in a process (KAKASI).
  workers,
};

// How the fixed readings of a text reach a reader.
enum class FixedHandOver : std::uint8_t {
  // Its converter takes them, each with the stretch it lies in, and reads
  // the text around them with them in place (MeCab, as constraints of its
  // analysis); it keeps one marked whole_words only where its own words
  // begin and end with it.
  to_converter,
  // Its converter cannot be told a reading (KAKASI) and reads the text as
  // always: the pipeline sets each fixed reading over its segments where
  // they begin and end with it, and only there (see FixedOverSegments), so
  // every one of them is kept as if marked whole_words.
  over_segments,
};

// What a reader brings to the one stretch pipeline.
struct ReaderParts {
  CutRule cut;
  // The converter for a stretch read in this process or on a thread.
  MakeConverter make_converter;
  SideBySide side_by_side = SideBySide::threads;
  // The cut rule and the converter are given fixed readings only for
  // FixedHandOver::to_converter.
  FixedHandOver fixed = FixedHandOver::over_segments;
  // Whether the converter must never run in this process: one over data from
  // outside the program that could crash it (a damaged dictionary). Such a
  // reader reads in kana worker processes however many cores or stretches
  // there are, and its workers' failure fails the read.
  bool only_in_workers = false;
};

// A reader over `parts`, for a job that may keep `cores` cores busy: it cuts
// each text by the parts' rule and reads its stretches in this process when
// there is one core, one stretch or a stand-in converter in `setup`, and
// side by side on lanes_for(cores) otherwise, as the parts say. Either way
// it hands them over in order, the fixed readings set as the parts say, with
// the segments on either side of a cut made by force joined where its seam
// says so. A seam is read in one piece as a stretch of its own, between the
// stretches on either side of its cut, by whatever reads them (the kana
// workers of a reader only_in_workers too); the joining is done here.
//
// Whatever the reader, the cut rule and the converter never see the text's
// variation selectors: they read it without them, and the selectors go back
// into the originals of the segments (see SelectorsApart), the fixed
// readings counted to match.
//
// In worker processes (`setup.kana_program`, started with `name` and, when
// set, `setup.dictionary`), a text whose workers cannot start or fail is read
// on in this process, and `diagnostics` is told so once. A worker that stops
// answering for the setup's answer_within is killed and the text read on from
// its stretch in new workers, and `diagnostics` is told: the converter may
// never finish that stretch, and in this process nothing could end it, so it
// is read nowhere else. Where the workers stop answering on it a second time
// the read throws std::runtime_error.
//
// A reader `only_in_workers` (unless `setup` has a stand-in) has its workers
// started here, each making its converter, and throws KanaReaderUnavailable
// when they cannot (with the converter's own message when it could not be
// made); later, a worker that fails or ends (a crash) fails the read with
// KanaReaderUnavailable, and nothing is read in this process.
[[nodiscard]] std::unique_ptr<KanaReader> make_stretch_reader(std::string_view name,
                                                              ReaderParts parts,
                                                              const KanaReaderSetup& setup,
                                                              unsigned cores,
                                                              Diagnostics diagnostics);

}  // namespace tavimo
