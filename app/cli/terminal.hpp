#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavimo::cli {

// Writes all of `bytes` to `fd`; gives up quietly when nobody reads it any
// more.
void write_all(int fd, std::string_view bytes);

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
