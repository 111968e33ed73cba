#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "app/core/reading/kana_reader.hpp"
#include "app/core/reading/stretch_pipeline.hpp"
#include "app/core/text/fixed_reading.hpp"

namespace tavimo {

// How much text KAKASI is handed at once, at least: small enough that
// neither it nor its readings hold much of a large text, large enough that
// the hand-over costs little.
inline constexpr std::size_t KAKASI_STRETCH = 64 * 1024;
// How far past that a stretch may run while a good place to cut is sought.
inline constexpr std::size_t KAKASI_SEARCH = 3 * KAKASI_STRETCH;
// How much of the text either side of a cut made by force tells whether
// KAKASI ends a segment there.
inline constexpr std::size_t KAKASI_SEAM = 1024;

// KAKASI's cut rule: where the stretch that begins at byte `from` ends. That
// is the first ideographic space at least `length` bytes on where KAKASI
// starts a new segment anyway, so that stretches give the segments of the
// text in one piece: a space after a kana, a kanji or an ASCII letter or
// digit. (After marks or full-width digits the space joins their segment, and
// after っ a kanji's reading takes it in, as in 行っ\u3000, so those places
// are never cut.) Where there is no such space within KAKASI_SEARCH bytes
// more, it is the first kana, kanji or ASCII letter or digit after 。 or 、,
// where KAKASI starts a new segment too; a text with neither, which no prose
// is, is cut there all the same, between two characters (the segments of a
// stretch, which a job holds, cost many times its text), with KAKASI_SEAM
// bytes either side of the cut as its seam (see CutRule). The end of the
// text when it is shorter.
//   kakasi_stretch_end("あ\u3000い", 0, 0) == 3
//   kakasi_stretch_end("行っ\u3000い", 0, 0) == 12
[[nodiscard]] std::size_t kakasi_stretch_end(std::string_view text, std::size_t from,
                                             std::size_t length = KAKASI_STRETCH);

// The whole text cut by that rule, in stretches of at least `length` bytes.
// KAKASI takes no fixed readings, so the stretches hold none. Throws
// std::invalid_argument when the text is not valid UTF-8.
//   kakasi_stretches("あ\u3000い", 0) == {{0, 3, {}}, {3, 9, {}}}
[[nodiscard]] std::vector<Stretch> kakasi_stretches(std::string_view text,
                                                    std::size_t length = KAKASI_STRETCH);

// The KAKASI reader for the stretch pipeline: KAKASI's cut rule and
// converter, read side by side in kana worker processes, for KAKASI keeps
// its state in globals. KAKASI cannot be told a reading: fixed readings are
// set over its segments where they begin and end with them
// (FixedHandOver::over_segments), so a text reads exactly as it always did
// but there. It needs nothing of the setup and is always there.
[[nodiscard]] ReaderParts kakasi_reader(const KanaReaderSetup& setup);

}  // namespace tavimo
