#pragma once

// The process's resident memory, for benchmarks that report what a run added
// to its peak, and the CPU time it took.
#include <sys/resource.h>

#include <cstddef>
#include <ctime>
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

// The CPU seconds of every thread of this process and of its children that
// have ended (kana workers, the voice's helper).
inline double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  const auto seconds = [](const timeval& v) {
    return static_cast<double>(v.tv_sec) + static_cast<double>(v.tv_usec) * 1e-6;
  };
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9 +
         seconds(children.ru_utime) + seconds(children.ru_stime);
}

}  // namespace tavimo::bench
