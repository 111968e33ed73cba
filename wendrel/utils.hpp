#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace wendrel {

class Regex;

// Throws std::invalid_argument naming the byte offset where the first
// character that is not well-formed UTF-8 starts (overlong forms, surrogates
// and cut-off sequences included):
//   "text is not valid UTF-8 at byte offset 3"
void check_utf8(std::string_view text);

// The text without the Unicode white space at either end (tab to carriage
// return, U+001C to U+001F, space, U+0085, U+00A0, U+1680, U+2000 to U+200A,
// U+2028, U+2029, U+202F, U+205F and the ideographic space U+3000).
//   strip("\u3000 가나 \t") == "가나"
[[nodiscard]] std::string_view strip(std::string_view text);

// The test "only punctuation and ASCII white space": an anchored expression
// over the characters of ALL_PUNC and space, tab, line feed, carriage
// return, vertical tab and form feed. Built once, on first use.
[[nodiscard]] const Regex& _all_punc_or_space();

// Drops the tokens that hold nothing but punctuation and ASCII white space
// (the empty token among them) and strips the others, keeping their order.
// Never fails: a token that is not well-formed UTF-8 is kept, its broken
// bytes unchanged.
// The test knows less white space than strip(), so a token of ideographic
// spaces survives as an empty string.
//   _clean_tokens({"Hello", " ", "…", " world ", "\u3000"})
//     == {"Hello", "world", ""}
[[nodiscard]] std::vector<std::string> _clean_tokens(const std::vector<std::string>& tokens);

// The number of Unicode code points in `text`. Never fails: each byte that
// starts no well-formed character counts as one.
//   _len("가a。") == 3
[[nodiscard]] std::size_t _len(std::string_view text);

// Cuts `the_string` into pieces of at most `max_size` characters. Each pass
// drops one leading `delim`, then cuts at the last `delim` that lies wholly
// within the first `max_size` characters, or hard at `max_size` when there
// is none. Never returns an empty list.
//   _minimize("aaaa bbbb cccc", " ", 10) == {"aaaa bbbb", "cccc"}
//   _minimize("abcdefghijklmno", " ", 10) == {"abcdefghij", "klmno"}
// Throws std::invalid_argument for an empty `delim` or a `max_size` of 0.
[[nodiscard]] std::vector<std::string> _minimize(std::string_view the_string,
                                                 std::string_view delim, std::size_t max_size);

}  // namespace wendrel
