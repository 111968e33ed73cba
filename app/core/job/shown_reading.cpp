#include "app/core/job/shown_reading.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>

#include "app/core/hangul/kana2hangul.hpp"
#include "app/core/text/cleanup_rules.hpp"
#include "app/core/text/japanese.hpp"
#include "app/core/text/utf8.hpp"

namespace tavimo {
namespace {

constexpr std::string_view IDEOGRAPHIC_SPACE = "\u3000";

// How many readings a cache keeps the Hangul of, a power of two; far more
// than any text has of common ones, few enough that the table stays small.
constexpr std::size_t HANGUL_CACHE_SIZE = std::size_t{1} << 15;

// Where `text` ends once the spaces at its ends are left out.
std::pair<std::size_t, std::size_t> trimmed_range(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  for (;;) {
    if (begin < end && text[begin] == ' ') {
      ++begin;
    } else if (text.substr(begin, end - begin).starts_with(IDEOGRAPHIC_SPACE)) {
      begin += IDEOGRAPHIC_SPACE.size();
    } else if (end > begin && text[end - 1] == ' ') {
      --end;
    } else if (text.substr(begin, end - begin).ends_with(IDEOGRAPHIC_SPACE)) {
      end -= IDEOGRAPHIC_SPACE.size();
    } else {
      return {begin, end};
    }
  }
}

// The small kana, which belong to the mora before them.
bool is_small_kana(char32_t c) {
  switch (c) {
    case U'ぁ':
    case U'ぃ':
    case U'ぅ':
    case U'ぇ':
    case U'ぉ':
    case U'ゃ':
    case U'ゅ':
    case U'ょ':
    case U'ゎ':
    case U'ァ':
    case U'ィ':
    case U'ゥ':
    case U'ェ':
    case U'ォ':
    case U'ャ':
    case U'ュ':
    case U'ョ':
    case U'ヮ':
      return true;
    default:
      return false;
  }
}

// What a mora ends with: a kana, small or not, or the long vowel mark.
bool ends_mora(char32_t c) {
  const Script script = script_of(c);
  return script == Script::hiragana || script == Script::katakana || c == U'ー';
}

// The characters of a reading that the clean-up rules keep, in order, as
// they are: all but the marks whose runs it shortens and the pauses it puts
// in. A mark of the accent is placed by how many of them stand before it.
bool kept_by_cleanup(char32_t c) { return c != U'、' && c != U'。' && c != U'\u3000' && c != '\n'; }

// A mark of an accent in the cleaned-up reading: a fall after byte `at`, or
// a phrase that begins at it.
struct Mark {
  std::size_t at = 0;
  bool fall = false;
};

// The marks of `accent` at their places in `clean`, the cleaned-up reading
// of `accent`; falls before phrases at one place.
std::vector<Mark> place_marks(std::string_view accent, std::string_view clean) {
  // Each mark by the kept characters before it.
  std::vector<std::pair<std::size_t, bool>> counted;
  std::size_t kept = 0;
  for (std::size_t at = 0; at < accent.size();) {
    if (accent[at] == ' ') {
      counted.emplace_back(kept, false);
      ++at;
    } else if (accent.substr(at).starts_with(DOWNSTEP)) {
      counted.emplace_back(kept, true);
      at += DOWNSTEP.size();
    } else {
      kept += kept_by_cleanup(next_code_point(accent, at)) ? 1 : 0;
    }
  }
  // Where the nth kept character of `clean` begins and ends.
  std::vector<std::size_t> starts;
  std::vector<std::size_t> ends;
  for (std::size_t at = 0; at < clean.size();) {
    const std::size_t start = at;
    if (kept_by_cleanup(next_code_point(clean, at))) {
      starts.push_back(start);
      ends.push_back(at);
    }
  }
  std::vector<Mark> marks;
  for (const auto& [before, fall] : counted) {
    if (fall) {
      marks.push_back(
          {before == 0 || ends.empty() ? 0 : ends[std::min(before, ends.size()) - 1], true});
    } else {
      marks.push_back({before < starts.size() ? starts[before] : clean.size(), false});
    }
  }
  std::stable_sort(marks.begin(), marks.end(), [](const Mark& a, const Mark& b) {
    return a.at != b.at ? a.at < b.at : a.fall && !b.fall;
  });
  return marks;
}

// The part of a key's Hangul that the mark after it follows: without the
// pause or comma that a particle's key keeps.
std::size_t syllables_of(std::string_view hangul) {
  std::size_t end = hangul.size();
  while (hangul.substr(0, end).ends_with(IDEOGRAPHIC_SPACE) ||
         hangul.substr(0, end).ends_with("、"))
    end -= IDEOGRAPHIC_SPACE.size();
  return end;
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
  const auto [begin, end] = trimmed_range(out);
  if (end != out.size()) out.resize(end);
  if (begin != 0) out.erase(0, begin);
}

}  // namespace

std::string study_hangul(std::string_view reading) {
  // The listing's line end after the reading is what the particle rules look for.
  std::string listing(reading);
  listing += '\n';
  const std::string hangul = kana2hangul(apply_cleanup_rules(std::move(listing)));
  const auto [begin, end] = trimmed_range(hangul);
  return hangul.substr(begin, end - begin);
}

std::string_view known_accent(const KanaSegment& segment) {
  const std::string_view accent = segment.accent;
  const std::string_view reading = segment.reading;
  if (accent.empty() || !is_valid_utf8(accent)) return {};
  std::size_t matched = 0;  // bytes of the reading
  char32_t before = 0;      // the reading's character before, 0 at its start
  bool fell = false;        // a mark follows it
  bool cut = false;         // a mark or a space follows it
  for (std::size_t at = 0; at < accent.size();) {
    if (accent[at] == ' ') {
      cut = true;
      ++at;
    } else if (accent.substr(at).starts_with(DOWNSTEP)) {
      if (fell || !ends_mora(before)) return {};
      fell = cut = true;
      at += DOWNSTEP.size();
    } else {
      const std::size_t start = at;
      const char32_t c = next_code_point(accent, at);
      if (reading.substr(matched, at - start) != accent.substr(start, at - start)) return {};
      // A mark or a space before a small kana stands inside a mora.
      if (cut && is_small_kana(c)) return {};
      matched += at - start;
      before = c;
      fell = cut = false;
    }
  }
  return matched == reading.size() ? accent : std::string_view{};
}

std::string unspaced(std::string_view accent) {
  std::string out(accent);
  out.erase(std::remove(out.begin(), out.end(), ' '), out.end());
  return out;
}

std::string marked_hangul(std::string_view accent) {
  std::string reading = unspaced(accent);
  for (std::size_t at = reading.find(DOWNSTEP); at != std::string::npos;
       at = reading.find(DOWNSTEP))
    reading.erase(at, DOWNSTEP.size());
  if (reading.size() == accent.size()) return study_hangul(reading);
  reading += '\n';
  const std::string clean = apply_cleanup_rules(std::move(reading));
  const std::vector<Mark> marks = place_marks(accent, clean);
  std::string out;
  std::vector<std::size_t> spaces;  // where in `out` a phrase begins
  std::size_t next = 0;             // the first mark not placed
  // The marks at `at`, between two characters of `clean`.
  const auto place = [&](std::size_t at) {
    for (; next < marks.size() && marks[next].at == at; ++next) {
      if (marks[next].fall) {
        out += DOWNSTEP;
      } else {
        spaces.push_back(out.size());
      }
    }
  };
  std::size_t at = 0;          // in `clean`
  std::size_t characters = 0;  // before `at`
  // Copies the characters up to the `end`th and the marks between them.
  const auto pass_to = [&](std::size_t end) {
    for (; characters < end && at < clean.size(); ++characters) {
      place(at);
      const std::size_t start = at;
      (void)next_code_point(clean, at);
      out.append(clean, start, at - start);
    }
  };
  for (const HangulKey& key : hangul_keys(clean)) {
    pass_to(key.start);
    place(at);
    // A phrase that begins inside the key begins with its syllable; a fall
    // inside it or at its end follows the syllable.
    const std::size_t end = advance_code_points(clean, at, key.length);
    bool fall = false;
    for (; next < marks.size() &&
           (marks[next].at < end || (marks[next].at == end && marks[next].fall));
         ++next) {
      if (marks[next].fall) {
        fall = true;
      } else {
        spaces.push_back(out.size());
      }
    }
    const std::size_t syllables = syllables_of(key.hangul);
    out += key.hangul.substr(0, syllables);
    if (fall) out += DOWNSTEP;
    out += key.hangul.substr(syllables);
    at = end;
    characters += key.length;
  }
  pass_to(std::numeric_limits<std::size_t>::max());
  place(clean.size());
  const auto [begin, end] = trimmed_range(out);
  std::string hangul;
  std::size_t copied = begin;
  for (const std::size_t space : spaces) {
    const std::size_t to = std::clamp(space, begin, end);
    if (to < copied) continue;
    hangul.append(out, copied, to - copied);
    if (!hangul.ends_with(' ')) hangul += ' ';
    copied = to;
  }
  hangul.append(out, copied, end - copied);
  return hangul;
}

HangulCache::HangulCache() : slots_(HANGUL_CACHE_SIZE) {}

const std::string& HangulCache::hangul(std::string_view reading, std::string_view accent) {
  const bool marked = !accent.empty();
  const std::string_view key = marked ? accent : reading;
  Slot& slot = slots_[std::hash<std::string_view>{}(key) & (HANGUL_CACHE_SIZE - 1)];
  if (!slot.used || slot.marked != marked || slot.key != key) {
    if (marked) {
      slot.hangul = marked_hangul(accent);
    } else {
      assign_study_hangul(slot.hangul, reading);
    }
    slot.key = key;
    slot.marked = marked;
    slot.used = true;
  }
  return slot.hangul;
}

}  // namespace tavimo
