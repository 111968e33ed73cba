#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavimo {

// Japanese text in, the hiragana reading of each of its segments out, in
// order. Characters without a reading of their own (、 。 U+3000, ASCII
// spaces, Latin letters, digits, marks) come through unchanged and in place.
class KanaConverter {
 public:
  virtual ~KanaConverter() = default;
  // Throws std::runtime_error when the text cannot be converted.
  [[nodiscard]] virtual std::vector<std::string> readings(std::string_view text) = 0;
};

// The converter over the KAKASI library.
[[nodiscard]] std::unique_ptr<KanaConverter> make_kakasi_converter();

}  // namespace tavimo
