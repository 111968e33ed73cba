// The user's readings file on arbitrary bytes, and both readers with what it
// finds in a text. The input is the file, a NUL, and the text (without a
// NUL, the whole input is the file and a text of its own is read).
//
// Checked:
//  - a file of any bytes is parsed without a failure, and each line it
//    skips is told once, by a number within the file;
//  - the matches in a text lie in order, none overlapping, none over a line
//    end, none reaching into one of the readings given around them, each
//    marked whole_words, with a reading of hiragana, katakana that has none,
//    or ー;
//  - text that is not UTF-8 has no matches;
//  - read with them, KAKASI gives its own segments of the text but where a
//    match begins and ends with them, which are one segment of the match's
//    reading: nothing else moves;
//  - MeCab reads the text with them whatever they are: the originals join
//    to the text and every reading is valid UTF-8. Its reader is the
//    program's (KAKASI for the kanji it leaves unread), read here rather
//    than in kana workers, so that the fuzzer sees what it runs.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/kakasi/kakasi_converter.hpp"
#include "app/core/mecab/mecab_reader.hpp"
#include "app/core/readers/readers.hpp"
#include "app/core/text/japanese.hpp"
#include "app/core/text/text_file.hpp"
#include "app/core/text/user_readings.hpp"
#include "app/core/text/utf8.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

using tavimo::FixedReading;
using tavimo::KanaSegment;
using tavimo::fuzz::reference_valid;
using tavimo::fuzz::require;

constexpr std::size_t LONGEST_INPUT = 8192;
// A text to read when the input brings none.
constexpr std::string_view OWN_TEXT =
    "小鳥遊さんは富山田園へ。\n山田様と葛\U000E0100城市、東京都\r\nトーキョー。";

bool allowed_in_reading(char32_t c) {
  return (c >= 0x3041 && c <= 0x309F) || (c >= 0x30F7 && c <= 0x30FA) || c == U'ー';
}

// The code points of `text` once each line end is one, and where they are.
struct Places {
  std::vector<char32_t> codes;
  std::size_t length = 0;
};

Places places_of(std::string_view text) {
  Places out;
  const std::vector<char32_t> all = tavimo::fuzz::code_points(text);
  for (std::size_t i = 0; i < all.size(); ++i) {
    out.codes.push_back(all[i]);
    if (all[i] == U'\r' && i + 1 < all.size() && all[i + 1] == U'\n') ++i;
  }
  out.length = out.codes.size();
  return out;
}

// `reading` without variation selectors, which a segment that reads as it
// is written keeps.
std::string without_selectors(std::string_view reading) {
  std::string out;
  for (const char32_t c : tavimo::fuzz::code_points(reading))
    if (!tavimo::is_variation_selector(c)) tavimo::append_utf8(out, c);
  return out;
}

std::vector<KanaSegment> read_all(tavimo::KanaReaderChoice reader, std::string_view text,
                                  std::span<const FixedReading> fixed) {
  static const std::unique_ptr<tavimo::KanaReader> kakasi =
      tavimo::make_kana_reader(tavimo::KanaReaderChoice::kakasi, {}, 1, {});
  static const std::unique_ptr<tavimo::KanaReader> mecab = tavimo::make_stretch_reader(
      "mecab",
      tavimo::mecab_reader_parts(tavimo::shared_mecab_dictionary(TAVIMO_MECAB_DICTIONARY),
                                 tavimo::MECAB_STRETCH,
                                 [] { return tavimo::make_kakasi_converter(); }),
      {}, 1, {});
  std::vector<KanaSegment> out;
  tavimo::KanaReader& chosen = reader == tavimo::KanaReaderChoice::kakasi ? *kakasi : *mecab;
  try {
    require(chosen.read(text, fixed, {},
                        [&](std::vector<KanaSegment> segments) {
                          for (KanaSegment& segment : segments) out.push_back(std::move(segment));
                        }),
            "a reading without a stop ended early");
  } catch (const std::exception& e) {
    tavimo::fuzz::fail("a reader failed on valid UTF-8", e.what());
  }
  std::string originals;
  for (const KanaSegment& segment : out) {
    originals += segment.original;
    require(reference_valid(segment.reading), "a reading that is not valid UTF-8", segment.reading);
  }
  require(originals == text, "the originals do not join to the text", originals);
  return out;
}

