#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wendrel/regex.hpp"

namespace wendrel::tokenizer {

// A pattern template: takes one escaped argument, gives a pattern text.
using PatternFunc = std::function<std::string(std::string_view)>;

// A tokenizer case: takes nothing, gives the compiled expression of the
// places where a text may be cut.
using RegexFunc = std::function<Regex()>;

// The template that puts its argument wherever "{}" stands in `format`.
//   pattern_template("(?<={}).")("\\?") == "(?<=\\?)."
[[nodiscard]] PatternFunc pattern_template(std::string format);

// Each character of `text` as an argument of its own, in order.
//   characters("?！") == {"?", "！"}
[[nodiscard]] std::vector<std::string> characters(std::string_view text);

// Escapes each argument, passes it through the template and joins the
// results with "|" in argument order into one compiled expression.
//   RegexBuilder(characters("?!"), pattern_template("(?<={}).")).regex()
//     .pattern() == "(?<=\\?).|(?<=\\!)."
// A pattern that does not compile throws RegexError.
class RegexBuilder {
 public:
  RegexBuilder(std::vector<std::string> pattern_args, PatternFunc pattern_func,
               RegexFlags flags = RegexFlags::none);

  [[nodiscard]] const std::vector<std::string>& pattern_args() const noexcept {
    return pattern_args_;
  }
  [[nodiscard]] const PatternFunc& pattern_func() const noexcept { return pattern_func_; }
  [[nodiscard]] RegexFlags flags() const noexcept { return flags_; }
  [[nodiscard]] const Regex& regex() const noexcept { return regex_; }

  // The printable form of regex().
  [[nodiscard]] std::string describe() const;

 private:
  std::vector<std::string> pattern_args_;
  PatternFunc pattern_func_;
  RegexFlags flags_;
  Regex regex_;
};

// One compiled expression per search argument, never joined; run() replaces
// all matches of the first, then of the second in the result, and so on.
//   PreProcessorRegex({"\n"}, pattern_template("{}"), " ").run("a\nb") == "a b"
class PreProcessorRegex {
 public:
  PreProcessorRegex(std::vector<std::string> search_args, PatternFunc search_func, std::string repl,
                    RegexFlags flags = RegexFlags::none);

  [[nodiscard]] std::string run(std::string_view text) const;

  [[nodiscard]] const std::string& repl() const noexcept { return repl_; }
  [[nodiscard]] const std::vector<Regex>& regexes() const noexcept { return regexes_; }

  // "(Regex('…'), repl='…'), (…)".
  [[nodiscard]] std::string describe() const;

 private:
  friend class PreProcessorSub;
  // As run(), for text already known to be valid UTF-8; nothing when no pass
  // changes it.
  [[nodiscard]] std::optional<std::string> run_valid(std::string_view text) const;

  std::string repl_;
  std::vector<Regex> regexes_;
};

// Literal find-and-replace pairs, applied in order, by default ignoring the
// case of ASCII letters and with no regard to word boundaries.
//   PreProcessorSub({{"M.", "Monsieur"}}).run("m. Dupont") == "Monsieur Dupont"
class PreProcessorSub {
 public:
  explicit PreProcessorSub(const std::vector<std::pair<std::string, std::string>>& sub_pairs,
                           bool ignore_case = true);

  [[nodiscard]] std::string run(std::string_view text) const;

  [[nodiscard]] const std::vector<PreProcessorRegex>& pre_processors() const noexcept {
    return pre_processors_;
  }

  [[nodiscard]] std::string describe() const;

 private:
  std::vector<PreProcessorRegex> pre_processors_;
};

// Joins the expressions of its tokenizer cases, in list order, into one and
// splits texts with it. Every match is removed; the texts around matches are
// the tokens, empty ones included.
//   Tokenizer({tokenizer_cases::period_comma}).run("a, b. c") == {"a", "b", "c"}
//   Tokenizer({tokenizer_cases::period_comma}).run("")        == {""}
// run() may be called from any number of threads at once.
//
// Throws TypeError ("Tokenizer() expects a list of functions returning
// regular expression objects (i.e. wendrel::Regex). …") when a case is empty
// or throws TypeError itself, and RegexError when the joined pattern does
// not compile.
class Tokenizer {
 public:
  explicit Tokenizer(std::vector<RegexFunc> regex_funcs,
                     RegexFlags flags = RegexFlags::ignore_case);

  [[nodiscard]] std::vector<std::string> run(std::string_view text) const;

  [[nodiscard]] const std::vector<RegexFunc>& regex_funcs() const noexcept { return regex_funcs_; }
  [[nodiscard]] RegexFlags flags() const noexcept { return flags_; }
  [[nodiscard]] const Regex& total_regex() const noexcept { return total_regex_; }

  // The joined expression, " from: " and the list of cases, e.g.
  // "Regex('…', ignore_case) from: [<function tone_marks>, …]".
  [[nodiscard]] std::string describe() const;

 private:
  std::vector<RegexFunc> regex_funcs_;
  RegexFlags flags_;
  Regex total_regex_;
};

}  // namespace wendrel::tokenizer
