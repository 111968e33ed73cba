// tavimo-kana: the kana converter in a process of its own, so that one job
// can read stretches of its text on several cores although KAKASI keeps its
// state in globals. It reads stretches from stdin until that ends and answers
// each on stdout (see kana_wire.hpp). Started by the KAKASI reader's pool
// alone, with no arguments.
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string>
#include <string_view>

#include "app/core/kakasi/kana_converter.hpp"
#include "app/core/kakasi/kana_wire.hpp"

namespace {

// Whether all of `size` bytes came; false at the end of the input.
bool read_exact(char* into, std::size_t size) {
  while (size > 0) {
    const ssize_t got = ::read(STDIN_FILENO, into, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

int main() {
  namespace wire = tavimo::kana_wire;
  const auto converter = tavimo::make_kakasi_converter();
  std::string header(wire::HEADER_SIZE, '\0');
  std::string text;
  while (read_exact(header.data(), header.size())) {
    const std::size_t size = wire::payload_size(header);
    if (header[0] != wire::TEXT) return 2;
    text.resize(size);
    if (!read_exact(text.data(), size)) return 2;
    std::string reply;
    try {
      reply = wire::encode_segments(converter->segments(text));
    } catch (const std::exception& error) {
      const std::string_view message = error.what();
      reply = wire::header(wire::FAILURE, message.size());
      reply += message;
    }
    if (!write_all(reply)) return 1;
  }
  return 0;
}
