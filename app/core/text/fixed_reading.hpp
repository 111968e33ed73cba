#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace tavimo {

// A reading that is settled for a stretch of a text before any dictionary
// looks at it: the author's ruby (Word's phonetic guide, Aozora Bunko's
// 《》 notation), a number read together with its counter, or an entry of
// the user's own readings. A reader reads the stretch as given and the text
// around it as usual.
//
//   text "東京へ行く", FixedReading{0, 2, "とうきょう"}: 東京 is read とうきょう
struct FixedReading {
  std::size_t start = 0;   // code points from the start of the text
  std::size_t length = 0;  // code points
  std::string reading;     // UTF-8, as the author wrote it (kana)
  // Held only where the reader's own words begin and end with the stretch,
  // in the text as it reads it without this reading: for the user's
  // readings, which are found in the text by their characters alone and must
  // not split a longer word (山田 in 富山田園, read 富山・田園). The author
  // placed a ruby on purpose, so it always holds.
  bool whole_words = false;

  bool operator==(const FixedReading&) const = default;
};

// `fixed` in the order of their starts (of two at one start, in the order
// given), as a reader goes through them. Throws std::invalid_argument when
// one covers no text ("a fixed reading covers no text") or its reading is not
// valid UTF-8 ("a fixed reading is not valid UTF-8"); whether they overlap
// or fit the text the reader sees as it goes.
[[nodiscard]] std::vector<const FixedReading*> fixed_in_order(std::span<const FixedReading> fixed);

}  // namespace tavimo
