#pragma once

#include <string>
#include <string_view>

// Functions from text to text that tidy a text before it is cut. Each throws
// std::invalid_argument for text that is not valid UTF-8 and accepts any
// other text, the empty one included.
namespace wendrel::tokenizer::pre_processors {

// Inserts one ASCII space directly after every ?, !, ？ and ！.
//   tone_marks("Really?Yes!") == "Really? Yes! "
[[nodiscard]] std::string tone_marks(std::string_view text);

// Joins words hyphenated at a line end: deletes each "-" that directly
// precedes a line feed, together with that line feed.
//   end_of_line_hyphen("hyph-\nenated") == "hyphenated"
[[nodiscard]] std::string end_of_line_hyphen(std::string_view text);

// Turns each line feed into one space; carriage returns stay.
//   newline("a\nb\n\nc") == "a b  c"
[[nodiscard]] std::string newline(std::string_view text);

// Deletes the period after dr, jr, mr, mrs, ms, msgr, prof, sr and st, in any
// letter case and also where they end a longer word.
//   abbreviations("Dr. Smith met Mrs. Jones") == "Dr Smith met Mrs Jones"
[[nodiscard]] std::string abbreviations(std::string_view text);

// Replaces "M." or "m." by "Monsieur", wherever it stands.
//   word_sub("M. Dupont") == "Monsieur Dupont"
[[nodiscard]] std::string word_sub(std::string_view text);

}  // namespace wendrel::tokenizer::pre_processors
