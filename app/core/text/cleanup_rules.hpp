#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tavimo {

// One literal replacement of the hiragana clean-up.
struct CleanupRule {
  std::string_view pattern;
  std::string_view replacement;
};

// Applied in this order to the hiragana listing, one segment's reading per
// line. The first six rules still see where each segment ends, so they act on
// a particle that ends a segment and on runs of marks inside one segment; the
// seventh joins the readings into one line.
inline constexpr std::array<CleanupRule, 9> CLEANUP_RULES{{
    {"は\n", "は\u3000\n"},  // a segment that ends in は: the particle is read apart
    {"へ\n", "へ\u3000\n"},
    {"、、", "、"},  // pairs first, then the triples that pairing leaves
    {"、、、", "、"},
    {"。。", "。"},
    {"。。。", "。"},
    {"\n", ""},
    {"。", "。\u3000"},  // the voice pauses after every 。 and every を
    {"を", "を\u3000"},
}};

// Replaces every occurrence of `pattern` in `text`, searching left to right;
// occurrences do not overlap and inserted text is not searched again.
//   replace_all("、、、、、", "、、", "、") == "、、、"
[[nodiscard]] std::string replace_all(std::string_view text, std::string_view pattern,
                                      std::string_view replacement);

// The hiragana text: CLEANUP_RULES applied in order to the listing (line ends
// as "\n").
[[nodiscard]] std::string apply_cleanup_rules(std::string listing);

// Appends apply_cleanup_rules(listing) to `out`. No rule reaches across a
// line end, so a listing given in pieces that each end in one is cleaned
// piece by piece: the pieces' texts appended in turn are the text of the
// listing whole.
void append_cleaned(std::string& out, std::string_view listing);

}  // namespace tavimo
