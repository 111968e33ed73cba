// The MeCab converter end to end on arbitrary bytes, with fixed readings made
// from the input's second field (see fixed_readings below).
//
// Checked:
//  - text that is not UTF-8 is refused with std::invalid_argument, and so is
//    nothing else;
//  - MeCab never stops the program (its CHECK_DIE ends the process, which
//    libFuzzer reports as a crash) and never hangs;
//  - the originals of the segments join to the text, no segment is empty and
//    every reading is valid UTF-8;
//  - every character without a reading (control characters, spaces, the
//    marks 、 and 。, Hangul, everything beyond the Basic Multilingual Plane)
//    comes out unchanged and in order;
//  - each fixed stretch lies within one segment, whose reading holds the
//    fixed reading;
//  - every segment with a reading has an accent, which is that reading with
//    spaces and falls (ꜜ) put in;
//  - the same text reads the same the second time: nothing is left behind in
//    the tagger;
//  - cut by the MeCab reader's cut rule wherever it allows, the stretches
//    read one by one give the segments of the text in one piece, accents
//    and all.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/mecab/mecab_converter.hpp"
#include "app/core/mecab/mecab_stretches.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

using tavimo::FixedReading;
using tavimo::KanaSegment;
using tavimo::fuzz::fail;
using tavimo::fuzz::reference_valid;
using tavimo::fuzz::require;

// Long enough for a few of the converter's pieces.
constexpr std::size_t LONGEST_INPUT = 12'000;

bool without_reading(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == U' ' || c == 0x3000 || c == U'、' ||
         c == U'。' || (c >= 0xAC00 && c <= 0xD7A3) || c >= 0x10000;
}

std::u32string kept(std::string_view valid) {
  std::u32string out;
  for (const char32_t c : tavimo::fuzz::code_points(valid))
    if (without_reading(c)) out += c;
  return out;
}

// Readings a fixed stretch may get, and what the converter makes of each.
struct Candidate {
  std::string_view given;
  std::string_view read;  // empty: nothing to read, the stretch is passed over
};
constexpr Candidate CANDIDATES[] = {
    {"かんじ", "かんじ"}, {"トウキョウ", "とうきょう"}, {"ｶﾞｷﾞ", "がぎ"}, {"は", "は"},
    {"\n", ""},           {"に\tち", "にち"},           {"ゔ", "ゔ"},     {"ヴ", "ぶ"},
};

// Fixed readings from `plan`, three bytes each: how far after the last one
// the next starts, how long it is, which reading it gets. None overlap.
std::vector<FixedReading> fixed_readings(std::string_view plan, std::size_t length,
                                         std::vector<std::string_view>& read) {
  std::vector<FixedReading> out;
  std::size_t at = 0;
  for (std::size_t i = 0; i + 3 <= plan.size(); i += 3) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(plan[i + k]); };
    const std::size_t start = at + byte(0) % 8;
    const std::size_t count = 1 + byte(1) % 6;
    if (start + count > length) break;
    const Candidate& candidate = CANDIDATES[byte(2) % std::size(CANDIDATES)];
    out.push_back({start, count, std::string(candidate.given)});
    read.push_back(candidate.read);
    at = start + count;
  }
  return out;
}

// `text` without the spaces and falls that an accent puts into a reading.
std::string without_accent_marks(std::string_view text) {
  constexpr std::string_view FALL = "ꜜ";
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    if (text.substr(at).starts_with(FALL)) {
      at += FALL.size();
    } else if (text[at] == ' ') {
      ++at;
    } else {
      out += text[at++];
    }
  }
  return out;
}

std::size_t byte_of(std::string_view valid, std::size_t code_point) {
  std::size_t at = 0;
  for (; code_point > 0 && at < valid.size(); --code_point)
    at += tavimo::fuzz::reference_sequence(valid, at);
  return at;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > LONGEST_INPUT) return 0;
  static const std::unique_ptr<tavimo::MecabConverter> converter =
      tavimo::make_mecab_converter(tavimo::MecabDictionary::load(TAVIMO_MECAB_DICTIONARY));
  const std::vector<std::string_view> fields =
      tavimo::fuzz::fields(tavimo::fuzz::as_text(data, size), 2);
  // Without a second field the whole input is the text, NULs and all.
  const std::string_view text = fields[1].empty() ? tavimo::fuzz::as_text(data, size) : fields[0];

  if (!reference_valid(text)) {
    try {
      static_cast<void>(converter->segments(text));
      fail("the converter took text that is not valid UTF-8");
    } catch (const std::invalid_argument&) {
    }
    return 0;
  }
  const std::size_t length = tavimo::fuzz::code_points(text).size();
  std::vector<std::string_view> read;
  const std::vector<FixedReading> fixed = fixed_readings(fields[1], length, read);

  std::vector<KanaSegment> segments;
  try {
    segments = converter->segments(text, fixed);
  } catch (const std::exception& e) {
    fail("the converter failed on valid UTF-8", e.what());
  }
  std::string originals;
  std::string readings;
  std::vector<std::size_t> ends;  // where each segment ends in the text
  for (const KanaSegment& segment : segments) {
    require(!segment.original.empty() && !segment.reading.empty(), "an empty segment",
            segment.original);
    require(reference_valid(segment.reading), "a reading that is not valid UTF-8", segment.reading);
    require(!segment.accent.empty() &&
                without_accent_marks(segment.accent) == without_accent_marks(segment.reading),
            "an accent that is not its segment's reading", segment.accent);
    originals += segment.original;
    readings += segment.reading;
    ends.push_back(originals.size());
  }
  require(originals == text, "the originals do not join to the text", originals);

  // The text outside the fixed stretches, whose readings replace theirs.
  std::string outside;
  std::size_t outside_from = 0;
  for (std::size_t i = 0; i < fixed.size(); ++i) {
    if (read[i].empty()) continue;
    const std::size_t begin = byte_of(text, fixed[i].start);
    const std::size_t end = byte_of(text, fixed[i].start + fixed[i].length);
    outside += text.substr(outside_from, begin - outside_from);
    outside_from = end;
    std::size_t segment = 0;
    while (ends[segment] <= begin) ++segment;
    require(ends[segment] >= end, "a fixed stretch was cut between segments",
            text.substr(begin, end - begin));
    require(segments[segment].reading.find(read[i]) != std::string::npos,
            "a fixed stretch was not read as given", segments[segment].reading);
  }
  outside += text.substr(outside_from);
  require(kept(readings) == kept(outside),
          "characters without a reading did not come through as they were", readings);

  std::string again;
  for (const KanaSegment& segment : converter->segments(text, fixed)) again += segment.reading;
  require(again == readings, "the same text read differently the second time", again);

  std::vector<KanaSegment> stretched;
  for (const tavimo::Stretch& stretch : tavimo::mecab_stretches(text, fixed, 1)) {
    for (KanaSegment& segment : converter->segments(
             text.substr(stretch.begin, stretch.end - stretch.begin), stretch.fixed))
      stretched.push_back(std::move(segment));
  }
  require(stretched.size() == segments.size(), "the stretches gave other segments", text);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    require(stretched[i].original == segments[i].original &&
                stretched[i].reading == segments[i].reading &&
                stretched[i].accent == segments[i].accent,
            "the stretches gave other segments", stretched[i].original);
  }
  return 0;
}
