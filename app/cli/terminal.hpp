#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavimo::cli {

// Writes all of `bytes` to `fd`; gives up quietly when nobody reads it any
// more.
void write_all(int fd, std::string_view bytes);

// A name (a file, a folder) as tavimo-convert prints it inside one of its
// lines, so that no name can break a line or pass for another line: as it
// is when it holds only characters that print, otherwise in double quotes,
// with \n, \r, \t, \" and \\, \xHH for other control bytes and bytes that
// are not UTF-8, and \uHHHH for C1 controls, the line and paragraph
// separators and the marks that reorder a line (U+202A-202E, U+2066-2069).
// A name that begins with a double quote is quoted too.
//   shown_name("lesson 1.txt") == "lesson 1.txt"
//   shown_name("a\nok b.txt") == "\"a\\nok b.txt\""
[[nodiscard]] std::string shown_name(std::string_view name);
// Any other text on such a line (a reason, a step): the same escapes, no
// quotes.
[[nodiscard]] std::string one_line(std::string_view text);

// What tavimo-convert shows on stderr: plain lines, or on a terminal the same
// lines above a block of one progress line per running file, redrawn in
// place.
class Report {
 public:
  // A running file as the report shows it.
  struct Running {
    std::string file;
    std::string step;
  };

  // `live` when stderr is a terminal and progress is wanted.
  explicit Report(bool live) : live_(live) {}

  // A file's last line, "ok ..." or "failed ...", shown at the next show().
  void finished(const std::string& line) { pending_ += line + '\n'; }
  // Writes the finished lines and, when live, redraws the running files.
  void show(const std::vector<Running>& running);

 private:
  bool live_;
  std::string pending_;
  std::size_t drawn_ = 0;
};

}  // namespace tavimo::cli
