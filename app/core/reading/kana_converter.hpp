#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "app/core/reading/kana_segment.hpp"
#include "app/core/text/fixed_reading.hpp"

namespace tavimo {

// Japanese text in, the hiragana reading of each of its segments out, in
// order. Characters without a reading of their own (、 。 U+3000, ASCII
// spaces, Latin letters, digits, marks) come through unchanged and in place.
// One converter is used by one thread at a time.
class KanaConverter {
 public:
  KanaConverter() = default;
  KanaConverter(const KanaConverter&) = delete;
  KanaConverter& operator=(const KanaConverter&) = delete;
  virtual ~KanaConverter() = default;

  // The segments of `text`: their originals joined are `text`. A segment
  // may have an empty reading (KAKASI reads 々 alone as nothing). `fixed`
  // are readings settled for stretches of the text beforehand (code points,
  // in order, none overlapping), for a converter that takes them; one that
  // does not reads the text as usual. Throws std::invalid_argument when
  // `text` is not valid UTF-8 ("the text is not valid UTF-8"), or when a
  // converter that takes fixed readings finds they do not fit the text, and
  // std::runtime_error when the text cannot be converted.
  //
  //   make_kakasi_converter()->segments("私は") == {{"私", "わたし"}, {"は", "は"}}
  [[nodiscard]] std::vector<KanaSegment> segments(std::string_view text,
                                                  std::span<const FixedReading> fixed = {});

 private:
  // segments() with `text` known to be valid UTF-8.
  [[nodiscard]] virtual std::vector<KanaSegment> convert(std::string_view text,
                                                         std::span<const FixedReading> fixed) = 0;
};

// Makes a new converter; may be called from any thread.
using MakeConverter = std::function<std::unique_ptr<KanaConverter>()>;

}  // namespace tavimo
