#include "wendrel/transfer.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>

namespace wendrel {
namespace {

// The variable's value when it is set and not empty. The library only reads
// the environment, and only while a client is being made.
std::optional<std::string> variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::string parallel_range() { return "an integer from 1 to " + std::to_string(MAX_PARALLEL); }

int parallel_from_variable(const std::string& text) {
  // Digits only: no sign, blank or suffix that strtol would let through.
  int parsed = 0;
  bool ok = text.size() <= 2;
  for (const char c : text) {
    ok = ok && c >= '0' && c <= '9';
    if (ok) parsed = parsed * 10 + (c - '0');
  }
  if (!ok || parsed < 1 || parsed > MAX_PARALLEL) {
    throw std::invalid_argument(std::string(MAX_PARALLEL_ENV) + " must be " + parallel_range() +
                                ", not '" + text + "'");
  }
  return parsed;
}

}  // namespace

TransferSettings with_environment(TransferSettings settings) {
  if (settings.max_parallel) {
    const int given = *settings.max_parallel;
    if (given < 1 || given > MAX_PARALLEL) {
      throw std::invalid_argument("max_parallel must be " + parallel_range() + ", not " +
                                  std::to_string(given));
    }
  } else if (const auto text = variable(MAX_PARALLEL_ENV)) {
    settings.max_parallel = parallel_from_variable(*text);
  } else {
    settings.max_parallel = 1;
  }
  if (!settings.ca_bundle) {
    if (const auto file = variable(CA_BUNDLE_ENV)) settings.ca_bundle = *file;
  }
  return settings;
}

}  // namespace wendrel
