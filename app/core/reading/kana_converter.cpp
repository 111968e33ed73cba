/*
 * Checks the encoding once, ahead of the virtual convert(), so that each converter may take valid
 * UTF-8 for granted.
 */
#include "app/core/reading/kana_converter.hpp"

#include <stdexcept>

#include "app/core/text/utf8.hpp"

namespace tavimo {

std::vector<KanaSegment> KanaConverter::segments(std::string_view text,
                                                 std::span<const FixedReading> fixed) {
  if (!is_valid_utf8(text)) throw std::invalid_argument("the text is not valid UTF-8");
  return convert(text, fixed);
}

}  // namespace tavimo
