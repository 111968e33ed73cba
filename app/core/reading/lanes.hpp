#pragma once

#include <cstddef>

namespace tavimo {

// The most text, in bytes, that the stretches out of one reading may hold
// together. The segments of a stretch, as they are read, cost up to some 200
// times its text (a text of one-letter words and spaces: a segment for each
// byte), so this keeps what a reading holds in flight near 200 MiB whatever
// the text and however many cores there are (10 MB of "A " with MeCab: 350
// MB at the peak, 120 MB on one core); prose, whose segments cost some 16
// times its text, keeps some fifteen stretches of 64 KiB out.
inline constexpr std::size_t MOST_TEXT_OUT = std::size_t{1} << 20;

// How wide one reading of a text runs: how many lanes (threads or kana
// worker processes) read its stretches side by side, and how many stretches
// and how much of the text may be out at once, handed to a lane and not yet
// taken back in order. The one place that decides them, so that what a
// reader holds stays bounded whatever the text, and every way of reading
// side by side keeps the same bound.
struct Lanes {
  unsigned count = 1;
  std::size_t most_out = 2;
  std::size_t most_bytes_out = MOST_TEXT_OUT;

  // Whether a stretch of `bytes` may go out while `out` stretches holding
  // `bytes_out` are: always when none is, so that a stretch longer than the
  // bound is still read.
  [[nodiscard]] constexpr bool has_room(std::size_t out, std::size_t bytes_out,
                                        std::size_t bytes) const {
    return out == 0 ||
           (out < most_out && bytes <= most_bytes_out && bytes_out <= most_bytes_out - bytes);
  }

  // The lanes worth starting for stretches of `bytes` on average: no more
  // than can be busy at once within the byte bound. A lane keeps what the
  // largest stretch it read took (a thread's heap, a worker's process), so
  // one that could only wait would still cost its share.
  //   Lanes{8, 16, 1000}.for_stretches(300) == Lanes{3, 16, 1000}
  [[nodiscard]] constexpr Lanes for_stretches(std::size_t bytes) const {
    const std::size_t busy = bytes == 0 ? count : most_bytes_out / bytes;
    Lanes narrowed = *this;
    if (busy < count) narrowed.count = busy == 0 ? 1 : static_cast<unsigned>(busy);
    return narrowed;
  }

  bool operator==(const Lanes&) const = default;
};

// The lanes of a reading that may keep `cores` cores busy: one a core, two
// stretches out for each, so that none waits while its next stretch is
// handed over, and MOST_TEXT_OUT bytes.
//   lanes_for(2) == Lanes{2, 4, MOST_TEXT_OUT}
[[nodiscard]] constexpr Lanes lanes_for(unsigned cores) {
  const unsigned count = cores == 0 ? 1 : cores;
  return {count, 2 * static_cast<std::size_t>(count), MOST_TEXT_OUT};
}

// The cores this process may run on: those of its CPU affinity mask (which
// taskset, cgroups' cpusets and container runtimes narrow), not all the
// machine has; at least one.
[[nodiscard]] unsigned usable_cores();

}  // namespace tavimo
