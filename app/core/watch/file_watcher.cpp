#include "app/core/watch/file_watcher.hpp"

#include <cstdio>
#include <string>

namespace tavimo {

void report_to_stderr(std::string_view reason) {
  // One write per line, so reasons from two threads never interleave.
  std::string line = "tavimo: ";
  line.append(reason);
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tavimo
