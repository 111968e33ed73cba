#pragma once

#include <string_view>
#include <vector>

#include "app/core/mecab/ipadic_words.hpp"

namespace tavimo::mecab {

// The readings of words that are written alike and read by their context,
// where the dictionary's choice goes wrong more often than right: each
// chosen from the words around it (its part of speech and the particles and
// words next to it), as homographs.cpp says why. Kanji numerals must have
// been read with their counters before (see context_rules.hpp); readings
// settled beforehand stay as they are. `text` is what the morphemes' places
// count in. Inside mecab/ only.
//   この方は (この方 かた: a person), この方がいい (ほう: the one of two)
//   会議を行った (おこなった), 学校に行った (いった)
void read_homographs(std::string_view text, std::vector<Morpheme>& ms);

}  // namespace tavimo::mecab
