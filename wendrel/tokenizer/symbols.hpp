#pragma once

#include <array>
#include <string_view>
#include <utility>

// The symbol sets that the pre-processors, the tokenizer cases and token
// cleaning share. The character sets are UTF-8 texts; wendrel::_len counts
// their characters.
namespace wendrel::tokenizer::symbols {

inline constexpr std::array<std::string_view, 9> ABBREVIATIONS = {"dr",   "jr",   "mr", "mrs", "ms",
                                                                  "msgr", "prof", "sr", "st"};

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 1> SUB_PAIRS = {
    {{"M.", "Monsieur"}}};

// 23 characters: ? ! ？ ！ . , ¡ ( ) [ ] ¿ … ‥ ، ; : — 。 ， 、 ： and the line
// feed. No hyphen-minus, no space of any kind, no full-width parentheses.
inline constexpr std::string_view ALL_PUNC =
    "?!\uFF1F\uFF01.,\u00A1()[]\u00BF\u2026\u2025\u060C;:\u2014\u3002\uFF0C\u3001\uFF1A\n";

inline constexpr std::string_view TONE_MARKS = "?!\uFF1F\uFF01";

inline constexpr std::string_view PERIOD_COMMA = ".,";

inline constexpr std::string_view COLON = ":";

}  // namespace wendrel::tokenizer::symbols
