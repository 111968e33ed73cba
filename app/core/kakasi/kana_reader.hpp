#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string_view>
#include <vector>

#include "app/core/choices.hpp"
#include "app/core/kakasi/kana_converter.hpp"
#include "app/core/log/diagnostics.hpp"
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
  // Reads in KAKASI's place, always in this process, when set: a new
  // converter for each text. For tests.
  std::function<std::unique_ptr<KanaConverter>()> make_converter;
  // The folder of MeCab's dictionary, IPAdic in UTF-8; where Debian's
  // mecab-ipadic-utf8 puts it (IPADIC_UTF8_FOLDER) when empty.
  std::filesystem::path mecab_dictionary;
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
  // The same, with the readings the author fixed for stretches of `text`
  // (code points, in order, none overlapping), when the reader takes them; a
  // reader that does not reads the text as usual. Throws
  // std::invalid_argument when they do not fit the text.
  [[nodiscard]] virtual bool read(std::string_view text, std::span<const FixedReading> fixed,
                                  const std::stop_token& stop, const Take& take) = 0;
};

// The reader `choice` names, for a job that may keep `cores` cores busy.
// KAKASI reads a text of more than one stretch in `cores` kana worker
// processes when there are two cores or more, and in this process otherwise;
// a text whose workers cannot start or fail is read on in this process, and
// `diagnostics` is told so once. A worker that stops answering for the
// setup's answer_within is killed and the text read on from its stretch in
// new workers, and `diagnostics` is told: KAKASI may never finish that
// stretch, and in this process nothing could end it, so it is read nowhere
// else. Where the workers stop answering on it a second time the read throws
// std::runtime_error.
// MeCab reads on `cores` threads of this process over the program's one
// dictionary, loaded the first time a reader needs it (see make_mecab_reader);
// without it this throws KanaReaderUnavailable, which says why.
[[nodiscard]] std::unique_ptr<KanaReader> make_kana_reader(KanaReaderChoice choice,
                                                           const KanaReaderSetup& setup,
                                                           unsigned cores, Diagnostics diagnostics);

// How much text KAKASI is handed at once, at least: small enough that
// neither it nor its readings hold much of a large text, large enough that
// the hand-over costs little.
inline constexpr std::size_t KAKASI_STRETCH = 64 * 1024;
// How far past that a stretch may run while a good place to cut is sought.
inline constexpr std::size_t KAKASI_SEARCH = 3 * KAKASI_STRETCH;

// KAKASI's cut rule: where the stretch that begins at byte `from` ends. That
// is the first ideographic space at least `length` bytes on where KAKASI
// starts a new segment anyway, so that stretches give the segments of the
// text in one piece: a space after a kana, a kanji or an ASCII letter or
// digit. (After marks or full-width digits the space joins their segment, and
// after っ a kanji's reading takes it in, as in 行っ\u3000, so those places
// are never cut.) Where there is no such space within KAKASI_SEARCH bytes
// more, it is the first kana, kanji or ASCII letter or digit after 。 or 、,
// where KAKASI starts a new segment too; a text with neither, which no prose
// is, is cut there all the same, between two characters: the segments of a
// stretch, which a job holds, cost many times its text. The end of the text
// when it is shorter.
//   kakasi_stretch_end("あ\u3000い", 0, 0) == 3
//   kakasi_stretch_end("行っ\u3000い", 0, 0) == 12
[[nodiscard]] std::size_t kakasi_stretch_end(std::string_view text, std::size_t from,
                                             std::size_t length = KAKASI_STRETCH);

}  // namespace tavimo
