#pragma once

#include <cstddef>
#include <string>

namespace tavimo {

// A reading that is settled for a stretch of a text before any dictionary
// looks at it: the author's ruby (Word's phonetic guide, Aozora Bunko's
// 《》 notation), or a number read together with its counter. A reader
// reads the stretch as given and the text around it as usual.
//
//   text "東京へ行く", FixedReading{0, 2, "とうきょう"}: 東京 is read とうきょう
struct FixedReading {
  std::size_t start = 0;   // code points from the start of the text
  std::size_t length = 0;  // code points
  std::string reading;     // UTF-8, as the author wrote it (kana)

  bool operator==(const FixedReading&) const = default;
};

}  // namespace tavimo
