#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavimo {

// Where the input's line ends stand among the segments' originals. The
// reader is given the text with every line end replaced (by an ideographic
// space, which the text may hold of its own too), so only the input tells
// which are line ends; a segment may hold one, or begin or end inside one.
//
//   LineEnds lines("あ\r\nい", "|");  // the reader reads "あ|い"
//   lines.cut("あ|") == {"あ", ""}, then lines.cut("い") == {"い"}
class LineEnds {
 public:
  // `text` is the input with its line ends; the reader is given it with
  // every line end replaced by `line_end`.
  LineEnds(std::string_view text, std::string_view line_end);

  // The reader's next original cut at the line ends in it: the pieces
  // between them, in order and without them, so each piece after the first
  // begins a line. One piece when it holds none. Valid until the next call.
  [[nodiscard]] const std::vector<std::string_view>& cut(std::string_view original);

 private:
  // Where the next line end not yet passed stands in the converted text.
  [[nodiscard]] std::optional<std::size_t> next_line_end();

  std::size_t line_end_size_;
  // Where each line end stands in the converted text, as its distance from
  // the one before, 7 bits to a byte: a text of empty lines takes no more
  // than its own size, where a position for each would take eight times it.
  std::string gaps_;
  std::size_t gaps_read_ = 0;
  std::size_t line_end_ = 0;    // the last one read
  bool line_end_read_ = false;  // and not passed yet
  std::size_t at_ = 0;          // in the converted text
  std::size_t skip_ = 0;        // bytes of a line end still to pass over
  std::vector<std::string_view> pieces_;
};

}  // namespace tavimo
