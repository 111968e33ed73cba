#pragma once

#include "wendrel/regex.hpp"

// Tokenizer cases: each gives the compiled expression (no options) of the
// places where a text may be cut; a Tokenizer joins them and removes what
// they match.
namespace wendrel::tokenizer::tokenizer_cases {

// The one character after a tone mark (?, !, ？, ！), unless it is a line
// feed; the mark stays on the token before the cut.
//   "Hi? there" splits into "Hi?" and "there"
[[nodiscard]] Regex tone_marks();

// A period or comma followed by one ASCII space, unless a period and a letter
// come right before it (so "e.g. " and "U.S. " are no cut).
//   "Hello, world. Yes" splits into "Hello", "world", "Yes"
[[nodiscard]] Regex period_comma();

// A colon that does not follow a decimal digit of any script.
//   "10:30" stays whole; "x :y" splits into "x " and "y"
[[nodiscard]] Regex colon();

// Any character of ALL_PUNC that none of the cases above covers: line feed
// ( ) ; [ ] ¡ ¿ ، — ‥ … 、 。 ， ：
[[nodiscard]] Regex other_punctuation();

// Any character of ALL_PUNC; an older, coarser alternative to the four above.
[[nodiscard]] Regex legacy_all_punctuation();

}  // namespace wendrel::tokenizer::tokenizer_cases
