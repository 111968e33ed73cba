#include "app/core/job/number_words.hpp"

#include <cstddef>
#include <string>
#include <string_view>

#include "app/core/job/shown_reading.hpp"
#include "app/core/numbers/numbers.hpp"
#include "app/core/text/utf8.hpp"

namespace tavimo {
namespace {

// Whether `text` holds a digit, half- or full-width: most segments hold
// none, and need no closer look.
bool has_digit(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= '0' && b <= '9') return true;
    // ０ to ９: EF BC 90 to EF BC 99.
    if (b == 0xEF && text.size() - i >= 3 && static_cast<unsigned char>(text[i + 1]) == 0xBC &&
        static_cast<unsigned char>(text[i + 2]) >= 0x90 &&
        static_cast<unsigned char>(text[i + 2]) <= 0x99)
      return true;
  }
  return false;
}

// Where the reading's cuts fall in `accent`, a known accent of it: a fall
// right after a cut belongs to the mora before it, a phrase's space to the
// word after it.
std::vector<std::size_t> accent_cuts(std::string_view accent,
                                     const std::vector<std::size_t>& reading_cuts) {
  std::vector<std::size_t> cuts;
  std::size_t at = 0;
  std::size_t read = 0;  // bytes of the reading passed
  for (const std::size_t cut : reading_cuts) {
    while (at < accent.size()) {
      if (accent.substr(at).starts_with(DOWNSTEP)) {
        at += DOWNSTEP.size();
      } else if (read == cut) {
        break;
      } else if (accent[at] == ' ') {
        ++at;
      } else {
        const std::size_t start = at;
        (void)next_code_point(accent, at);
        read += at - start;
      }
    }
    cuts.push_back(at);
  }
  return cuts;
}

}  // namespace

std::vector<KanaSegment> number_words(const KanaSegment& segment) {
  if (!segment.paired || segment.reading.empty() || !has_digit(segment.original)) return {};
  const std::vector<FixedReading> numbers = read_numbers(segment.original);
  if (numbers.size() < 2) return {};
  std::string joined;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0 && numbers[i].start != numbers[i - 1].start + numbers[i - 1].length) return {};
    joined += numbers[i].reading;
  }
  // Only where the numbers' readings stand tells how much of the reading
  // belongs to what comes before them.
  const std::string_view reading = segment.reading;
  const std::size_t from = reading.find(joined);
  if (from == std::string_view::npos || (from == 0) != (numbers.front().start == 0) ||
      reading.find(joined, from + 1) != std::string_view::npos)
    return {};
  std::vector<std::size_t> original_cuts;
  std::vector<std::size_t> reading_cuts;
  std::size_t original_at = 0;
  std::size_t passed = 0;  // code points of the original
  std::size_t reading_at = from;
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    reading_at += numbers[i].reading.size();
    reading_cuts.push_back(reading_at);
    original_at = advance_code_points(segment.original, original_at, numbers[i + 1].start - passed);
    passed = numbers[i + 1].start;
    original_cuts.push_back(original_at);
  }
  const std::string_view accent = known_accent(segment);
  const std::vector<std::size_t> accent_at =
      accent.empty() ? std::vector<std::size_t>() : accent_cuts(accent, reading_cuts);
  const std::string_view original = segment.original;
  std::vector<KanaSegment> words;
  for (std::size_t i = 0; i <= original_cuts.size(); ++i) {
    const auto part = [i](std::string_view whole, const std::vector<std::size_t>& cuts) {
      const std::size_t start = i == 0 ? 0 : cuts[i - 1];
      const std::size_t end = i == cuts.size() ? whole.size() : cuts[i];
      return std::string(whole.substr(start, end - start));
    };
    words.push_back({part(original, original_cuts), part(reading, reading_cuts), true,
                     accent.empty() ? std::string() : part(accent, accent_at)});
  }
  return words;
}

}  // namespace tavimo
