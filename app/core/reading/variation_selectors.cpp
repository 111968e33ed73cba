/*
 * Splits a text into its code points without variation selectors and an ordered list of selector
 * runs, then merges the runs into the segments read from the stripped text. The runs are views
 * into the caller's text, which must outlive the object. Fixed readings are translated by binary
 * search over the runs; put_back walks them once, carrying its position from call to call, so each
 * segment must come once and in text order.
 */
#include "app/core/reading/variation_selectors.hpp"

#include <algorithm>
#include <utility>

#include "app/core/text/japanese.hpp"
#include "app/core/text/utf8.hpp"

namespace tavimo {

SelectorsApart::SelectorsApart(std::string_view text) {
  std::size_t code_point = 0;
  std::size_t kept = 0;    // code points of text_
  std::size_t copied = 0;  // bytes of `text` in text_, or to be
  for (std::size_t at = 0; at < text.size(); ++code_point) {
    const std::size_t begin = at;
    if (!is_variation_selector(next_code_point(text, at))) {
      ++kept;
      continue;
    }
    text_.append(text.substr(copied, begin - copied));
    copied = at;
    // No code point was kept since the last run, so these selectors touch it and one view can
    // cover both.
    if (!runs_.empty() && runs_.back().after == kept) {
      Run& run = runs_.back();
      ++run.count;
      run.bytes = std::string_view(run.bytes.data(), run.bytes.size() + (at - begin));
    } else {
      runs_.push_back({kept, code_point, 1, text.substr(begin, at - begin)});
    }
  }
  // Without a run text_ stays empty, so any() must be asked before text() is used.
  if (!runs_.empty()) text_.append(text.substr(copied));
}

std::size_t SelectorsApart::moved(std::size_t code_point) const {
  // The last run that begins before it.
  const auto after = std::partition_point(runs_.begin(), runs_.end(),
                                          [&](const Run& run) { return run.at < code_point; });
  if (after == runs_.begin()) return code_point;
  const Run& run = *(after - 1);
  if (code_point < run.at + run.count) return run.after;
  // Takes off the selectors of earlier runs, then this run's. In 葛, one selector, 城市, position 3
  // gives 3 - (1 - 1) - 1 = 2, where 市 stands in text().
  return code_point - (run.at - run.after) - run.count;
}

std::vector<FixedReading> SelectorsApart::moved(std::span<const FixedReading> fixed) const {
  std::vector<FixedReading> out;
  out.reserve(fixed.size());
  for (const FixedReading& reading : fixed) {
    const std::size_t start = moved(reading.start);
    const std::size_t end = moved(reading.start + reading.length);
    // A reading that was empty from the start stays.
    if (reading.length > 0 && end == start) continue;
    FixedReading kept = reading;
    kept.start = start;
    kept.length = end - start;
    out.push_back(std::move(kept));
  }
  return out;
}

void SelectorsApart::put_back(std::vector<KanaSegment>& segments) {
  if (runs_.empty()) return;
  std::size_t first = 0;  // the first segment the reader gave
  if (!started_ && !segments.empty()) {
    started_ = true;
    if (runs_.front().after == 0) {
      const std::string alone(runs_[next_run_++].bytes);
      segments.insert(segments.begin(), KanaSegment{alone, alone});
      // The inserted segment has no code point of text(); counting it would shift done_ and
      // misplace every later run.
      first = 1;
    }
  }
  for (std::size_t i = first; i < segments.size(); ++i) {
    KanaSegment& segment = segments[i];
    const std::size_t length = count_code_points(segment.original);
    // A run right behind the segment's last character still belongs here, hence <=.
    if (next_run_ < runs_.size() && runs_[next_run_].after <= done_ + length) {
      std::string original;
      original.reserve(segment.original.size() + runs_[next_run_].bytes.size());
      std::size_t at = 0;
      for (std::size_t k = 1; k <= length; ++k) {
        const std::size_t from = at;
        static_cast<void>(next_code_point(segment.original, at));
        original.append(segment.original, from, at - from);
        while (next_run_ < runs_.size() && runs_[next_run_].after <= done_ + k)
          original.append(runs_[next_run_++].bytes);
      }
      // What reads as it is written keeps its selectors in the reading too.
      if (segment.reading == segment.original) segment.reading = original;
      segment.original = std::move(original);
    }
    done_ += length;
  }
}

std::vector<KanaSegment> SelectorsApart::rest() {
  if (started_ || runs_.empty() || runs_.front().after != 0) return {};
  started_ = true;
  const std::string alone(runs_.front().bytes);
  return {KanaSegment{alone, alone}};
}

}  // namespace tavimo
