#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavimo {

// One segment of a text: the characters as they stand in the text and their
// hiragana reading. `paired` is false where the converter could not tell
// which characters a reading belongs to; `original` then holds whatever text
// is left to place (possibly none), so that the originals still join up.
struct KanaSegment {
  std::string original;
  std::string reading;
  bool paired = true;
};

// Japanese text in, the hiragana reading of each of its segments out, in
// order. Characters without a reading of their own (、 。 U+3000, ASCII
// spaces, Latin letters, digits, marks) come through unchanged and in place.
class KanaConverter {
 public:
  virtual ~KanaConverter() = default;
  // Throws std::runtime_error when the text cannot be converted.
  [[nodiscard]] virtual std::vector<std::string> readings(std::string_view text) = 0;
  // The same segments with the characters each reading belongs to: the
  // originals joined are `text`, and the non-empty readings are readings(text).
  // A segment may have an empty reading (KAKASI reads 々 alone as nothing).
  // This fallback cannot pair: it puts the whole text on the first segment.
  [[nodiscard]] virtual std::vector<KanaSegment> segments(std::string_view text);
};

// The converter over the KAKASI library.
[[nodiscard]] std::unique_ptr<KanaConverter> make_kakasi_converter();

}  // namespace tavimo
