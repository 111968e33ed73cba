// The Hangul stage on arbitrary bytes: the hiragana clean-up and kana2hangul.
//
// Checked: kana2hangul equals the table applied rule by rule (the reference
// of its own tests) on any bytes, valid UTF-8 in gives valid UTF-8 out, and
// the result is never longer than the input; on valid UTF-8 the keys that
// hangul_keys names, with the text between them, make up that result; the
// clean-up keeps valid text valid and leaves no line end.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/core/hangul/kana2hangul.hpp"
#include "app/core/text/cleanup_rules.hpp"
#include "app/tests/core/hangul/literal_kana2hangul.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

using tavimo::fuzz::reference_valid;
using tavimo::fuzz::require;

// The reference makes one pass per rule; this keeps it quick.
constexpr std::size_t LONGEST_INPUT = 16384;

void check_hangul(std::string_view text) {
  const std::string hangul = tavimo::kana2hangul(text);
  require(hangul == tavimo::test::literal_kana2hangul(text), "kana2hangul differs from the table",
          hangul);
  require(hangul.size() <= text.size(), "kana2hangul wrote more bytes than it read");
  if (!reference_valid(text)) return;
  require(reference_valid(hangul), "kana2hangul broke valid UTF-8", hangul);
  const std::string rebuilt = tavimo::test::rebuilt_from_keys(text);
  require(rebuilt == hangul, "hangul_keys do not make up kana2hangul's result", rebuilt);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > LONGEST_INPUT) return 0;
  const std::string_view input = tavimo::fuzz::as_text(data, size);
  check_hangul(input);

  const std::string cleaned = tavimo::apply_cleanup_rules(std::string(input));
  require(cleaned.find('\n') == std::string::npos, "the clean-up left a line end");
  if (reference_valid(input))
    require(reference_valid(cleaned), "the clean-up broke valid UTF-8", cleaned);
  check_hangul(cleaned);
  return 0;
}
