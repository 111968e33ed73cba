#include "app/core/job/study_sheet.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

#include "app/core/hangul/kana2hangul.hpp"
#include "app/core/paths.hpp"
#include "app/core/text/cleanup_rules.hpp"
#include "app/core/text/japanese.hpp"
#include "app/core/text/utf8.hpp"

namespace tavimo {
namespace {

constexpr std::string_view IDEOGRAPHIC_SPACE = "\u3000";

// How many readings the sheet keeps the Hangul of, a power of two; far more
// than any text has of common ones, few enough that the table stays small.
constexpr std::size_t HANGUL_CACHE_SIZE = std::size_t{1} << 15;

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

// Whether the clean-up leaves `reading`, as a line of the listing, as it is:
// it holds no mark or を the rules act on and no line end, and does not end
// in the particle は or へ.
bool cleanup_keeps(std::string_view reading) {
  if (reading.ends_with("は") || reading.ends_with("へ")) return false;
  for (std::size_t at = 0; at < reading.size(); ++at) {
    const auto b = static_cast<unsigned char>(reading[at]);
    if (b == '\n') return false;
    if (b != 0xE3 || reading.size() - at < 3) continue;
    const std::string_view character = reading.substr(at, 3);
    if (character == "、" || character == "。" || character == "を") return false;
  }
  return true;
}

// study_hangul(reading) into `out`, whose room is reused: most readings
// need no clean-up, and then neither a listing nor a copy is made.
void assign_study_hangul(std::string& out, std::string_view reading) {
  if (!cleanup_keeps(reading)) {
    out = study_hangul(reading);
    return;
  }
  out.clear();
  (void)append_hangul(out, reading, true);
  const std::string_view kept = trimmed(out);
  if (kept.size() != out.size()) out = std::string(kept);
}

}  // namespace

std::string study_hangul(std::string_view reading) {
  // The listing's line end after the reading is what the particle rules look for.
  std::string listing(reading);
  listing += '\n';
  return std::string(trimmed(kana2hangul(apply_cleanup_rules(std::move(listing)))));
}

StudySheet::StudySheet(std::string_view text, std::string_view line_end, docx::Compression where)
    : document_(where), hangul_(HANGUL_CACHE_SIZE), line_end_size_(line_end.size()) {
  std::size_t converted = 0;
  std::size_t last = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = i;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    converted += end - i;
    i = end;
    if (i == text.size()) break;
    for (std::size_t gap = converted - last;; gap >>= 7) {
      line_end_gaps_ += static_cast<char>((gap & 0x7F) | (gap >= 0x80 ? 0x80 : 0));
      if (gap < 0x80) break;
    }
    last = converted;
    converted += line_end_size_;
    i += text.compare(i, 2, "\r\n") == 0 ? 2 : 1;
  }
  document_.begin_paragraph();
}

std::optional<std::size_t> StudySheet::next_line_end() {
  if (!line_end_read_ && gaps_read_ < line_end_gaps_.size()) {
    std::size_t gap = 0;
    for (unsigned shift = 0;; shift += 7) {
      const auto b = static_cast<unsigned char>(line_end_gaps_[gaps_read_++]);
      gap |= std::size_t{b & 0x7Fu} << shift;
      if (b < 0x80) break;
    }
    line_end_ += gap;
    line_end_read_ = true;
  }
  if (!line_end_read_) return std::nullopt;
  return line_end_;
}

void StudySheet::add(const KanaSegment& segment) noexcept {
  if (failed_) return;
  if (document_.markup_size() > MAX_MARKUP) {
    failure_ = "the study sheet would be larger than " + std::to_string(MAX_MARKUP >> 30) + " GiB";
    failed_ = true;
    return;
  }
  try {
    if (!segment.paired) ++unpaired_;
    std::string_view rest = segment.original;
    // A line end the last segment began.
    const std::size_t skipped = std::min(skip_, rest.size());
    rest.remove_prefix(skipped);
    skip_ -= skipped;
    at_ += skipped;
    // A segment that holds a line end is cut there. Only one piece can carry
    // the reading: where more than one has kana or kanji, none does.
    std::vector<std::string_view>& pieces = pieces_;
    pieces.clear();
    for (std::optional<std::size_t> end = next_line_end(); end && *end < at_ + rest.size();
         end = next_line_end()) {
      const std::size_t before = *end - at_;
      pieces.push_back(rest.substr(0, before));
      const std::size_t passed = std::min(before + line_end_size_, rest.size());
      skip_ = before + line_end_size_ - passed;
      rest.remove_prefix(passed);
      at_ += passed;
      line_end_read_ = false;
    }
    pieces.push_back(rest);
    at_ += rest.size();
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
  } catch (const std::exception& error) {
    failure_ = std::string("the study sheet could not take every segment: ") + error.what();
    failed_ = true;
  }
}

void StudySheet::place(std::string_view original, const KanaSegment& segment, bool wants) {
  if (segment.paired && !segment.reading.empty() && wants) {
    document_.add_ruby(original, hangul_of(segment.reading));
  } else {
    document_.add_text(original);
  }
}

const std::string& StudySheet::hangul_of(const std::string& reading) {
  HangulSlot& slot = hangul_[std::hash<std::string>{}(reading) & (HANGUL_CACHE_SIZE - 1)];
  if (!slot.used || slot.reading != reading) {
    assign_study_hangul(slot.hangul, reading);
    slot.reading = reading;
    slot.used = true;
  }
  return slot.hangul;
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

// The sheet as a document of the job's: each stretch's segments in turn.
class StudySheetConsumer final : public SegmentConsumer {
 public:
  explicit StudySheetConsumer(const SegmentStart& start)
      : sheet_(start.text, start.line_end,
               start.cores >= 2 ? docx::Compression::beside : docx::Compression::here) {}

  void add(const SegmentBatch& segments) noexcept override {
    for (const KanaSegment& segment : *segments) sheet_.add(segment);
  }

  void close(const std::filesystem::path& path) noexcept override { sheet_.close(path); }

  std::string finish(const std::filesystem::path& path) override {
    sheet_.save(path);
    if (sheet_.unpaired() == 0) return {};
    return "study sheet: " + std::to_string(sheet_.unpaired()) +
           " segments written without their reading";
  }

 private:
  StudySheet sheet_;
};

}  // namespace

SegmentDocument study_sheet_document() {
  return {"study sheet", STUDY_SHEET_DOCX, true,
          [](const SegmentStart& start) { return std::make_unique<StudySheetConsumer>(start); }};
}

}  // namespace tavimo
