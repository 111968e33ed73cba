/*
 * Lays fixed readings over a converter's segments by counting code points as the segments stream
 * through. The constructor checks the readings and keeps them sorted as spans; pass then feeds
 * each segment to take, which holds segments back from the start of a span until close joins or
 * releases them. Positions carry over between calls, so one object serves one text, its segments
 * must come in order, and finish must follow the last pass.
 */
#include "app/core/reading/fixed_over_segments.hpp"

#include <stdexcept>
#include <string>
#include <utility>

#include "app/core/text/utf8.hpp"

namespace tavimo {
namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// `reading` without control characters, which would break the job's
// listing of one reading a line.
std::string without_controls(std::string_view reading) {
  std::string out;
  for (std::size_t at = 0; at < reading.size();) {
    const char32_t c = next_code_point(reading, at);
    if (!is_control(c)) append_utf8(out, c);
  }
  return out;
}

}  // namespace

FixedOverSegments::FixedOverSegments(std::string_view text, std::span<const FixedReading> fixed) {
  const std::vector<const FixedReading*> order = fixed_in_order(fixed);
  // The text is counted only when there is a reading to check against its length.
  const std::size_t length = order.empty() ? 0 : count_code_points(text);
  std::size_t free_from = 0;
  for (const FixedReading* reading : order) {
    // In sorted order, comparing with the previous end is enough: after start 0 and length 3, a
    // start of 2 throws and a start of 3 is accepted.
    if (reading->start < free_from) throw std::invalid_argument("fixed readings overlap");
    free_from = reading->start + reading->length;
    if (free_from > length)
      throw std::invalid_argument("a fixed reading reaches past the end of the text");
    std::string kept = without_controls(reading->reading);
    // A reading emptied by the filter gets no span, but it has already taken part in the checks
    // above.
    if (!kept.empty()) fixed_.push_back({reading->start, free_from, std::move(kept)});
  }
}

std::vector<KanaSegment> FixedOverSegments::pass(std::vector<KanaSegment> segments) {
  if (fixed_.empty()) return segments;
  std::vector<KanaSegment> out;
  out.reserve(segments.size());
  for (KanaSegment& segment : segments) take(std::move(segment), out);
  return out;
}

std::vector<KanaSegment> FixedOverSegments::finish() {
  std::vector<KanaSegment> out;
  // The text ended inside a span, so its segments go out unchanged.
  if (open_) close(false, out);
  return out;
}

void FixedOverSegments::take(KanaSegment segment, std::vector<KanaSegment>& out) {
  const std::size_t begin = done_;
  done_ += count_code_points(segment.original);
  if (open_) {
    const std::size_t end = fixed_[next_].end;
    const bool paired = segment.paired;
    held_.push_back(std::move(segment));
    // An unpaired segment, or one reaching past the end, rules out joining. For a span from 0 to
    // 3, segments of 2 and 1 code points end at 3 and join; 2 and 2 end at 4 and are released.
    if (!paired || done_ > end) {
      close(false, out);
    } else if (done_ == end) {
      close(true, out);
    }
    return;
  }
  // Stretches that began inside a segment before this one are passed.
  while (next_ < fixed_.size() && fixed_[next_].start < begin) ++next_;
  // An empty segment does not move done_, so it goes straight out and the span can still open at
  // the next one.
  if (next_ >= fixed_.size() || fixed_[next_].start != begin || done_ == begin || !segment.paired) {
    out.push_back(std::move(segment));
    return;
  }
  open_ = true;
  held_.push_back(std::move(segment));
  // One segment can fill the span or overshoot it by itself.
  if (done_ >= fixed_[next_].end) close(done_ == fixed_[next_].end, out);
}

void FixedOverSegments::close(bool whole, std::vector<KanaSegment>& out) {
  if (whole) {
    // The reading can be moved out because next_ leaves this span for good below.
    KanaSegment joined{{}, std::move(fixed_[next_].reading)};
    for (const KanaSegment& segment : held_) joined.original += segment.original;
    out.push_back(std::move(joined));
  } else {
    for (KanaSegment& segment : held_) out.push_back(std::move(segment));
  }
  held_.clear();
  open_ = false;
  ++next_;
}

}  // namespace tavimo
