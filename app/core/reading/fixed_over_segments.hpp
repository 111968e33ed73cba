#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "app/core/reading/kana_segment.hpp"
#include "app/core/text/fixed_reading.hpp"

namespace tavimo {

// Fixed readings set over the segments of a converter that cannot be told
// them (KAKASI), after it has read the text as it always does: where its
// segments begin and end with a fixed stretch, they become one segment, the
// stretch's original with the fixed reading; anywhere else, and over a
// segment it could not pair, its own segments stand. So a fixed reading
// never splits a word of the converter's, and the text around it reads
// exactly as without it. Fed the segments of one text in order, in as many
// handfuls as they come; it holds back only those of a fixed stretch not yet
// ended. For the stretch pipeline.
//
//   fixed {{0, 3, "たかなし"}} over {{"小鳥", "ことり"}, {"遊", "ゆう"}, {"さん", "さん"}}
//     == {{"小鳥遊", "たかなし"}, {"さん", "さん"}}
class FixedOverSegments {
 public:
  // `fixed` in code points of `text`. Throws std::invalid_argument when one
  // is empty, reaches past the text or overlaps another, or its reading is
  // not valid UTF-8. A reading with nothing left once its control characters
  // are taken out is passed over.
  FixedOverSegments(std::string_view text, std::span<const FixedReading> fixed);

  // The segments to hand over now, of the converter's next `segments`.
  [[nodiscard]] std::vector<KanaSegment> pass(std::vector<KanaSegment> segments);
  // After the last segments: what is still held back.
  [[nodiscard]] std::vector<KanaSegment> finish();

 private:
  struct Span {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string reading;
  };

  void take(KanaSegment segment, std::vector<KanaSegment>& out);
  // Ends the open stretch: its segments as one, or as they are.
  void close(bool whole, std::vector<KanaSegment>& out);

  std::vector<Span> fixed_;
  std::size_t next_ = 0;  // the first fixed stretch not yet passed
  std::size_t done_ = 0;  // code points of the segments so far
  bool open_ = false;     // fixed_[next_] began with the first of held_
  std::vector<KanaSegment> held_;
};

}  // namespace tavimo
