#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/mecab/ipadic_words.hpp"
#include "app/core/reading/stretch_pipeline.hpp"
#include "app/core/text/fixed_reading.hpp"

namespace tavimo {

// How much text a MeCab reader hands one converter at once, at least: small
// enough that the segments of the stretches it holds stay small (two
// stretches out for each core: about 1 MB of segments per 64 KiB), large
// enough that handing them over costs little.
inline constexpr std::size_t MECAB_STRETCH = 16 * 1024;
// How far past that a stretch may run while a place to cut is sought.
inline constexpr std::size_t MECAB_SEARCH = 3 * MECAB_STRETCH;

// MeCab's cut rule: `text` cut into stretches of at least `length` bytes
// (the last may be shorter), which a converter reads one by one into the
// segments it gives for the text in one piece. A stretch ends where the
// converter ends one of the pieces of a KiB or so that it gives MeCab anyway
// (so MeCab reads the same sentences), after a sentence end, a closing
// bracket or an ideographic space and before a kana, kanji or ASCII letter
// or digit (where the converter ends a phrase in any case), and never inside or
// right after a fixed reading. Where there is no such place within
// MECAB_SEARCH bytes more, which no prose lacks, a stretch ends at the next
// of the converter's pieces all the same, so that what a reader holds stays
// bounded, with the piece before the cut and those after it as its seam
// (see CutRule). Fixed readings with nothing to read are left out, as the
// converter passes them over. Throws std::invalid_argument as the
// converter's segments() does.
//
//   mecab_stretches("今日は晴れ。", {}) == {{0, 18, {}}}   // shorter than a stretch
//   mecab_stretches("", {}).empty()
[[nodiscard]] std::vector<Stretch> mecab_stretches(std::string_view text,
                                                   std::span<const FixedReading> fixed,
                                                   std::size_t length = MECAB_STRETCH);

}  // namespace tavimo

// How the MeCab converter goes through a text: the stretches whose readings
// are settled beforehand, and the steps from one to the next. Inside mecab/
// only.
namespace tavimo::mecab {

// Bytes given to MeCab at once, at most (a fixed stretch may add to it):
// every converter's lattice keeps the memory its longest piece took.
inline constexpr std::size_t PIECE = 1024;
// A fixed stretch longer than this, or one that holds what MeCab skips as
// space, is read on its own instead of as a constraint.
inline constexpr std::size_t LONGEST_CONSTRAINT = 1024;

// A stretch whose reading is settled before MeCab reads the text around it.
struct Forced {
  std::size_t begin = 0;  // bytes of the text
  std::size_t end = 0;
  std::string reading;
  bool apart = false;        // read on its own, not as a constraint
  bool number = false;       // a number with its counter, not the author's
  bool whole_words = false;  // kept only where MeCab's words begin and end with it
  std::size_t source = 0;    // which of the fixed readings given it is
};

// A forced stretch as a morpheme: a noun, read as settled.
[[nodiscard]] Morpheme forced_of(const Forced& forced);

// The fixed readings in bytes of `text`, in order; checked, their readings
// made hiragana, and those with nothing to read left out. Throws
// std::invalid_argument when a stretch is empty, reaches past the text or
// overlaps another, or a reading is not valid UTF-8.
[[nodiscard]] std::vector<Forced> settled_readings(std::string_view text,
                                                   std::span<const FixedReading> fixed);

// What a reading of the text does next from `at`: read a fixed stretch
// apart, pass a run of control characters as a mark, or have MeCab read a
// piece. A reading goes from step to step; where the steps of two readings
// meet, they go on alike.
struct Step {
  enum class Kind : std::uint8_t { apart, controls, piece };
  Kind kind = Kind::piece;
  std::size_t end = 0;
  std::size_t fixed_end = 0;  // the fixed stretches before it are read by then
};

[[nodiscard]] Step next_step(std::string_view text, std::span<const Forced> fixed,
                             std::size_t next_fixed, std::size_t at);

}  // namespace tavimo::mecab
