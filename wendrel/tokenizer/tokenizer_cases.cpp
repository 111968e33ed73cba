/*
 * Builds the expressions for places where a text may be cut by pairing a character set from
 * symbols with a template. Lookbehind parts test the context without consuming it, so that text
 * stays in the tokens, whereas a split removes what the rest matches.
 */
#include "wendrel/tokenizer/tokenizer_cases.hpp"

#include <algorithm>

#include "wendrel/tokenizer/core.hpp"
#include "wendrel/tokenizer/symbols.hpp"

namespace wendrel::tokenizer::tokenizer_cases {

// The patterns are fixed, so each case compiles once and hands out copies of
// the shared, immutable expression.

Regex tone_marks() {
  static const Regex regex =
      RegexBuilder(characters(symbols::TONE_MARKS), pattern_template("(?<={}).")).regex();
  return regex;
}

Regex period_comma() {
  // The lookbehind reads the two characters before the mark: in "e.g. " the last period follows
  // ".g" and is refused. Capitals, as in "U.S. ", are covered only under ignore_case, the
  // Tokenizer's default.
  static const Regex regex =
      RegexBuilder(characters(symbols::PERIOD_COMMA), pattern_template("(?<!\\.[a-z]){} ")).regex();
  return regex;
}

Regex colon() {
  static const Regex regex =
      RegexBuilder(characters(symbols::COLON), pattern_template("(?<!\\d){}")).regex();
  return regex;
}

Regex other_punctuation() {
  static const Regex regex = [] {
    std::vector<std::string> covered = characters(symbols::TONE_MARKS);
    for (std::string& ch : characters(symbols::PERIOD_COMMA)) {
      covered.push_back(std::move(ch));
    }
    covered.emplace_back(symbols::COLON);
    std::vector<std::string> others;
    for (std::string& ch : characters(symbols::ALL_PUNC)) {
      // Of the 23 characters, the 7 covered ones (4 tone marks, period, comma, colon) drop out and
      // 16 remain.
      if (std::find(covered.begin(), covered.end(), ch) == covered.end()) {
        others.push_back(std::move(ch));
      }
    }
    // UTF-8 byte order is code point order.
    std::sort(others.begin(), others.end());
    return RegexBuilder(others, pattern_template("{}")).regex();
  }();
  return regex;
}

Regex legacy_all_punctuation() {
  static const Regex regex =
      RegexBuilder(characters(symbols::ALL_PUNC), pattern_template("{}")).regex();
  return regex;
}

}  // namespace wendrel::tokenizer::tokenizer_cases
