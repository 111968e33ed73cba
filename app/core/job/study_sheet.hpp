#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/core/docx/ruby_document.hpp"
#include "app/core/job/line_ends.hpp"
#include "app/core/job/segment_consumer.hpp"
#include "app/core/job/shown_reading.hpp"
#include "app/core/reading/kana_segment.hpp"

namespace tavimo {

// What a sheet sets above each word.
enum class SheetRuby {
  // hangul_ruby.docx: the Hangul that hangul.docx shows for its reading.
  hangul,
  // furigana.docx: the reading itself, for learners who read kana.
  kana,
};

// A study sheet: the text as it was given, one paragraph per line, with the
// reading of each segment above the segment, in Hangul or in kana, marked
// where the pitch falls when the reader knows its accent (ꜜ after the mora,
// or after the syllable that holds it), between thin spaces (U+2009) that
// keep it apart from the next word's. A segment of several numbers with
// their counters is cut per number word (number_words), so each ruby stays
// over its own. Built while the text is read, so the converter reads it once.
class StudySheet {
 public:
  // `text` is the input with its line ends; the converter is given it with
  // every line end replaced by `line_end`.
  // `where` the markup is compressed.
  StudySheet(std::string_view text, std::string_view line_end, SheetRuby ruby = SheetRuby::hangul,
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
  void add_word(const KanaSegment& segment);
  // `original` with the segment's reading over it where it `wants` one
  // (wants_ruby).
  void place(std::string_view original, const KanaSegment& segment, bool wants);
  // What stands above the segment, empty when nothing does; valid until the
  // next call.
  [[nodiscard]] std::string_view ruby_of(const KanaSegment& segment);

  SheetRuby kind_;
  docx::RubyDocument document_;
  std::unique_ptr<HangulCache> hangul_;  // for a sheet in Hangul
  std::string marked_;                   // the reading with its marks, as the last ruby showed it
  std::string ruby_;                     // the last ruby
  LineEnds lines_;
  std::size_t unpaired_ = 0;
  bool failed_ = false;
  std::string failure_;
};

// The study sheet as the job lists it among the documents made from the
// segments: made beside the reader, and said to be short of readings when
// some segments were written without theirs.
[[nodiscard]] SegmentDocument study_sheet_document();

// The same sheet with kana above the words, furigana.docx, which leaves it
// to the study sheet to say that readings are missing.
[[nodiscard]] SegmentDocument furigana_sheet_document();

}  // namespace tavimo
