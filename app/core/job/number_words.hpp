#pragma once

#include <vector>

#include "app/core/reading/kana_segment.hpp"

namespace tavimo {

// A segment that holds several numbers written in digits, each with its
// counter, one right after the other (MeCab reads 2027年1月4日に as one
// phrase), cut into one segment per number word, so that the sheets keep
// each ruby over its own word: the first takes what stands before the
// numbers, the last what follows them, and each its part of the reading and
// of the accent. Empty when the segment stays whole: it holds fewer than two
// such numbers, something stands between them, or its reading is not theirs.
//
//   number_words({"2027年1月4日に", "にせんにじゅうななねんいちがつよっかに"}) ==
//       {{"2027年", "にせんにじゅうななねん"}, {"1月", "いちがつ"}, {"4日に", "よっかに"}}
[[nodiscard]] std::vector<KanaSegment> number_words(const KanaSegment& segment);

}  // namespace tavimo
