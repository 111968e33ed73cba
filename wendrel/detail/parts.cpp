/*
 * Takes a text through stripping, the pre-processors and a length check, and only when it is still
 * too long through the tokenizer and the final cutting.
 */
#include "wendrel/detail/parts.hpp"

#include <spdlog/logger.h>

#include <utility>

#include "wendrel/utils.hpp"

namespace wendrel::detail {

std::vector<std::string> text_parts(std::string_view text, const PreProcessorList& pre_processors,
                                    const TokenizerFunc& tokenizer, std::size_t max_chars,
                                    spdlog::logger* log) {
  std::string processed(strip(text));
  for (const PreProcessor& pre_processor : pre_processors) {
    if (log != nullptr) log->debug("pre-processing: {}", pre_processor.name);
    processed = pre_processor.run(processed);
  }
  // Measured after the pre-processors, since they may change the length.
  if (_len(processed) <= max_chars) return _clean_tokens({processed});

  if (log != nullptr) log->debug("tokenizing: {}", tokenizer.description);
  std::vector<std::string> parts;
  // Cleaning comes before cutting, so max_chars applies to what is left of a token.
  for (const std::string& token : _clean_tokens(tokenizer.run(processed))) {
    for (std::string& piece : _minimize(token, " ", max_chars)) parts.push_back(std::move(piece));
  }
  return parts;
}

}  // namespace wendrel::detail
