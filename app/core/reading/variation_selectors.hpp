#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/reading/kana_segment.hpp"
#include "app/core/text/fixed_reading.hpp"

namespace tavimo {

// The variation selectors of a text (is_variation_selector) kept apart while
// a reader reads it: a selector only chooses the glyph of the character
// before it, but to a dictionary it is a character that ends the word (葛󠄀城市
// read as 葛 and 城市, かずらじょうし, where 葛城市 is かつらぎし). The reader
// gets the text without them, and each goes back into the original of the
// segment that holds its character, at its place; the segment's other fields
// stay as the reader gave them, but for a segment that reads as it is
// written (marks, emoji, Latin letters), whose reading gets its selectors
// back too. Selectors at the very start, which have no character, come as a
// segment of their own, read as they are, as a reader gives what it cannot
// read. One reading of one text, in order; for the stretch pipeline.
//
//   SelectorsApart apart("葛\U000E0100城市");
//   apart.text() == "葛城市"
//   segments {{"葛城市", "かつらぎし"}} put back: {{"葛\U000E0100城市", "かつらぎし"}}
class SelectorsApart {
 public:
  // `text` must be valid UTF-8.
  explicit SelectorsApart(std::string_view text);
  SelectorsApart(const SelectorsApart&) = delete;
  SelectorsApart& operator=(const SelectorsApart&) = delete;

  // Whether the text holds any; without, there is nothing to do.
  [[nodiscard]] bool any() const { return !runs_.empty(); }
  // The text without them.
  [[nodiscard]] const std::string& text() const { return text_; }

  // `fixed`, in code points of the text, counted in text() instead; one that
  // covers nothing but selectors is left out.
  [[nodiscard]] std::vector<FixedReading> moved(std::span<const FixedReading> fixed) const;

  // Puts the selectors back into the next `segments` of text(), in order.
  void put_back(std::vector<KanaSegment>& segments);
  // After the last segments: the selectors at the start of a text that gave
  // no segment at all, else none.
  [[nodiscard]] std::vector<KanaSegment> rest();

 private:
  // Selectors one after another in the text.
  struct Run {
    std::size_t after = 0;  // code points of text() before them
    std::size_t at = 0;     // their first code point in the text
    std::size_t count = 0;  // code points
    std::string_view bytes;
  };

  // `code_point` of the text, counted in text().
  [[nodiscard]] std::size_t moved(std::size_t code_point) const;

  std::string text_;
  std::vector<Run> runs_;
  std::size_t next_run_ = 0;  // the first not yet put back
  std::size_t done_ = 0;      // code points of text() in the segments so far
  bool started_ = false;      // a segment has been put back
};

}  // namespace tavimo
