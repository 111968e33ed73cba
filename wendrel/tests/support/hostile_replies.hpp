#pragma once

// Answers that a speech client must give up on, and the tight limits that
// let tests see it do so at once instead of after a minute.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "wendrel/tests/support/gate.hpp"
#include "wendrel/tests/support/https_server.hpp"
#include "wendrel/transfer.hpp"

namespace wendrel::testing {

// A second for the whole of a part, 64 KiB of audio.
[[nodiscard]] inline TransferSettings tight_limits() {
  TransferSettings limits;
  limits.part_time_limit = std::chrono::seconds(1);
  limits.part_size_limit = std::size_t{64} << 10;
  return limits;
}

// The decoded size of the gzip bomb below: past tight_limits(), a few
// kilobytes on the wire.
inline constexpr std::size_t BOMB_BYTES = std::size_t{4} << 20;

struct HostileReply {
  const char* name;
  Reply reply;
};

// A server that sends one byte and then holds the rest until `gate` opens, one
// that sends a body of 1 MiB, and one that sends BOMB_BYTES gzip-compressed.
[[nodiscard]] inline std::vector<HostileReply> replies_past_tight_limits(const Gate& gate) {
  Reply trickle("ID3 and then nothing");
  trickle.pace = [gate](std::size_t offset) {
    if (offset > 0) gate.pass();
  };
  Reply bomb(std::string(BOMB_BYTES, '\0'));
  bomb.gzip = true;
  return {
      {"trickles", trickle}, {"huge body", Reply(std::string(1 << 20, 'x'))}, {"gzip bomb", bomb}};
}

}  // namespace wendrel::testing
