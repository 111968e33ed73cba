/*
 * Turns lists of literal strings into compiled expressions and uses them to rewrite or split text.
 * Arguments are escaped, put through a template, then either joined into one expression by
 * RegexBuilder or kept as separate passes by PreProcessorRegex, which PreProcessorSub chains, one
 * per pair. Tokenizer joins the patterns of its cases and splits on the result. Expressions are
 * compiled in the constructors; the run methods are const and work from what was stored there.
 */
#include "wendrel/tokenizer/core.hpp"

#include <array>
#include <exception>
#include <optional>
#include <stdexcept>

#include "wendrel/detail/utf8.hpp"
#include "wendrel/errors.hpp"
#include "wendrel/tokenizer/tokenizer_cases.hpp"
#include "wendrel/utils.hpp"

namespace wendrel::tokenizer {

namespace {

std::string build_pattern(const std::vector<std::string>& pattern_args,
                          const PatternFunc& pattern_func) {
  // Rejected before the loop, so an empty function fails even when there are no arguments; with a
  // usable function, no arguments give an empty pattern.
  if (!pattern_func) {
    throw TypeError("RegexBuilder() expects a pattern function; got an empty one");
  }
  std::string pattern;
  for (std::size_t i = 0; i < pattern_args.size(); ++i) {
    if (i > 0) {
      pattern += '|';
    }
    // Escaping comes before the template, so the argument matches literally while the template's
    // own syntax stays active: "." put into "(?<={})" gives "(?<=\.)".
    pattern += pattern_func(Regex::escape(pattern_args[i]));
  }
  return pattern;
}

Regex join_cases(const std::vector<RegexFunc>& regex_funcs, RegexFlags flags) {
  static constexpr std::string_view EXPECTS =
      "Tokenizer() expects a list of functions returning regular expression objects (i.e. "
      "wendrel::Regex). ";
  std::string pattern;
  for (std::size_t i = 0; i < regex_funcs.size(); ++i) {
    const RegexFunc& regex_func = regex_funcs[i];
    if (!regex_func) {
      throw TypeError(std::string(EXPECTS) + "regex_funcs[" + std::to_string(i) +
                      "] is empty and cannot be called");
    }
    if (i > 0) {
      // No group is needed around a case: "|" binds loosest, so each pattern stays a whole
      // alternative.
      pattern += '|';
    }
    try {
      // Only the pattern text counts: the case's own options give way to
      // the tokenizer's.
      pattern += regex_func().pattern();
    } catch (const TypeError& error) {
      throw TypeError(std::string(EXPECTS) + error.what());
    }
  }
  return Regex(pattern, flags);
}

// The library's own cases print under their names; anything else is an
// anonymous function.
std::string describe_case(const RegexFunc& regex_func) {
  using Case = Regex (*)();
  static constexpr std::array<std::pair<Case, std::string_view>, 5> NAMED = {{
      {&tokenizer_cases::tone_marks, "tone_marks"},
      {&tokenizer_cases::period_comma, "period_comma"},
      {&tokenizer_cases::colon, "colon"},
      {&tokenizer_cases::other_punctuation, "other_punctuation"},
      {&tokenizer_cases::legacy_all_punctuation, "legacy_all_punctuation"},
  }};
  // target() gives a pointer only if the stored callable is exactly a plain function pointer, so a
  // lambda that wraps a named case prints as "<function>".
  if (const Case* target = regex_func.target<Case>()) {
    for (const auto& [named, name] : NAMED) {
      if (*target == named) {
        return "<function " + std::string(name) + ">";
      }
    }
  }
  return regex_func ? "<function>" : "<empty>";
}

}  // namespace

PatternFunc pattern_template(std::string format) {
  return [format = std::move(format)](std::string_view argument) {
    std::string pattern;
    pattern.reserve(format.size() + argument.size());
    std::size_t from = 0;
    for (std::size_t at = format.find("{}"); at != std::string::npos;
         at = format.find("{}", from)) {
      pattern.append(format, from, at - from);
      pattern.append(argument);
      // The search resumes in the format, past the two placeholder characters, so a "{}" inside
      // the argument is not expanded. In "(?<={})." the placeholder is found at 4 and copying goes
      // on from 6.
      from = at + 2;
    }
    pattern.append(format, from);
    return pattern;
  };
}

std::vector<std::string> characters(std::string_view text) {
  check_utf8(text);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    // A byte offset, not a character count: "?！" takes 1 + 3 bytes and is cut at 0, 1 and 4.
    const std::size_t next = detail::utf8::next(text, i);
    out.emplace_back(text.substr(i, next - i));
    i = next;
  }
  return out;
}

