#pragma once

// Answers that a speech client must give up on, each with settings that are
// tight in the one bound it breaks and roomy in every other, so that tests
// see the client give up at once instead of after a minute, and for the one
// reason they expect however slowly the machine runs.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "wendrel/tests/support/gate.hpp"
#include "wendrel/tests/support/https_server.hpp"
#include "wendrel/transfer.hpp"

namespace wendrel::testing {

// The decoded size of the gzip bomb below: a few kilobytes on the wire.
inline constexpr std::size_t BOMB_BYTES = std::size_t{4} << 20;

struct HostileReply {
  const char* name;
  Reply reply;
  TransferSettings limits;
  // Whether the bound it breaks is the time limit. That one counts from the
  // request, so whether the response head arrived before it ran out depends
  // on the machine's speed; the size limit is broken only after the head.
  bool past_time;
};

// A server that sends one byte and then holds the rest until `gate` opens,
// past a time limit of a second; one that sends a body of 1 MiB and one that
// sends BOMB_BYTES gzip-compressed, past a size limit of 64 KiB (with the
// default time limit, which only a server that stands still meets).
[[nodiscard]] inline std::vector<HostileReply> replies_past_their_limits(const Gate& gate) {
  Reply trickle("ID3 and then nothing");
  trickle.pace = [gate](std::size_t offset) {
    if (offset > 0) gate.pass();
  };
  TransferSettings one_second;
  one_second.part_time_limit = std::chrono::seconds(1);
  Reply bomb(std::string(BOMB_BYTES, '\0'));
  bomb.gzip = true;
  TransferSettings small;
  small.part_size_limit = std::size_t{64} << 10;
  return {{"trickles", trickle, one_second, true},
          {"huge body", Reply(std::string(1 << 20, 'x')), small, false},
          {"gzip bomb", bomb, small, false}};
}

}  // namespace wendrel::testing
