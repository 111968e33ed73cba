#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/core/job/line_ends.hpp"
#include "app/core/job/segment_consumer.hpp"
#include "app/core/job/shown_reading.hpp"
#include "app/core/reading/kana_segment.hpp"
#include "app/core/text/text_file.hpp"

namespace tavimo {

// sentences.tsv, for flashcard programs (Anki imports tab-separated text):
// one row per sentence of the text, three fields apart by tabs: the sentence
// as in the text; its reading in kana; the same in Hangul, as hangul.docx
// says it (study_hangul). Where the reader knows the accent, one space stands
// before each accent phrase and ꜜ after the mora where the pitch falls (in
// Hangul, after the syllable that holds that mora); elsewhere the reading
// stands unmarked. UTF-8 without a byte-order mark, rows ending in CR LF, no
// header:
//
//   "箸を使う。\tはꜜしを つかう。\t하ꜜ시오 츠카우。\r\n"
//
// A sentence ends after 。 ！ ？ ｡ ! ? with the closing brackets, spaces
// and further ends that follow them, and at a line end. What a line holds
// after its last sentence without kana or kanji (……) stays with that
// sentence, a line of marks only is a row of its own, and an empty line is
// none. In a field a tab of the text is one space, and no other control
// character nor a byte-order mark is written, so nothing breaks a row; a
// field that begins with " or # is put in quotes (with its own quotes
// doubled), since Anki reads a field that begins with a quote up to the next
// one, and a row that begins with # as a comment. A sentence longer than
// MAX_SENTENCE characters is cut into rows between segments.
class SentenceTable {
 public:
  // Characters (code points) of a sentence after which its row ends at the
  // next segment: a flashcard of a chapter helps no one, and what waits to
  // be written stays small.
  static constexpr std::size_t MAX_SENTENCE = 1000;

  // `text` is the input with its line ends; the converter is given it with
  // every line end replaced by `line_end`.
  SentenceTable(std::string_view text, std::string_view line_end);

  // The converter's next segment. Never throws: a table that could not take
  // a segment fails on save instead.
  void add(const KanaSegment& segment) noexcept;

  // No more segments come: the table is written beside `path`, flushed to
  // disk, and save(path) only puts it in place. Never throws: a failure
  // fails save().
  void close(const std::filesystem::path& path) noexcept;

  // Writes the table to `path`, replacing the file; a failed save leaves
  // what was there. Ends the table: it takes no segments after. Throws
  // FileError or std::runtime_error.
  void save(const std::filesystem::path& path);

 private:
  // A row as it is made: its three fields, not yet trimmed.
  struct Row {
    std::string text;
    std::string kana;
    std::string hangul;
    std::size_t length = 0;  // code points of `text`
    bool reads = false;      // `text` holds kana or kanji
  };

  // One piece of a line, with its reading and its accent (empty: unknown).
  void take(std::string_view original, std::string_view reading, std::string_view accent);
  void end_sentence(bool forced);
  void end_line();
  void write(Row& row);
  void flush();
  // Ends the rows and writes them beside `path`, for the rename.
  void prepare(const std::filesystem::path& path);

  LineEnds lines_;
  std::string line_end_;
  HangulCache hangul_;
  Row open_;              // the sentence being read
  Row held_;              // the line's last sentence, until the line ends or another follows
  bool holding_ = false;  // held_ holds one
  bool ended_ = false;    // open_ has its sentence end; only what closes it may follow
  std::string out_;       // rows not yet handed to the spill file
  // Where the rows wait for save() beyond a few of them, so that a long
  // text's table takes no memory; none when no temporary file could be
  // made, and the rows wait in out_.
  struct CloseFile {
    void operator()(std::FILE* file) const { static_cast<void>(std::fclose(file)); }
  };
  std::unique_ptr<std::FILE, CloseFile> spill_;
  // The table written beside prepared_for_, once ended.
  std::unique_ptr<FileReplacement> prepared_;
  std::filesystem::path prepared_for_;
  bool failed_ = false;
  std::string failure_;
};

// The table as the job lists it among the documents made from the segments,
// made beside the reader.
[[nodiscard]] SegmentDocument sentence_table_document();

}  // namespace tavimo
