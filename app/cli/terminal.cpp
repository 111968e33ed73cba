/*
 * Turns names and messages into text that stays on one line, and redraws the progress block on
 * stderr by remembering how many lines it last drew.
 */
#include "app/cli/terminal.hpp"

#include <unistd.h>

#include <cerrno>

#include "app/core/text/escaped_line.hpp"

namespace tavimo::cli {

std::string shown_name(std::string_view name) {
  bool changed = false;
  std::string out = escaped_line(name, true, &changed);
  if (!changed && !name.starts_with('"')) return std::string(name);
  return '"' + out + '"';
}

std::string one_line(std::string_view text) { return escaped_line(text); }

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // nobody reads it any more; nothing is left to tell
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void Report::show(const std::vector<Running>& running) {
  std::string out;
  // With drawn_ at 2, the cursor goes up two lines to the start of the old block and clears all
  // below it, so finished lines land there and the new block follows them.
  if (live_ && drawn_ > 0) out += "\r\x1b[" + std::to_string(drawn_) + "F\x1b[J";
  out += pending_;
  pending_.clear();
  drawn_ = 0;
  if (live_) {
    for (const Running& file : running) {
      out += file.file + ": " + file.step + '\n';
      ++drawn_;
    }
  }
  write_all(STDERR_FILENO, out);
}

}  // namespace tavimo::cli
