#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>

namespace wendrel {

// A broken precondition of the caller; ordinary and catchable, never a stop.
struct AssertionError : std::logic_error {
  using std::logic_error::logic_error;
};

// An argument of the wrong kind.
struct TypeError : std::logic_error {
  using std::logic_error::logic_error;
};

// A speech request ended because its caller asked it to stop. Not a failed
// request: nothing is known about the service.
struct Cancelled : std::runtime_error {
  Cancelled() : std::runtime_error("the speech request was cancelled") {}
};

// A pattern that the regular-expression engine refuses to compile. It keeps
// the engine's own message and the character position in the pattern where
// the engine gave up, e.g. "missing closing parenthesis at position 3".
class RegexError : public std::invalid_argument {
 public:
  RegexError(std::string message, std::size_t offset)
      : std::invalid_argument(message + " at position " + std::to_string(offset)),
        message_(std::move(message)),
        offset_(offset) {}

  [[nodiscard]] const std::string& message() const noexcept { return message_; }
  [[nodiscard]] std::size_t offset() const noexcept { return offset_; }

 private:
  std::string message_;
  std::size_t offset_;
};

}  // namespace wendrel
