#pragma once

// The process's resident memory, for benchmarks that report what a run added
// to its peak.
#include <cstddef>
#include <fstream>
#include <string>

namespace tavimo::bench {

// The resident set size in bytes: "VmHWM:" the peak since the last reset,
// "VmRSS:" the current one.
inline std::size_t rss(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stoul(line.substr(std::string(field).size())) * 1024;
  return 0;
}

// Starts a new peak at the current size.
inline void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace tavimo::bench
