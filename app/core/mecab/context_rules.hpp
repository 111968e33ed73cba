#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "app/core/mecab/ipadic_words.hpp"

namespace tavimo::mecab {

// The readings of a piece's morphemes that depend on the words around them:
// kanji numerals with their counters (三本 さんぼん, made one morpheme), 何
// (なんにん, なにが, なんの), 中 after a noun (日本中, 授業中), 降り after rain
// and 空い after the belly. `text` is what their places count in; a counter
// is looked for no further than `piece_end`. Morphemes whose readings were
// settled beforehand stay as they are. Inside mecab/ only.
void apply_context(std::string_view text, std::vector<Morpheme>& ms, std::size_t piece_end);

}  // namespace tavimo::mecab
