/*
 * Each function passes the text through its own function-local static pre-processor, whose
 * initialization C++ makes thread-safe, so concurrent first calls build it once. Callers that
 * chain them must mind the order: newline before end_of_line_hyphen would remove the line feeds
 * the latter looks for.
 */
#include "wendrel/tokenizer/pre_processors.hpp"

#include <utility>

#include "wendrel/tokenizer/core.hpp"
#include "wendrel/tokenizer/symbols.hpp"

namespace wendrel::tokenizer::pre_processors {

// Every expression here is fixed, so each is compiled once, on first use, and
// shared; a fresh compile per call would give the same result, only slower.

std::string tone_marks(std::string_view text) {
  static const PreProcessorRegex pre_processor(characters(symbols::TONE_MARKS),
                                               pattern_template("(?<={})"), " ");
  return pre_processor.run(text);
}

std::string end_of_line_hyphen(std::string_view text) {
  static const PreProcessorRegex pre_processor({"-"}, pattern_template("{}\n"), "");
  return pre_processor.run(text);
}

std::string newline(std::string_view text) {
  static const PreProcessorRegex pre_processor({"\n"}, pattern_template("{}"), " ");
  return pre_processor.run(text);
}

std::string abbreviations(std::string_view text) {
  // The lookbehind keeps the abbreviation out of the match, and the final "." consumes the period
  // the lookahead has checked: in "Dr." only the third character is deleted.
  static const PreProcessorRegex pre_processor(
      std::vector<std::string>(symbols::ABBREVIATIONS.begin(), symbols::ABBREVIATIONS.end()),
      pattern_template("(?<={})(?=\\.)."), "", RegexFlags::ignore_case);
  return pre_processor.run(text);
}

std::string word_sub(std::string_view text) {
  static const PreProcessorSub pre_processor = [] {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [search, replacement] : symbols::SUB_PAIRS) {
      pairs.emplace_back(search, replacement);
    }
    return PreProcessorSub(pairs);
  }();
  return pre_processor.run(text);
}

}  // namespace wendrel::tokenizer::pre_processors
