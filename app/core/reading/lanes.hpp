#pragma once

#include <cstddef>

namespace tavimo {

// How wide one reading of a text runs: how many lanes (threads or kana
// worker processes) read its stretches side by side, and how many stretches
// may be out at once, handed to a lane and not yet taken back in order. The
// one place that decides both, so that what a reader holds stays bounded
// whatever the text, and every way of reading side by side keeps the same
// bound.
struct Lanes {
  unsigned count = 1;
  std::size_t most_out = 2;

  bool operator==(const Lanes&) const = default;
};

// The lanes of a reading that may keep `cores` cores busy: one a core, two
// stretches out for each, so that none waits while its next stretch is
// handed over.
//   lanes_for(2) == Lanes{2, 4}
[[nodiscard]] constexpr Lanes lanes_for(unsigned cores) {
  const unsigned count = cores == 0 ? 1 : cores;
  return {count, 2 * static_cast<std::size_t>(count)};
}

}  // namespace tavimo
