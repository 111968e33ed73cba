#pragma once

// The one way both speech clients cut a text into the parts they send, one
// request each.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "wendrel/tts.hpp"

namespace spdlog {
class logger;
}

namespace wendrel::detail {

// Strips `text` (Unicode white space at both ends), runs `pre_processors` on
// it in order, and gives the parts of at most `max_chars` characters:
//   - a result of at most `max_chars` characters is one part after
//     _clean_tokens, or none when it holds only punctuation and ASCII white
//     space; the tokenizer does not run;
//   - a longer one is cut by `tokenizer`, cleaned by _clean_tokens, and each
//     token cut by _minimize at ASCII spaces, the pieces in order.
// A part may be empty (a token of ideographic spaces cleans to ""); each
// client decides what it sends for one.
// With a `log`, records "pre-processing: <name>" before each pre-processor
// and "tokenizing: <description>" before the tokenizer, at debug level.
//   text_parts("가나。\u3000다", *default_pre_processor_funcs(), *default_tokenizer_func(), 2)
//     == {"가나", "다"}
[[nodiscard]] std::vector<std::string> text_parts(std::string_view text,
                                                  const PreProcessorList& pre_processors,
                                                  const TokenizerFunc& tokenizer,
                                                  std::size_t max_chars,
                                                  spdlog::logger* log = nullptr);

}  // namespace wendrel::detail
