#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/core/process/frames.hpp"

// What the program says with tavimo-voice, the voice on this machine in a
// process of its own, over the helper's stdin and stdout, in frames
// (app/core/process/frames.hpp):
//   to the helper:   'T' and the whole text, once
//   from the helper: 'A' and MP3 bytes, in order; 'P' and two counts, the
//                    parts written and the parts (each 4 bytes); then 'D'
//                    once the audio is whole, or 'E' and a failure: a byte
//                    for its kind and its message, after which the audio
//                    sent is of no use
namespace tavimo::voice_wire {

inline constexpr char TEXT = 'T';
inline constexpr char AUDIO = 'A';
inline constexpr char PROGRESS = 'P';
inline constexpr char DONE = 'D';
inline constexpr char FAILURE = 'E';

// The most the helper takes as its text, and the most any of its frames
// holds: a length beyond either can only be garbage.
inline constexpr std::size_t MOST_TEXT = std::size_t{256} << 20;
inline constexpr std::size_t MOST_FRAME = std::size_t{4} << 20;

// What kind of failure the helper's voice threw.
enum class FailureKind : char {
  voice = 'V',    // wendrel::LocalTtsError: the voice data, espeak-ng, LAME
  refused = 'I',  // std::invalid_argument: a text the voice refuses
  other = 'R',    // any other failure
};

[[nodiscard]] std::string progress(std::size_t done, std::size_t total);
struct Progress {
  std::size_t done = 0;
  std::size_t total = 0;
};
// Throws std::runtime_error when the payload holds no progress.
[[nodiscard]] Progress decode_progress(std::string_view payload);

[[nodiscard]] std::string failure(FailureKind kind, std::string_view message);
struct Failure {
  FailureKind kind = FailureKind::other;
  std::string_view message;
};
// A kind this program does not know reads as `other`.
[[nodiscard]] Failure decode_failure(std::string_view payload);

}  // namespace tavimo::voice_wire
