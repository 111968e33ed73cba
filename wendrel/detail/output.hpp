#pragma once

// How every client hands a part's audio to the caller's output.

#include <cstddef>
#include <ostream>
#include <string_view>

namespace wendrel::detail {

// The largest piece handed to the output in one write.
inline constexpr std::size_t WRITE_SIZE = 1024;

// Throws TypeError "'fp' is not a file-like object or it does not take
// bytes: ..." when `out` has failed before anything is written to it.
void check_output(const std::ostream& out);

// Writes `audio` to `out` in pieces of at most WRITE_SIZE bytes; throws
// std::ios_base::failure when a write fails.
void write_pieces(std::ostream& out, std::string_view audio);

}  // namespace wendrel::detail
