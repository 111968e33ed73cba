/*
 * Packs and unpacks the progress and failure messages. The builders return whole frames, while the
 * decoders take a payload already out of its frame. A malformed progress report throws, but any
 * failure payload decodes to some Failure.
 */
#include "app/core/speech/voice_wire.hpp"

#include <stdexcept>

namespace tavimo::voice_wire {

std::string progress(std::size_t done, std::size_t total) {
  std::string payload;
  frames::append_u32(payload, done);
  frames::append_u32(payload, total);
  return frames::frame(PROGRESS, payload);
}

Progress decode_progress(std::string_view payload) {
  frames::PayloadReader in(payload, "a progress report is cut short");
  Progress out;
  out.done = in.u32();
  out.total = in.u32();
  // Two counts take 8 bytes, so a 12-byte payload leaves 4 unread and is refused.
  if (!in.done()) throw std::runtime_error("a progress report is too long");
  return out;
}

std::string failure(FailureKind kind, std::string_view message) {
  std::string payload(1, static_cast<char>(kind));
  payload += message;
  return frames::frame(FAILURE, payload);
}

// The message is a view into `payload`, which must outlive it.
Failure decode_failure(std::string_view payload) {
  if (payload.empty()) return {FailureKind::other, "the voice failed and did not say why"};
  const auto kind = static_cast<FailureKind>(payload.front());
  const bool known =
      kind == FailureKind::voice || kind == FailureKind::refused || kind == FailureKind::other;
  return {known ? kind : FailureKind::other, payload.substr(1)};
}

}  // namespace tavimo::voice_wire