// regex_ is declared last, so the members it is built from are ready by then. Its initializer has
// to read those members, since the parameters have already been moved from.
RegexBuilder::RegexBuilder(std::vector<std::string> pattern_args, PatternFunc pattern_func,
                           RegexFlags flags)
    : pattern_args_(std::move(pattern_args)),
      pattern_func_(std::move(pattern_func)),
      flags_(flags),
      regex_(build_pattern(pattern_args_, pattern_func_), flags_) {}

std::string RegexBuilder::describe() const { return regex_.describe(); }

PreProcessorRegex::PreProcessorRegex(std::vector<std::string> search_args, PatternFunc search_func,
                                     std::string repl, RegexFlags flags)
    : repl_(std::move(repl)) {
  check_utf8(repl_);
  regexes_.reserve(search_args.size());
  for (std::string& arg : search_args) {
    regexes_.push_back(RegexBuilder({std::move(arg)}, search_func, flags).regex());
  }
}

std::string PreProcessorRegex::run(std::string_view text) const {
  check_utf8(text);
  std::optional<std::string> changed = run_valid(text);
  return changed ? std::move(*changed) : std::string(text);
}

std::optional<std::string> PreProcessorRegex::run_valid(std::string_view text) const {
  // Most passes change nothing; copy only when one does.
  std::optional<std::string> current;
  for (const Regex& regex : regexes_) {
    // The conditional yields a string_view, so choosing the input copies no text. That view may
    // point into current, which is therefore replaced only after sub_valid has returned.
    if (std::optional<std::string> changed = regex.sub_valid(repl_, current ? *current : text)) {
      current = std::move(changed);
    }
  }
  return current;
}

std::string PreProcessorRegex::describe() const {
  std::string out;
  for (const Regex& regex : regexes_) {
    if (!out.empty()) {
      out += ", ";
    }
    // Appended piece by piece: g++ 12 at -O3 flags a chain of operator+
    // here with a false -Wrestrict.
    out += '(';
    out += regex.describe();
    out += ", repl='";
    out += repl_;
    out += "')";
  }
  return out;
}

PreProcessorSub::PreProcessorSub(const std::vector<std::pair<std::string, std::string>>& sub_pairs,
                                 bool ignore_case) {
  const RegexFlags flags = ignore_case ? RegexFlags::ignore_case : RegexFlags::none;
  pre_processors_.reserve(sub_pairs.size());
  // Each pair works on the result of the one before, so their order matters: {"a", "b"} then {"b",
  // "c"} turns "a" into "c".
  for (const auto& [search, replacement] : sub_pairs) {
    pre_processors_.emplace_back(std::vector<std::string>{search}, pattern_template("{}"),
                                 replacement, flags);
  }
}

std::string PreProcessorSub::run(std::string_view text) const {
  if (pre_processors_.empty()) {
    return std::string(text);
  }
  // A whole document passes here: check it once, and copy it only when a
  // pair changes it, each copy of a large text being a fresh allocation.
  check_utf8(text);
  std::optional<std::string> current;
  for (const PreProcessorRegex& pre_processor : pre_processors_) {
    if (std::optional<std::string> changed = pre_processor.run_valid(current ? *current : text)) {
      current = std::move(changed);
    }
  }
  return current ? std::move(*current) : std::string(text);
}

std::string PreProcessorSub::describe() const {
  std::string out;
  for (const PreProcessorRegex& pre_processor : pre_processors_) {
    if (!out.empty()) {
      out += ", ";
    }
    out += pre_processor.describe();
  }
  return out;
}

// Each case is called once, here, and not again by run(). regex_funcs_ and flags_ must stay
// declared before total_regex_, whose initializer reads both.
Tokenizer::Tokenizer(std::vector<RegexFunc> regex_funcs, RegexFlags flags)
    : regex_funcs_(std::move(regex_funcs)),
      flags_(flags),
      total_regex_(join_cases(regex_funcs_, flags_)) {}

std::vector<std::string> Tokenizer::run(std::string_view text) const {
  return total_regex_.split(text);
}

std::string Tokenizer::describe() const {
  std::string out = total_regex_.describe() + " from: [";
  for (std::size_t i = 0; i < regex_funcs_.size(); ++i) {
    if (i > 0) {
      out += ", ";
    }
    out += describe_case(regex_funcs_[i]);
  }
  return out + "]";
}

}  // namespace wendrel::tokenizer
