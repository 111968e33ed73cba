#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/log/log_sink.hpp"
#include "app/core/own_writes.hpp"
#include "app/core/text/fixed_reading.hpp"

namespace tavimo {

// The most text a job takes in, well above any text a reader converts at once
// and far below what would push a desktop out of memory (the job holds a few
// copies of it, and the readings take more).
inline constexpr std::uint64_t MAX_TEXT_BYTES = std::uint64_t{32} << 20;

// The input step refused the input and has shown its error block; what()
// says why, for front ends without the log.
struct InputRefused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What the input step hands on to the rest of the job.
struct JobInput {
  // The input's text, UTF-8 with its line ends; without the marks of the author's ruby notation
  // when that was read.
  std::string text;
  // The readings the author gave, when they were asked for: in code points
  // of `text` once each of its line ends is one character, in order, none
  // overlapping, none empty.
  std::vector<FixedReading> readings;
};

// Whether the input step looks for the author's readings: the rubies of a
// Word document, Aozora Bunko's ruby notation in a text file.
enum class AuthorReadings : bool { ignore, read };

// The job's input step. Shows the error block for a missing file and throws
// InputRefused("no such file") when nothing exists at `input`; otherwise
// calls `found`, then takes the text (a Word document's paragraphs joined by
// CR LF when `input` ends in exactly ".docx", written to the working copy,
// the file's bytes otherwise) and reads it as UTF-8: text that is not shows
// its error block and throws InputRefused("the text is not UTF-8"), keeping
// it in the working copy. A text file's text that is UTF-8 is left for the
// job to write there once, as its reader is given it.
// With AuthorReadings::read it also takes the author's readings: a Word
// document's rubies, or a text file's Aozora Bunko notation, whose marks then
// leave the text. A document or file that cannot be read throws
// docx::DocxError or std::runtime_error, with nothing in the log.
//
//   a file "｜東京《とうきょう》へ\r\n行く" read with AuthorReadings::read
//     -> text "東京へ\r\n行く", readings {{0, 2, "とうきょう"}}
[[nodiscard]] JobInput read_input(const std::string& input,
                                  const std::filesystem::path& working_copy, const LogSink& log,
                                  OwnWrites* own_writes, const std::function<void()>& found,
                                  AuthorReadings author = AuthorReadings::ignore);

// Writes the text of each paragraph of the Word document's body, in order and
// joined by line ends, to `txtfile` as UTF-8 text with CR LF line ends, and
// returns the bytes written. Throws docx::DocxError or std::runtime_error.
// With `rubies`, also the readings of the document's rubies, counted as
// JobInput::readings are.
std::string docx2txt(const std::filesystem::path& docxfile, const std::filesystem::path& txtfile,
                     std::vector<FixedReading>* rubies = nullptr);

}  // namespace tavimo
