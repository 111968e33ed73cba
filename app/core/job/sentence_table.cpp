#include "app/core/job/sentence_table.hpp"

#include <cerrno>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "app/core/paths.hpp"
#include "app/core/text/japanese.hpp"
#include "app/core/text/text_file.hpp"
#include "app/core/text/utf8.hpp"

namespace tavimo {
namespace {

constexpr std::string_view IDEOGRAPHIC_SPACE = "\u3000";

// What errno says, in the words of the text files' messages.
std::string error_text() { return std::error_code(errno, std::generic_category()).message(); }

// Rows go to the spill file in pieces of about this size.
constexpr std::size_t FLUSH_SIZE = std::size_t{1} << 20;

bool ends_sentence(char32_t c) {
  return c == U'。' || c == U'！' || c == U'？' || c == U'｡' || c == U'!' || c == U'?';
}

// What may follow a sentence end and still belong to its sentence.
bool closes_sentence(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\u3000' || is_closing_bracket(c) || ends_sentence(c);
}

// Whether a sentence has ended after `text`, given whether it had before.
bool ended_after(std::string_view text, bool ended) {
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = next_code_point(text, at);
    if (ends_sentence(c)) {
      ended = true;
    } else if (!closes_sentence(c)) {
      ended = false;
    }
  }
  return ended;
}

// Whether `text` holds nothing but what closes a sentence.
bool only_closes(std::string_view text) {
  for (std::size_t at = 0; at < text.size();)
    if (!closes_sentence(next_code_point(text, at))) return false;
  return true;
}

bool has_kana_or_kanji(std::string_view text) {
  for (std::size_t at = 0; at < text.size();)
    if (has_reading(next_code_point(text, at))) return true;
  return false;
}

// Appends `text` to a field: a tab as one space, no other control character,
// so that nothing in a field ends it or its row, and no byte-order mark
// (which a text file may begin with, and the table must not).
void append_field(std::string& field, std::string_view text) {
  constexpr std::string_view BOM = "\uFEFF";
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t skip = b < 0x20                                       ? 1
                             : b == 0xEF && text.substr(i).starts_with(BOM) ? BOM.size()
                                                                            : 0;
    if (skip == 0) {
      ++i;
      continue;
    }
    field.append(text, copied, i - copied);
    if (b == '\t') field += ' ';
    i += skip;
    copied = i;
  }
  field.append(text, copied);
}

std::string_view trimmed(std::string_view text) {
  for (;;) {
    if (text.starts_with(' ')) {
      text.remove_prefix(1);
    } else if (text.starts_with(IDEOGRAPHIC_SPACE)) {
      text.remove_prefix(IDEOGRAPHIC_SPACE.size());
    } else if (text.ends_with(' ')) {
      text.remove_suffix(1);
    } else if (text.ends_with(IDEOGRAPHIC_SPACE)) {
      text.remove_suffix(IDEOGRAPHIC_SPACE.size());
    } else {
      return text;
    }
  }
}

// Appends a field to a row, trimmed, and with its runs of spaces made one
// when `squeeze` (the spaces of the readings stand between phrases); in
// quotes where its first character would say something to Anki.
void append_cell(std::string& row, std::string_view field, bool squeeze) {
  field = trimmed(field);
  const bool quoted = field.starts_with('"') || field.starts_with('#');
  if (quoted) row += '"';
  // The field is copied a run at a time, between the spaces it drops and the
  // quotes it doubles.
  std::size_t copied = 0;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const bool dropped = squeeze && field[i] == ' ' && i > 0 && field[i - 1] == ' ';
    const bool doubled = quoted && field[i] == '"';
    if (!dropped && !doubled) continue;
    row.append(field, copied, i - copied);
    if (doubled) row += '"';
    copied = dropped ? i + 1 : i;
  }
  row.append(field, copied);
  if (quoted) row += '"';
}

}  // namespace

SentenceTable::SentenceTable(std::string_view text, std::string_view line_end)
    : lines_(text, line_end), line_end_(line_end), spill_(std::tmpfile()) {}

void SentenceTable::add(const KanaSegment& segment) noexcept {
  if (failed_) return;
  try {
    const std::vector<std::string_view>& pieces = lines_.cut(segment.original);
    if (pieces.size() == 1) {
      take(pieces.front(), segment.reading, known_accent(segment));
      return;
    }
    // A segment across a line end: its reading goes with the first piece
    // that holds kana or kanji, without what the other pieces read as
    // themselves; a piece without them reads as itself.
    std::string before;  // what the pieces before that one read, line ends included
    std::string after;
    std::size_t reader = pieces.size();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (reader == pieces.size() && has_kana_or_kanji(pieces[i])) {
        reader = i;
      } else if (reader == pieces.size()) {
        before.append(pieces[i]).append(line_end_);
      } else {
        after.append(line_end_).append(pieces[i]);
      }
    }
    std::string_view reading = segment.reading;
    if (reading.starts_with(before)) reading.remove_prefix(before.size());
    if (reading.ends_with(after)) reading.remove_suffix(after.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i > 0) end_line();
      take(pieces[i], i == reader ? reading : pieces[i], {});
    }
  } catch (const std::exception& error) {
    failure_ = std::string("the sentence table could not take every segment: ") + error.what();
    failed_ = true;
  }
}

