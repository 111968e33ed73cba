/*
 * Checks each fixed reading and gives pointers to them sorted by start.
 */
#include "app/core/text/fixed_reading.hpp"

#include <algorithm>
#include <stdexcept>

#include "app/core/text/utf8.hpp"

namespace tavimo {

// The pointers lead into the caller's span, which must outlive the result.
std::vector<const FixedReading*> fixed_in_order(std::span<const FixedReading> fixed) {
  std::vector<const FixedReading*> order;
  order.reserve(fixed.size());
  for (const FixedReading& reading : fixed) {
    if (reading.length == 0) throw std::invalid_argument("a fixed reading covers no text");
    if (!is_valid_utf8(reading.reading))
      throw std::invalid_argument("a fixed reading is not valid UTF-8");
    order.push_back(&reading);
  }
  // Stable, so that readings with the same start keep the caller's order.
  std::stable_sort(order.begin(), order.end(), [](const FixedReading* a, const FixedReading* b) {
    return a->start < b->start;
  });
  return order;
}

}  // namespace tavimo
