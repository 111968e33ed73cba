// The Regex wrapper on arbitrary patterns, subjects and replacement templates.
// The input is one byte of options, then pattern NUL subject NUL template.
//
// Checked: a pattern that does not compile is a RegexError (or an
// invalid_argument for text that is not UTF-8), never anything worse;
// match, split and sub finish and keep to what they document; and the
// wrapper's start scan gives what the engine's own search gives. Wrapping a
// pattern in "(?:...)" keeps its meaning but hides its start characters from
// the scan, so the two are compared.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "wendrel/errors.hpp"
#include "wendrel/regex.hpp"

namespace {

using tavimo::fuzz::fail;
using tavimo::fuzz::reference_valid;
using tavimo::fuzz::require;

// Backtracking is bounded per search by the engine's match limit, not in
// total, so long texts under hard patterns are slow without being wrong.
constexpr std::size_t MAX_PATTERN = 64;
constexpr std::size_t MAX_SUBJECT = 256;
constexpr std::size_t MAX_TEMPLATE = 32;

// What the three calls gave, or why one could not run.
struct Outcome {
  std::optional<bool> match;
  std::optional<std::vector<std::string>> split;
  std::optional<std::string> sub;
  bool engine_gave_up = false;  // a match or depth limit: nothing to compare
};

bool is_engine_limit(const std::runtime_error& e) {
  return std::string_view(e.what()).starts_with("regular expression matching failed:");
}

Outcome run(const wendrel::Regex& re, std::string_view subject, std::string_view repl) {
  const bool subject_ok = reference_valid(subject);
  Outcome out;
  try {
    out.match = re.match(subject);
    out.split = re.split(subject);
    require(subject_ok, "Regex took a subject that is not valid UTF-8");
    for (const std::string& token : *out.split)
      require(reference_valid(token), "split cut a character in two");
  } catch (const std::invalid_argument& e) {
    require(!subject_ok, "Regex refused a valid subject", e.what());
    return out;
  } catch (const std::runtime_error& e) {
    if (!is_engine_limit(e)) fail("match or split failed", e.what());
    out.engine_gave_up = true;
    return out;
  }
  try {
    out.sub = re.sub(repl, subject);
    require(reference_valid(repl), "sub took a template that is not valid UTF-8");
    // A template without "$" is inserted as written, and groups hold whole
    // characters, so the result is valid too.
    require(reference_valid(*out.sub), "sub made text that is not valid UTF-8");
  } catch (const wendrel::RegexError& e) {
    fail("sub threw a pattern error", e.what());
  } catch (const std::invalid_argument& e) {
    // A template that is not UTF-8 or that the engine cannot expand.
    require(!reference_valid(repl) || repl.find('$') != std::string_view::npos,
            "sub refused a plain template", e.what());
  } catch (const std::runtime_error& e) {
    if (!is_engine_limit(e)) fail("sub failed", e.what());
    out.engine_gave_up = true;
  }
  return out;
}

std::optional<wendrel::Regex> compile(std::string_view pattern, wendrel::RegexFlags flags) {
  try {
    return wendrel::Regex(pattern, flags);
  } catch (const wendrel::RegexError&) {
    return std::nullopt;
  } catch (const std::invalid_argument& e) {
    require(!reference_valid(pattern), "a valid pattern was refused without a RegexError",
            e.what());
    return std::nullopt;
  }
}

void check_escape(std::string_view subject, wendrel::RegexFlags flags) {
  if (!reference_valid(subject)) return;
  const wendrel::Regex literal(wendrel::Regex::escape(subject), flags);
  require(literal.match(subject), "an escaped text does not match itself", literal.pattern());
  if (!subject.empty()) {
    require(literal.sub("", subject).empty(), "an escaped text does not match all of itself",
            literal.pattern());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const wendrel::RegexFlags flags =
      (data[0] & 1) != 0 ? wendrel::RegexFlags::ignore_case : wendrel::RegexFlags::none;
  const std::vector<std::string_view> parts =
      tavimo::fuzz::fields(tavimo::fuzz::as_text(data + 1, size - 1), 3);
  const std::string_view pattern = parts[0];
  const std::string_view subject = parts[1];
  const std::string_view repl = parts[2];
  if (pattern.size() > MAX_PATTERN || subject.size() > MAX_SUBJECT || repl.size() > MAX_TEMPLATE)
    return 0;

  check_escape(subject, flags);
  const std::optional<wendrel::Regex> re = compile(pattern, flags);
  if (!re) return 0;
  require(re->pattern() == pattern && re->flags() == flags, "Regex keeps another pattern");
  static_cast<void>(re->describe());
  const Outcome scanned = run(*re, subject, repl);

  // The same expression with no start characters to scan for. A pattern
  // whose text ends inside a comment or a quote, or that starts with an
  // option the engine only takes first, no longer compiles: nothing to
  // compare then.
  const std::optional<wendrel::Regex> plain_re = compile("(?:" + std::string(pattern) + ")", flags);
  if (!plain_re) return 0;
  const Outcome plain = run(*plain_re, subject, repl);
  if (scanned.engine_gave_up || plain.engine_gave_up) return 0;
  require(scanned.match == plain.match, "match differs from the plain search", pattern);
  require(scanned.split == plain.split, "split differs from the plain search", pattern);
  require(scanned.sub == plain.sub, "sub differs from the plain search", pattern);
  return 0;
}
