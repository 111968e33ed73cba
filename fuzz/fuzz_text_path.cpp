// The speech library's text path on arbitrary bytes: the UTF-8 check, the
// pre-processors, the tokenizer, token cleaning and cutting into parts, alone
// and as the client runs them.
//
// Checked: both UTF-8 validators agree with the plain reference and name the
// right offset; text that is not valid UTF-8 is refused where the functions
// say so and passes elsewhere without harm; valid text gives valid text at
// every step; every part the client would send holds at most
// WENDREL_MAX_CHARS code points; _minimize's pieces put back together give
// its input.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/text/utf8.hpp"
#include "fuzz/fuzz_support.hpp"
#include "wendrel/tokenizer/core.hpp"
#include "wendrel/tokenizer/pre_processors.hpp"
#include "wendrel/tokenizer/tokenizer_cases.hpp"
#include "wendrel/tts.hpp"
#include "wendrel/utils.hpp"

namespace {

using tavimo::fuzz::fail;
using tavimo::fuzz::reference_valid;
using tavimo::fuzz::require;

constexpr std::size_t LONGEST_INPUT = 8192;

void check_validators(std::string_view input) {
  const std::size_t bad = tavimo::fuzz::reference_first_bad(input);
  require(tavimo::is_valid_utf8(input) == (bad == std::string_view::npos),
          "tavimo::is_valid_utf8 disagrees with the reference");
  try {
    wendrel::check_utf8(input);
    require(bad == std::string_view::npos, "check_utf8 passed text that is not valid UTF-8");
  } catch (const std::invalid_argument& e) {
    require(bad != std::string_view::npos, "check_utf8 refused valid UTF-8", e.what());
    const std::string expected = "text is not valid UTF-8 at byte offset " + std::to_string(bad);
    require(e.what() == expected, "check_utf8 names the wrong offset", e.what());
  }
}

void require_valid(std::string_view text, std::string_view what) {
  require(reference_valid(text), what, text);
}

// `pieces` must be what _minimize's walk leaves of `text`: one leading `delim`
// dropped before each piece, nothing else lost, nothing longer than `max`.
void check_pieces(std::string_view text, std::string_view delim, std::size_t max,
                  const std::vector<std::string>& pieces) {
  require(!pieces.empty(), "_minimize returned no pieces");
  std::size_t at = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string& piece = pieces[i];
    require(wendrel::_len(piece) <= max, "_minimize left a piece longer than the maximum", piece);
    require_valid(piece, "_minimize cut a character in two");
    if (text.substr(at).starts_with(delim)) at += delim.size();
    require(text.substr(at).starts_with(piece), "_minimize's pieces do not give back its input",
            piece);
    at += piece.size();
    if (i + 1 < pieces.size()) {
      // A cut is at a delimiter or, when the window holds none, hard at the maximum.
      require(text.substr(at).starts_with(delim) || wendrel::_len(piece) == max,
              "_minimize cut short without a delimiter", piece);
    }
  }
  require(at == text.size(), "_minimize dropped the end of its input");
}

void check_invalid(std::string_view input) {
  for (const auto& pre : *wendrel::default_pre_processor_funcs()) {
    try {
      static_cast<void>(pre.run(input));
      fail("a pre-processor took text that is not valid UTF-8");
    } catch (const std::invalid_argument&) {
    }
  }
  try {
    static_cast<void>(wendrel::default_tokenizer_func()->run(input));
    fail("the tokenizer took text that is not valid UTF-8");
  } catch (const std::invalid_argument&) {
  }
  try {
    static_cast<void>(wendrel::_minimize(input, " ", 100));
    fail("_minimize took text that is not valid UTF-8");
  } catch (const std::invalid_argument&) {
  }
  try {
    wendrel::Wendrel client{std::string(input), "ko", "com", std::string("normal"), "f", false};
    fail("the client took text that is not valid UTF-8");
  } catch (const std::invalid_argument&) {
  } catch (const wendrel::AssertionError&) {
  }
  // These never fail.
  static_cast<void>(wendrel::_len(input));
  static_cast<void>(wendrel::strip(input));
  static_cast<void>(
      wendrel::_clean_tokens({std::string(input), "", " ", std::string(input) + "\u3002"}));
}

void check_valid(const std::uint8_t* data, std::string_view input) {
  require(wendrel::_len(input) == tavimo::fuzz::code_points(input).size(), "_len miscounts");
  require_valid(wendrel::strip(input), "strip cut a character in two");

  // Each step alone, in the client's order.
  std::string text(wendrel::strip(input));
  for (const auto& pre : *wendrel::default_pre_processor_funcs()) {
    text = pre.run(text);
    require_valid(text, "a pre-processor made text that is not valid UTF-8");
  }
  const std::vector<std::string> tokens = wendrel::default_tokenizer_func()->run(text);
  for (const std::string& token : tokens)
    require_valid(token, "the tokenizer cut a character in two");
  for (const std::string& token : wendrel::_clean_tokens(tokens)) {
    require_valid(token, "_clean_tokens cut a character in two");
    check_pieces(token, " ", wendrel::Wendrel::WENDREL_MAX_CHARS,
                 wendrel::_minimize(token, " ", wendrel::Wendrel::WENDREL_MAX_CHARS));
  }

  // _minimize with a maximum and a delimiter the input chooses.
  static constexpr std::string_view DELIMITERS[] = {" ", "\u3001", "\u3000", ". ", "\u3002\u3000"};
  const std::size_t max = data[0] % 40 + 1;
  const std::string_view delim = DELIMITERS[data[input.size() - 1] % std::size(DELIMITERS)];
  check_pieces(input, delim, max, wendrel::_minimize(input, delim, max));

  // The whole path as the client runs it before its requests.
  if (input.empty()) return;
  const wendrel::Wendrel client{std::string(input), "ko", "com", std::string("normal"), "f", false};
  for (const std::string& part : client._tokenize(input)) {
    require(wendrel::_len(part) <= wendrel::Wendrel::WENDREL_MAX_CHARS,
            "the client would send a part longer than its maximum", part);
    require_valid(part, "the client would send a part that is not valid UTF-8");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > LONGEST_INPUT) return 0;
  const std::string_view input = tavimo::fuzz::as_text(data, size);
  check_validators(input);
  if (reference_valid(input)) {
    check_valid(data, input);
  } else {
    check_invalid(input);
  }
  return 0;
}
