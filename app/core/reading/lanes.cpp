#include "app/core/reading/lanes.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace tavimo {

unsigned usable_cores() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (::sched_getaffinity(0, sizeof mask, &mask) == 0) {
    const int count = CPU_COUNT(&mask);
    if (count > 0) return static_cast<unsigned>(count);
  }
  // A mask larger than cpu_set_t holds (over 1024 cores) or none at all:
  // the machine's count is the best there is.
  return std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace tavimo
