/*
 * Turns names and free text into strings that stay on one terminal line, and writes output to a
 * descriptor. shown_name and one_line both run their input through escaped and differ in whether
 * quotes and backslashes are escaped and the result is quoted. Report gathers finished lines in
 * pending_ until show writes them out, above a block of progress lines when live. drawn_ carries
 * the height of that block from one show to the next.
 */
#include "app/cli/terminal.hpp"

#include <unistd.h>

#include <cerrno>

#include "app/core/text/utf8.hpp"

namespace tavimo::cli {
namespace {

// Whether a character breaks a line, or hides or reorders what follows it.
bool unsafe(char32_t code) {
  return code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F) || code == 0x2028 ||
         code == 0x2029 || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// `prefix` and `value` in `digits` upper-case hexadecimal digits.
std::string hex(std::string_view prefix, unsigned value, int digits) {
  std::string out(prefix);
  // Starts at the highest digit: with 4 digits the shifts are 12, 8, 4 and 0, so 0x2028 gives
  // 2028. Higher bits would be dropped, but a byte fits 2 digits and the largest unsafe code,
  // 0x2069, fits 4.
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    out += "0123456789ABCDEF"[(value >> shift) & 0xF];
  return out;
}

// `text` with what is unsafe escaped; `quoting` escapes the quote and the
// backslash too. `changed` tells whether anything was.
std::string escaped(std::string_view text, bool quoting, bool& changed) {
  std::string out;
  out.reserve(text.size());
  changed = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_length(static_cast<unsigned char>(text[at]));
    // The length is compared with the bytes left first, so a character cut off at the end counts
    // as invalid. One byte is escaped and the scan resumes at the next, which may begin a valid
    // character.
    if (length > text.size() - at || !is_valid_utf8(text.substr(at, length))) {
      out += hex("\\x", static_cast<unsigned char>(text[at]), 2);
      changed = true;
      ++at;
      continue;
    }
    const std::size_t start = at;
    const char32_t code = next_code_point(text, at);
    // Leaves `changed` alone: a backslash by itself is no reason to quote a name, and shown_name
    // then returns the name unescaped.
    if (quoting && (code == U'"' || code == U'\\')) {
      out += '\\';
    } else if (unsafe(code)) {
      changed = true;
      if (code == U'\n') {
        out += "\\n";
      } else if (code == U'\r') {
        out += "\\r";
      } else if (code == U'\t') {
        out += "\\t";
      } else if (code < 0x80) {
        out += hex("\\x", static_cast<unsigned>(code), 2);
      } else {
        out += hex("\\u", static_cast<unsigned>(code), 4);
      }
      continue;
    }
    out += text.substr(start, at - start);
  }
  return out;
}

}  // namespace

std::string shown_name(std::string_view name) {
  bool changed = false;
  std::string out = escaped(name, true, changed);
  // A leading quote forces quoting, or the plain name could pass for a quoted one: "a" with its
  // quotes becomes "\"a\"".
  if (!changed && !name.starts_with('"')) return std::string(name);
  return '"' + out + '"';
}

std::string one_line(std::string_view text) {
  bool changed = false;
  return escaped(text, false, changed);
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A write may take fewer bytes than offered, so the loop drops what was written and offers the
    // rest.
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
  // Moves the cursor up drawn_ lines to column one and clears from there to the end of the screen.
  // With nothing drawn it is left out, since terminals take a count of 0 as 1.
  if (live_ && drawn_ > 0) out += "\r\x1b[" + std::to_string(drawn_) + "F\x1b[J";
  // Finished lines go out after the erase and before the new block, so the next redraw does not
  // reach them.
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
