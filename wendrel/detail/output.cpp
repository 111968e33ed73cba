/*
 * Refuses a stream that has already failed, and feeds audio to one in bounded pieces, testing it
 * after each so that a failure ends the loop at once.
 */
#include "wendrel/detail/output.hpp"

#include <algorithm>
#include <ios>

#include "wendrel/errors.hpp"

namespace wendrel::detail {

void check_output(const std::ostream& out) {
  if (!out) {
    throw TypeError(
        "'fp' is not a file-like object or it does not take bytes: the stream is in a failed "
        "state");
  }
}

void write_pieces(std::ostream& out, std::string_view audio) {
  while (!audio.empty()) {
    // 2500 bytes go out as 1024, 1024 and 452.
    const std::size_t n = std::min(audio.size(), WRITE_SIZE);
    out.write(audio.data(), static_cast<std::streamsize>(n));
    if (!out) throw std::ios_base::failure("writing the audio to the output failed");
    audio.remove_prefix(n);
  }
}

}  // namespace wendrel::detail
