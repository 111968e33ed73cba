#include "wendrel/transfer.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace wendrel {

int max_parallel_now(const TransferSettings& settings) {
  const std::string range = "an integer from 1 to " + std::to_string(MAX_PARALLEL);
  const char* value = std::getenv(std::string(MAX_PARALLEL_ENV).c_str());
  if (value == nullptr || *value == '\0') {
    if (settings.max_parallel < 1 || settings.max_parallel > MAX_PARALLEL) {
      throw std::invalid_argument("max_parallel must be " + range + ", not " +
                                  std::to_string(settings.max_parallel));
    }
    return settings.max_parallel;
  }
  // Digits only: no sign, blank or suffix that strtol would let through.
  const std::string text(value);
  int parsed = 0;
  bool ok = text.size() <= 2;
  for (const char c : text) {
    ok = ok && c >= '0' && c <= '9';
    if (ok) parsed = parsed * 10 + (c - '0');
  }
  if (!ok || parsed < 1 || parsed > MAX_PARALLEL) {
    throw std::invalid_argument(std::string(MAX_PARALLEL_ENV) + " must be " + range + ", not '" +
                                text + "'");
  }
  return parsed;
}

}  // namespace wendrel
