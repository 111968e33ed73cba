#pragma once

// The library's messages that tests in several files expect, written out
// once. They are spelled here rather than taken from the library, so that a
// changed message fails the tests.

#include <cstddef>
#include <string>

namespace wendrel::testing {

// A client made for an empty text.
inline const std::string NO_TEXT_TO_SPEAK = "No text to speak";
// A client whose text leaves no part to send.
inline const std::string NO_TEXT_TO_SEND = "No text to send to TTS API";

// A text whose first broken character starts at byte `offset`.
[[nodiscard]] inline std::string not_utf8_at(std::size_t offset) {
  return "text is not valid UTF-8 at byte offset " + std::to_string(offset);
}

}  // namespace wendrel::testing
