#include "wendrel/utils.hpp"

#include <stdexcept>

#include "wendrel/detail/utf8.hpp"
#include "wendrel/regex.hpp"
#include "wendrel/tokenizer/symbols.hpp"

namespace wendrel {

namespace {

namespace utf8 = detail::utf8;

bool is_unicode_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

[[noreturn]] void bad_utf8(std::size_t at) {
  throw std::invalid_argument("text is not valid UTF-8 at byte offset " + std::to_string(at));
}

}  // namespace

void check_utf8(std::string_view text) {
  // Names the offset where the broken character starts.
  if (const std::size_t at = utf8::first_invalid(text); at != std::string_view::npos) {
    bad_utf8(at);
  }
}

std::string_view strip(std::string_view text) {
  std::size_t begin = 0;
  char32_t c = 0;
  while (begin < text.size()) {
    const std::size_t length = utf8::decode(text, begin, c);
    if (length == 0 || !is_unicode_space(c)) {
      break;
    }
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && utf8::is_continuation(static_cast<unsigned char>(text[start]))) {
      --start;
    }
    if (utf8::decode(text, start, c) != end - start || !is_unicode_space(c)) {
      break;
    }
    end = start;
  }
  return text.substr(begin, end - begin);
}

const Regex& _all_punc_or_space() {
  static const Regex test(
      "^[" + Regex::escape(std::string(tokenizer::symbols::ALL_PUNC) + " \t\n\r\v\f") + "]*$");
  return test;
}

std::vector<std::string> _clean_tokens(const std::vector<std::string>& tokens) {
  const Regex& punc_or_space = _all_punc_or_space();
  std::vector<std::string> cleaned;
  cleaned.reserve(tokens.size());
  for (const std::string& token : tokens) {
    // Never fails: a token that is not well-formed UTF-8 holds something
    // other than punctuation, so it stays, trimmed only where its ends decode.
    if (utf8::first_invalid(token) != std::string_view::npos || !punc_or_space.match(token)) {
      cleaned.emplace_back(strip(token));
    }
  }
  return cleaned;
}

std::size_t _len(std::string_view text) {
  // Never fails: a byte that starts no well-formed character counts as one,
  // so a broken text still has a length and the caller sees its own bytes.
  return utf8::count(text);
}

std::vector<std::string> _minimize(std::string_view the_string, std::string_view delim,
                                   std::size_t max_size) {
  if (delim.empty()) {
    throw std::invalid_argument("_minimize: the delimiter must not be empty");
  }
  if (max_size == 0) {
    throw std::invalid_argument("_minimize: the maximum size must be at least 1");
  }
  check_utf8(the_string);
  check_utf8(delim);

  // Work on byte offsets into the one input; a whole UTF-8 delimiter found in
  // UTF-8 text always starts on a character boundary.
  std::vector<std::string> pieces;
  const std::size_t n = the_string.size();
  std::size_t rest = 0;
  for (;;) {
    if (the_string.substr(rest).starts_with(delim)) {
      rest += delim.size();
    }
    if (n - rest <= max_size) {
      // No more characters than bytes: all that is left fits.
      pieces.emplace_back(the_string.substr(rest));
      return pieces;
    }
    std::size_t reach = rest;
    for (std::size_t count = 0; reach < n && count < max_size; ++count) {
      reach = utf8::next(the_string, reach);
    }
    if (reach == n) {
      pieces.emplace_back(the_string.substr(rest));
      return pieces;
    }
    const std::size_t found = the_string.substr(rest, reach - rest).rfind(delim);
    const std::size_t cut = found == std::string_view::npos ? reach : rest + found;
    pieces.emplace_back(the_string.substr(rest, cut - rest));
    rest = cut;
  }
}

}  // namespace wendrel
