#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "app/core/log/diagnostics.hpp"
#include "app/core/reading/kana_converter.hpp"
#include "app/core/reading/kana_reader.hpp"
#include "app/core/text/fixed_reading.hpp"

namespace tavimo {

// A stretch of a text: its bytes from `begin` to `end`, and the fixed
// readings that lie in it, counted in code points from its start.
struct Stretch {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<FixedReading> fixed;

  bool operator==(const Stretch&) const = default;
};

// A reader's cut rule: `text` cut into stretches, in order, that its
// converter reads one by one into the segments it gives for the text in one
// piece; the fixed readings go with the stretch they lie in. Throws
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

// What a reader brings to the one stretch pipeline.
struct ReaderParts {
  CutRule cut;
  // The converter for a stretch read in this process or on a thread.
  MakeConverter make_converter;
  SideBySide side_by_side = SideBySide::threads;
  // Whether the converter reads fixed readings itself; a reader whose
  // converter does not is handed none.
  bool takes_fixed = false;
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
// it hands them over in order.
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
