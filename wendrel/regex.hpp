#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wendrel {

namespace tokenizer {
class PreProcessorRegex;
}  // namespace tokenizer

// Matching options of a compiled expression. Ignore case lets ASCII letters
// match in either case (other letters follow Unicode simple case folding).
enum class RegexFlags { none, ignore_case };

// A compiled regular expression over Unicode code points: an immutable,
// cheaply copied handle that any number of threads may use at once.
//
// The syntax is Perl's: "." is any character but a line feed, "\d" is any
// Unicode decimal digit (so "１" and "٣" are digits), look-behind must have
// a fixed width, and alternatives are tried in order, the first that matches
// winning. Every text argument must be valid UTF-8; anything else throws
// std::invalid_argument naming the byte offset of the first bad byte.
//
//   Regex comma(", ");
//   comma.split("a, b, c");        // {"a", "b", "c"}
//   comma.sub(";", "a, b");        // "a;b"
//   Regex("[0-9]+").match("12ab"); // true: a match at the very start
class Regex {
 public:
  // Throws RegexError with the engine's message and the character position
  // when the pattern does not compile.
  explicit Regex(std::string_view pattern, RegexFlags flags = RegexFlags::none);

  // Copying shares the compiled form; there is deliberately no move, so a
  // Regex is never left empty.
  Regex(const Regex&) = default;
  Regex& operator=(const Regex&) = default;
  ~Regex();

  // A pattern that matches exactly `text`: ASCII punctuation gets a
  // backslash, control characters become \x{..}, everything else stays.
  //   Regex::escape("a.b?") == "a\\.b\\?"
  [[nodiscard]] static std::string escape(std::string_view text);

  [[nodiscard]] const std::string& pattern() const noexcept;
  [[nodiscard]] RegexFlags flags() const noexcept;

  // The printable form for debug output: Regex('a\.b', ignore_case).
  [[nodiscard]] std::string describe() const;

  // Replaces every non-overlapping match, left to right, by `repl`. An empty
  // match inserts `repl` once at its position, also directly after a
  // non-empty match. `repl` is a replacement template: "$1", "${name}" and
  // "$$" are expanded; any other text is inserted as written.
  //   Regex("(?<=\\?)").sub(" ", "a?b?") == "a? b? "
  [[nodiscard]] std::string sub(std::string_view repl, std::string_view text) const;

  // The texts before the first match, between matches and after the last,
  // empty ones included; the texts of capturing groups (empty when a group
  // took no part) stand between them, in group order.
  //   Regex(",").split(",a,,b") == {"", "a", "", "b"}
  //   Regex(",").split("")      == {""}
  [[nodiscard]] std::vector<std::string> split(std::string_view text) const;

  // Whether the expression matches at the very start of `text` (the match
  // need not reach the end; put "$" into the pattern for that).
  [[nodiscard]] bool match(std::string_view text) const;

 private:
  friend class tokenizer::PreProcessorRegex;
  // As sub(), for texts already known to be valid UTF-8; nothing when there
  // is no match, so that a caller running many passes copies only on change.
  [[nodiscard]] std::optional<std::string> sub_valid(std::string_view repl,
                                                     std::string_view text) const;

  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

}  // namespace wendrel
