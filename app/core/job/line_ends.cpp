/*
 * Keeps the line ends as byte distances in the converted text and walks them in step with the
 * originals. The constructor scans the input once and packs the distances; cut() takes them back
 * one at a time through next_line_end(). The originals must come in order and without gaps, since
 * at_ advances only by their sizes.
 */
#include "app/core/job/line_ends.hpp"

#include <algorithm>

namespace tavimo {

LineEnds::LineEnds(std::string_view text, std::string_view line_end)
    : line_end_size_(line_end.size()) {
  std::size_t converted = 0;
  std::size_t last = 0;
  // The next CR is looked for again only once it is passed: most texts have
  // none, and a search from every line would cross the rest of the text.
  std::size_t next_cr = text.find('\r');
  for (std::size_t i = 0; i < text.size();) {
    if (next_cr < i) next_cr = text.find('\r', i);
    const std::size_t end = std::min({text.find('\n', i), next_cr, text.size()});
    converted += end - i;
    i = end;
    if (i == text.size()) break;
    // A gap runs from the start of one line end to the start of the next, low 7 bits first, with
    // the high bit set while more follow: 200 becomes C8 01.
    for (std::size_t gap = converted - last;; gap >>= 7) {
      gaps_ += static_cast<char>((gap & 0x7F) | (gap >= 0x80 ? 0x80 : 0));
      if (gap < 0x80) break;
    }
    last = converted;
    converted += line_end_size_;
    i += text.compare(i, 2, "\r\n") == 0 ? 2 : 1;
  }
}

std::optional<std::size_t> LineEnds::next_line_end() {
  // A line end beyond the current original stays pending, so the next call returns it without
  // reading another gap.
  if (!line_end_read_ && gaps_read_ < gaps_.size()) {
    std::size_t gap = 0;
    for (unsigned shift = 0;; shift += 7) {
      const auto b = static_cast<unsigned char>(gaps_[gaps_read_++]);
      gap |= std::size_t{b & 0x7Fu} << shift;
      if (b < 0x80) break;
    }
    line_end_ += gap;
    line_end_read_ = true;
  }
  if (!line_end_read_) return std::nullopt;
  return line_end_;
}

const std::vector<std::string_view>& LineEnds::cut(std::string_view original) {
  pieces_.clear();
  std::string_view rest = original;
  // A line end the last original began.
  const std::size_t skipped = std::min(skip_, rest.size());
  rest.remove_prefix(skipped);
  skip_ -= skipped;
  at_ += skipped;
  for (std::optional<std::size_t> end = next_line_end(); end && *end < at_ + rest.size();
       end = next_line_end()) {
    const std::size_t before = *end - at_;
    pieces_.push_back(rest.substr(0, before));
    const std::size_t passed = std::min(before + line_end_size_, rest.size());
    // With 5 bytes before a 3-byte line end and 6 in `rest`, 6 are passed and 2 are left to skip.
    skip_ = before + line_end_size_ - passed;
    rest.remove_prefix(passed);
    at_ += passed;
    line_end_read_ = false;
  }
  pieces_.push_back(rest);
  at_ += rest.size();
  return pieces_;
}

}  // namespace tavimo