void check_matches(const Places& text, std::span<const FixedReading> found,
                   std::span<const FixedReading> around) {
  std::size_t free_from = 0;
  std::size_t next_around = 0;
  for (const FixedReading& match : found) {
    require(match.whole_words && match.length > 0, "a match not marked or empty");
    require(match.start >= free_from, "matches overlap or are out of order");
    free_from = match.start + match.length;
    require(free_from <= text.length, "a match reaches past the text");
    for (std::size_t i = match.start; i < free_from; ++i)
      require(text.codes[i] != U'\r' && text.codes[i] != U'\n', "a match holds a line end");
    while (next_around < around.size() &&
           around[next_around].start + around[next_around].length <= match.start)
      ++next_around;
    require(next_around == around.size() || around[next_around].start >= free_from,
            "a match overlaps a reading around it");
    require(!match.reading.empty() && reference_valid(match.reading), "a bad reading");
    for (const char32_t c : tavimo::fuzz::code_points(match.reading))
      require(allowed_in_reading(c), "a reading with other than hiragana", match.reading);
  }
}

// KAKASI's segments with the matches are its own but where a match begins
// and ends with them.
void check_kakasi(std::string_view text, std::span<const FixedReading> found) {
  const std::vector<KanaSegment> plain = read_all(tavimo::KanaReaderChoice::kakasi, text, {});
  const std::vector<KanaSegment> spliced = read_all(tavimo::KanaReaderChoice::kakasi, text, found);
  std::size_t next_plain = 0;
  std::size_t at = 0;  // code points
  std::size_t next_match = 0;
  for (const KanaSegment& segment : spliced) {
    const std::size_t length = tavimo::fuzz::code_points(segment.original).size();
    while (next_match < found.size() && found[next_match].start < at) ++next_match;
    if (next_match < found.size() && found[next_match].start == at &&
        found[next_match].length == length &&
        without_selectors(segment.reading) == found[next_match].reading && segment.paired) {
      // The plain segments it stands for end where it does.
      std::size_t covered = 0;
      while (covered < length && next_plain < plain.size())
        covered += tavimo::fuzz::code_points(plain[next_plain++].original).size();
      require(covered == length, "a match split a segment of KAKASI's", segment.original);
    } else {
      require(next_plain < plain.size() && plain[next_plain].original == segment.original &&
                  plain[next_plain].reading == segment.reading &&
                  plain[next_plain].paired == segment.paired,
              "a segment outside the matches moved", segment.original);
      ++next_plain;
    }
    at += length;
  }
  require(next_plain == plain.size(), "segments were lost");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > LONGEST_INPUT) return 0;
  const std::vector<std::string_view> fields =
      tavimo::fuzz::fields(tavimo::fuzz::as_text(data, size), 2);
  const bool own_text = tavimo::fuzz::as_text(data, size).find('\0') == std::string_view::npos;
  const std::string_view file = own_text ? tavimo::fuzz::as_text(data, size) : fields[0];
  const std::string_view text = own_text ? OWN_TEXT : fields[1];

  std::size_t lines = 1;
  for (const char c : file) lines += c == '\n' ? 1 : 0;
  std::size_t last_skipped = 0;
  const tavimo::UserReadings readings =
      tavimo::UserReadings::parse(file, [&](std::size_t line, std::string_view why) {
        require(line > last_skipped && line <= lines, "a skipped line out of order or range");
        require(!why.empty(), "a line skipped without a reason");
        last_skipped = line;
      });

  if (!reference_valid(text)) {
    require(readings.matches(text).empty(), "matches in text that is not valid UTF-8");
    return 0;
  }
  const Places places = places_of(text);
  const std::vector<FixedReading> found = readings.matches(text);
  check_matches(places, found, {});
  // The author's readings, as every other match would be: the others keep
  // clear of them.
  std::vector<FixedReading> around;
  for (std::size_t i = 1; i < found.size(); i += 2) around.push_back(found[i]);
  check_matches(places, readings.matches(text, around), around);

  // The reader sees each line end as one character, as the job gives it.
  const std::string read = tavimo::replace_line_ends(text, "\u3000");
  check_kakasi(read, found);
  static_cast<void>(read_all(tavimo::KanaReaderChoice::mecab, read, found));
  return 0;
}
