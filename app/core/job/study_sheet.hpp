#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/docx/ruby_document.hpp"
#include "app/core/job/segment_consumer.hpp"
#include "app/core/reading/kana_segment.hpp"

namespace tavimo {

// The Hangul that hangul.docx shows for one segment's reading, as it stands
// over the segment: the same clean-up and table, so a segment that ends in
// the particle は or へ carries 와 or 에, without the pause that follows.
//   study_hangul("わたし") == "와타시"
//   study_hangul("は") == "와"
[[nodiscard]] std::string study_hangul(std::string_view reading);

// The study sheet, hangul_ruby.docx: the text as it was given, one paragraph
// per line, with the Hangul of each segment's reading above the segment.
// Built while the text is read, so the converter reads it once.
class StudySheet {
 public:
  // `text` is the input with its line ends; the converter is given it with
  // every line end replaced by `line_end`. `where` the markup is compressed.
  StudySheet(std::string_view text, std::string_view line_end,
             docx::Compression where = docx::Compression::here);

  // The converter's next segment. Never throws: a sheet that could not take
  // a segment fails on save instead, so the job goes on without it.
  void add(const KanaSegment& segment) noexcept;

  // Segments written without their reading because the converter could not
  // tell where they stand in the text.
  [[nodiscard]] std::size_t unpaired() const { return unpaired_; }

  // No more segments come: the sheet is ended and written beside `path`, and
  // save(path) only puts it in place. Never throws: a failure fails save().
  void close(const std::filesystem::path& path) noexcept;

  // Throws DocxError or std::runtime_error.
  void save(const std::filesystem::path& path);

 private:
  // `original` with the segment's reading over it where it `wants` one
  // (wants_ruby).
  void place(std::string_view original, const KanaSegment& segment, bool wants);
  // Where the next line end not yet passed stands in the converted text.
  [[nodiscard]] std::optional<std::size_t> next_line_end();

  [[nodiscard]] const std::string& hangul_of(const std::string& reading);

  docx::RubyDocument document_;
  // The same few hundred readings make up most of a text: the Hangul of the
  // readings seen last, one slot for each hash. A lookup costs one probe,
  // where a map's chain of nodes costs a cache miss each.
  struct HangulSlot {
    std::string reading;
    std::string hangul;
    bool used = false;
  };
  std::vector<HangulSlot> hangul_;
  std::size_t line_end_size_;
  // Where each line end stands in the converted text, as its distance from
  // the one before, 7 bits to a byte: a text of empty lines takes no more
  // than its own size, where a position for each would take eight times it.
  std::string line_end_gaps_;
  std::size_t gaps_read_ = 0;
  std::size_t line_end_ = 0;    // the last one read
  bool line_end_read_ = false;  // and not passed yet
  std::size_t at_ = 0;          // in the converted text
  std::size_t skip_ = 0;        // bytes of a line end still to pass over
  std::size_t unpaired_ = 0;
  // The pieces of the segment being placed, kept from one to the next.
  std::vector<std::string_view> pieces_;
  bool failed_ = false;
  std::string failure_;
};

// The study sheet as the job lists it among the documents made from the
// segments: made beside the reader, and said to be short of readings when
// some segments were written without theirs.
[[nodiscard]] SegmentDocument study_sheet_document();

}  // namespace tavimo
