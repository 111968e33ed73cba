#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string_view>
#include <vector>

#include "app/core/reading/kana_converter.hpp"
#include "app/core/reading/kana_segment.hpp"
#include "app/core/text/fixed_reading.hpp"

namespace tavimo {

// How long a kana worker may hold a stretch without a word before it is
// given up. KAKASI reads a stretch in a few hundredths of a second.
inline constexpr std::chrono::milliseconds KANA_ANSWER_WITHIN{30'000};

// How the program's readers run, set once at start-up.
struct KanaReaderSetup {
  // The kana worker program; default_kana_program() when empty.
  std::filesystem::path kana_program;
  // How long a kana worker may hold a stretch without a word; tests shorten it.
  std::chrono::milliseconds answer_within = KANA_ANSWER_WITHIN;
  // Reads in the chosen reader's place, always in this process, when set: a
  // new converter for each job. For tests. The reader's own cut rule still
  // cuts the text, and a reader that cannot read at all still says so.
  MakeConverter make_converter;
  // The folder of the chosen reader's dictionary, for a reader that loads
  // one (MeCab: a folder with MeCab's dicrc, Open JTalk's dictionary or IPAdic,
  // in UTF-8); the reader's own default when empty.
  std::filesystem::path dictionary;
};

// The chosen reader cannot read at all: MeCab's dictionary is missing or
// broken. Never a reason to read with another reader: the user chose this
// one.
struct KanaReaderUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads the kana of a text, a stretch at a time, so that neither the reader
// nor the job ever holds the readings of a whole large text at once. Each
// reader cuts the text by a rule of its own, only where its converter gives
// the same segments as for the text in one piece, and may read stretches side
// by side as long as it hands them over in order.
class KanaReader {
 public:
  using Take = std::function<void(std::vector<KanaSegment> segments)>;

  KanaReader() = default;
  KanaReader(const KanaReader&) = delete;
  KanaReader& operator=(const KanaReader&) = delete;
  virtual ~KanaReader() = default;

  // Hands `take` the segments of each stretch of `text` in order, on the
  // calling thread. Returns false when `stop` ended the reading, which it
  // looks at after every stretch; throws std::runtime_error when the text
  // cannot be read.
  [[nodiscard]] bool read(std::string_view text, const std::stop_token& stop, const Take& take) {
    return read(text, {}, stop, take);
  }
  // The same, with the readings fixed for stretches of `text` (code points,
  // in order, none overlapping): a reader that takes them reads the text
  // around them with them in place; one that cannot be told a reading has
  // them set over its segments where they begin and end with them (see
  // FixedHandOver). Throws std::invalid_argument when they do not fit the
  // text.
  [[nodiscard]] virtual bool read(std::string_view text, std::span<const FixedReading> fixed,
                                  const std::stop_token& stop, const Take& take) = 0;
};

}  // namespace tavimo