void SentenceTable::take(std::string_view original, std::string_view reading,
                         std::string_view accent) {
  if (ended_ && !only_closes(original)) {
    end_sentence(false);
  } else if (open_.length >= MAX_SENTENCE) {
    end_sentence(true);
  }
  append_field(open_.text, original);
  open_.length += count_code_points(original);
  open_.reads = open_.reads || has_kana_or_kanji(original);
  append_field(open_.kana, accent.empty() ? reading : accent);
  // A reading without kana comes through as it is, with the space of a
  // phrase that begins there.
  if (has_kana_or_kanji(reading)) {
    append_field(open_.hangul, hangul_.hangul(reading, accent));
  } else {
    append_field(open_.hangul, accent.empty() ? reading : accent);
  }
  ended_ = ended_after(original, ended_);
}

void SentenceTable::end_sentence(bool forced) {
  ended_ = false;
  if (!open_.reads && !forced) {
    // Marks that end the line's last sentence, or begin its next one.
    if (!holding_) return;
    held_.text += open_.text;
    held_.kana += open_.kana;
    held_.hangul += open_.hangul;
    held_.length += open_.length;
    open_ = Row{};
    return;
  }
  if (holding_) write(held_);
  held_ = std::move(open_);
  holding_ = true;
  open_ = Row{};
}

void SentenceTable::end_line() {
  end_sentence(false);
  // A line of marks only.
  write(open_);
  if (holding_) write(held_);
  holding_ = false;
  open_ = Row{};
}

void SentenceTable::write(Row& row) {
  if (!trimmed(row.text).empty()) {
    append_cell(out_, row.text, false);
    out_ += '\t';
    append_cell(out_, row.kana, true);
    out_ += '\t';
    append_cell(out_, row.hangul, true);
    out_ += "\r\n";
  }
  row = Row{};
  if (out_.size() >= FLUSH_SIZE) flush();
}

void SentenceTable::flush() {
  if (!spill_) return;
  if (std::fwrite(out_.data(), 1, out_.size(), spill_.get()) != out_.size())
    throw std::runtime_error(std::string("no room for it in the temporary folder: ") +
                             error_text());
  out_.clear();
}

void SentenceTable::prepare(const std::filesystem::path& path) {
  if (!failed_) {
    try {
      end_line();
    } catch (const std::exception& error) {
      failure_ = std::string("the sentence table could not take every segment: ") + error.what();
      failed_ = true;
    }
  }
  if (failed_) throw std::runtime_error(failure_);
  prepared_.reset();
  auto file = std::make_unique<FileReplacement>(path);
  if (spill_) {
    if (std::fflush(spill_.get()) != 0 || std::fseek(spill_.get(), 0, SEEK_SET) != 0)
      throw std::runtime_error(std::string("its temporary file: ") + error_text());
    std::string chunk(FLUSH_SIZE, '\0');
    for (;;) {
      const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), spill_.get());
      file->write(std::string_view(chunk.data(), got));
      if (got < chunk.size()) break;
    }
    if (std::ferror(spill_.get()) != 0)
      throw std::runtime_error(std::string("its temporary file: ") + error_text());
  }
  file->write(out_);
  file->flush();
  prepared_ = std::move(file);
  prepared_for_ = path;
}

void SentenceTable::close(const std::filesystem::path& path) noexcept {
  if (failed_ || prepared_) return;
  try {
    prepare(path);
  } catch (const std::exception& error) {
    failure_ = error.what();
    failed_ = true;
  }
}

void SentenceTable::save(const std::filesystem::path& path) {
  if (failed_) throw std::runtime_error(failure_);
  if (!prepared_ || prepared_for_ != path) prepare(path);
  const std::unique_ptr<FileReplacement> file = std::move(prepared_);
  file->commit();
}

namespace {

// The table as a document of the job's: each stretch's segments in turn.
class SentenceTableConsumer final : public SegmentConsumer {
 public:
  explicit SentenceTableConsumer(const SegmentStart& start) : table_(start.text, start.line_end) {}

  void add(const SegmentBatch& segments) noexcept override {
    for (const KanaSegment& segment : *segments) table_.add(segment);
  }

  void close(const std::filesystem::path& path) noexcept override { table_.close(path); }

  std::string finish(const std::filesystem::path& path) override {
    table_.save(path);
    return {};
  }

 private:
  SentenceTable table_;
};

}  // namespace

SegmentDocument sentence_table_document() {
  return {"sentence table", SENTENCES_TSV, true,
          [](const SegmentStart& start) { return std::make_unique<SentenceTableConsumer>(start); }};
}

}  // namespace tavimo
