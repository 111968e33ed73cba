// tavimo-kana: the kana converter in a process of its own, so that one job
// can read stretches of its text on several cores although KAKASI keeps its
// state in globals. It reads stretches from stdin until that ends and answers
// each on stdout (see kana_wire.hpp). Started by the KAKASI reader's pool
// alone, with no arguments.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string>
#include <string_view>

#include "app/core/kakasi/kana_converter.hpp"
#include "app/core/kakasi/kana_wire.hpp"

namespace {

// How many of `size` bytes came before the end of the input (or an error).
std::size_t read_exact(char* into, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(STDIN_FILENO, into + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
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
  // A worker lost in KAKASI, or held stopped, never reads the end of its
  // input: it ends with whatever started it. (One whose starter is gone
  // before this reads the end of its input at once.)
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const auto converter = tavimo::make_kakasi_converter();
  std::string header(wire::HEADER_SIZE, '\0');
  std::string text;
  for (;;) {
    const std::size_t got = read_exact(header.data(), header.size());
    // The input may end between frames only: a header cut short is a pool
    // that went wrong, not the end of the work.
    if (got == 0) return 0;
    if (got < header.size()) return 2;
    const std::size_t size = wire::payload_size(header);
    // Checked before anything is set aside for it.
    if (header[0] != wire::TEXT || size > wire::MOST_TEXT) return 2;
    text.resize(size);
    if (read_exact(text.data(), size) < size) return 2;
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
}
