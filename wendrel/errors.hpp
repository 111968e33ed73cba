#pragma once

#include <cstddef>
#include <optional>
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

// A speech service's answer to a failing request.
struct ResponseInfo {
  int status = 0;
  std::string reason;  // the standard phrase when the server sent none
  std::string url;     // the address as requested
};

// A speech request that failed: the service answered with an error, or not
// at all. Every client's failed request derives from it (WendrelError,
// GoogleTtsError), so a host that lets the user pick a voice catches one
// type. It keeps its own copy of the response, so the facts outlive the call.
//
//   try {
//     tts.save("sound.mp3");
//   } catch (const wendrel::SpeechError& e) {
//     if (e.response()) std::cerr << "HTTP " << e.response()->status << '\n';
//   }
class SpeechError : public std::runtime_error {
 public:
  explicit SpeechError(const std::string& message,
                       std::optional<ResponseInfo> response = std::nullopt)
      : std::runtime_error(message), response_(std::move(response)) {}

  // The response, absent when none came: no connection, no answer in time,
  // or a voice that asks no service.
  [[nodiscard]] const std::optional<ResponseInfo>& response() const noexcept { return response_; }

 private:
  std::optional<ResponseInfo> response_;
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
