/*
 * Walks the text one character at a time and copies it, writing bytes that do not decode and
 * characters that would disturb a line as visible escapes.
 */
#include "app/core/text/escaped_line.hpp"

#include "app/core/text/utf8.hpp"

namespace tavimo {
namespace {

// Whether a character breaks a line, or hides or reorders what follows it.
bool unsafe(char32_t code) {
  return code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F) || code == 0x2028 ||
         code == 0x2029 || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// `prefix` and `value` in `digits` upper-case hexadecimal digits.
std::string hex(std::string_view prefix, unsigned value, int digits) {
  std::string out(prefix);
  // Takes four bits at a time from the highest digit down: 0x1B in two digits gives 1 at shift 4,
  // then B at shift 0.
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
    out += "0123456789ABCDEF"[(value >> shift) & 0xF];
  return out;
}

void append_escape(std::string& out, char32_t code) {
  if (code == U'\n') {
    out += "\\n";
  } else if (code == U'\r') {
    out += "\\r";
  } else if (code == U'\t') {
    out += "\\t";
  } else if (code < 0x80) {
    out += hex("\\x", static_cast<unsigned>(code), 2);
  } else {
    // Four digits are enough, since the highest code that unsafe() picks is U+2069.
    out += hex("\\u", static_cast<unsigned>(code), 4);
  }
}

}  // namespace

std::string escaped_line(std::string_view text, bool quoting, bool* changed) {
  std::string out;
  out.reserve(text.size());
  bool escaped = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_length(static_cast<unsigned char>(text[at]));
    // The length is compared first, so a character cut off by the end of the text counts as
    // invalid. Only one byte is then escaped, and decoding resumes at the next.
    if (length > text.size() - at || !is_valid_utf8(text.substr(at, length))) {
      out += hex("\\x", static_cast<unsigned char>(text[at]), 2);
      escaped = true;
      ++at;
      continue;
    }
    const std::size_t start = at;
    const char32_t code = next_code_point(text, at);
    if (quoting && (code == U'"' || code == U'\\')) {
      // Only the backslash is added here; the character itself follows in the common copy below,
      // and `escaped` stays as it was.
      out += '\\';
    } else if (unsafe(code)) {
      escaped = true;
      append_escape(out, code);
      continue;
    }
    out += text.substr(start, at - start);
  }
  if (changed != nullptr) *changed = escaped;
  return out;
}

}  // namespace tavimo
