#include "app/core/job/study_sheet.hpp"

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/core/job/number_words.hpp"
#include "app/core/paths.hpp"
#include "app/core/text/japanese.hpp"
#include "app/core/text/utf8.hpp"

namespace tavimo {
namespace {

constexpr std::string_view THIN_SPACE = "\u2009";

// Beyond this much markup a sheet is given up: no word processor opens it,
// and the package's sizes must stay within what plain zip can record.
constexpr std::uint64_t MAX_MARKUP = std::uint64_t{2} << 30;

// Whether a ruby belongs over `original`: it holds kana or kanji. Marks,
// spaces, Latin letters and digits have no reading of their own.
bool wants_ruby(std::string_view original) {
  std::size_t at = 0;
  while (at < original.size())
    if (has_reading(next_code_point(original, at))) return true;
  return false;
}

// What the diagnostics call a sheet.
std::string_view name_of(SheetRuby ruby) {
  return ruby == SheetRuby::hangul ? "study sheet" : "furigana sheet";
}

}  // namespace

StudySheet::StudySheet(std::string_view text, std::string_view line_end, SheetRuby ruby,
                       docx::Compression where)
    : kind_(ruby),
      document_(where),
      hangul_(ruby == SheetRuby::hangul ? std::make_unique<HangulCache>() : nullptr),
      lines_(text, line_end) {
  document_.begin_paragraph();
}

void StudySheet::add(const KanaSegment& segment) noexcept {
  if (failed_) return;
  if (document_.markup_size() > MAX_MARKUP) {
    failure_ = "the " + std::string(name_of(kind_)) + " would be larger than " +
               std::to_string(MAX_MARKUP >> 30) + " GiB";
    failed_ = true;
    return;
  }
  try {
    const std::vector<KanaSegment> words = number_words(segment);
    if (words.empty()) {
      add_word(segment);
    } else {
      for (const KanaSegment& word : words) add_word(word);
    }
  } catch (const std::exception& error) {
    failure_ =
        "the " + std::string(name_of(kind_)) + " could not take every segment: " + error.what();
    failed_ = true;
  }
}

void StudySheet::add_word(const KanaSegment& segment) {
  if (!segment.paired) ++unpaired_;
  // A segment that holds a line end is cut there. Only one piece can carry
  // the reading: where more than one has kana or kanji, none does.
  const std::vector<std::string_view>& pieces = lines_.cut(segment.original);
  std::size_t with_reading = 0;
  for (std::string_view piece : pieces) with_reading += wants_ruby(piece) ? 1 : 0;
  if (with_reading > 1 && segment.paired) ++unpaired_;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) document_.begin_paragraph();
    if (with_reading <= 1) {
      // A segment in one piece, as nearly all are, is looked at once.
      place(pieces[i], segment, pieces.size() == 1 ? with_reading == 1 : wants_ruby(pieces[i]));
    } else {
      document_.add_text(pieces[i]);
    }
  }
}

void StudySheet::place(std::string_view original, const KanaSegment& segment, bool wants) {
  const std::string_view ruby = segment.paired && wants ? ruby_of(segment) : std::string_view();
  if (ruby.empty()) {
    document_.add_text(original);
  } else {
    document_.add_ruby(original, ruby);
  }
}

std::string_view StudySheet::ruby_of(const KanaSegment& segment) {
  const std::string_view accent = known_accent(segment);
  if (!accent.empty()) marked_ = unspaced(accent);
  const std::string_view marked = accent.empty() ? std::string_view() : marked_;
  std::string_view reading = accent.empty() ? std::string_view(segment.reading) : marked;
  if (kind_ == SheetRuby::hangul) reading = hangul_->hangul(segment.reading, marked);
  if (reading.empty()) return {};
  // Word processors set a ruby wider than its word edge to edge with the
  // next one's, which then read as one: a thin space at each end keeps them
  // apart.
  ruby_.assign(THIN_SPACE).append(reading).append(THIN_SPACE);
  return ruby_;
}

void StudySheet::close(const std::filesystem::path& path) noexcept {
  if (failed_) return;
  try {
    document_.prepare(path);
  } catch (const std::exception& error) {
    failure_ = error.what();
    failed_ = true;
  }
}

void StudySheet::save(const std::filesystem::path& path) {
  if (failed_) throw std::runtime_error(failure_);
  document_.save(path);
}

namespace {

// A sheet as a document of the job's: each stretch's segments in turn.
class StudySheetConsumer final : public SegmentConsumer {
 public:
  StudySheetConsumer(const SegmentStart& start, SheetRuby ruby)
      : sheet_(start.text, start.line_end, ruby,
               start.cores >= 2 ? docx::Compression::beside : docx::Compression::here),
        ruby_(ruby) {}

  void add(const SegmentBatch& segments) noexcept override {
    for (const KanaSegment& segment : *segments) sheet_.add(segment);
  }

  void close(const std::filesystem::path& path) noexcept override { sheet_.close(path); }

  std::string finish(const std::filesystem::path& path) override {
    sheet_.save(path);
    // Both sheets are short of the same readings: the study sheet says so.
    if (sheet_.unpaired() == 0 || ruby_ != SheetRuby::hangul) return {};
    return std::string(name_of(ruby_)) + ": " + std::to_string(sheet_.unpaired()) +
           " segments written without their reading";
  }

 private:
  StudySheet sheet_;
  SheetRuby ruby_;
};

SegmentDocument sheet_document(SheetRuby ruby, std::string_view file_name) {
  return {name_of(ruby), file_name, true, [ruby](const SegmentStart& start) {
            return std::make_unique<StudySheetConsumer>(start, ruby);
          }};
}

}  // namespace

SegmentDocument study_sheet_document() {
  return sheet_document(SheetRuby::hangul, STUDY_SHEET_DOCX);
}

SegmentDocument furigana_sheet_document() { return sheet_document(SheetRuby::kana, FURIGANA_DOCX); }

}  // namespace tavimo
