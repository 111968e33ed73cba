#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/core/text/fixed_reading.hpp"

namespace tavimo {

// A text with the readings its author gave in Aozora Bunko's ruby notation,
// the notation's marks taken out.
struct RubyText {
  std::string text;
  std::vector<FixedReading> readings;  // code points of `text`, in order

  bool operator==(const RubyText&) const = default;
};

// Reads Aozora Bunko's ruby notation: ｜base《reading》 gives `base` the
// reading, and kanji《reading》 the run of kanji (々 仝 〆 〇 ヶ among them)
// just before 《. The marks ｜ 《 》 go. A ｜ or 《 that begins no such
// notation stays as text, and so does a notation with an empty base or
// reading, or one cut by a line end (CR, LF, or the ideographic space the job
// puts in their place). Give it the text whose positions the readings are to
// count: after the line ends are replaced, when they are. Throws
// std::invalid_argument when `source` is not valid UTF-8.
//
//   parse_aozora_ruby("｜東京《とうきょう》へ") == {"東京へ", {{0, 2, "とうきょう"}}}
//   parse_aozora_ruby("私の漢字《かんじ》") == {"私の漢字", {{2, 2, "かんじ"}}}
//   parse_aozora_ruby("《》と｜") == {"《》と｜", {}}
[[nodiscard]] RubyText parse_aozora_ruby(std::string_view source);

}  // namespace tavimo
