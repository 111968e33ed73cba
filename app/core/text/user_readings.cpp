/*
 * Turns a user's list of words and kana readings, one tab-separated pair a line, into fixed
 * readings for stretches of a text. entry_of checks and normalises a line, and parse puts the good
 * ones into a trie through add. matches walks a text over that trie, taking the longest word at
 * each place and keeping clear of readings the author has already fixed. settle_fixed_readings
 * merges both kinds by position, counted in code points with a CR LF as one. A bad line or an
 * unreadable list is reported and passed over instead of stopping the caller.
 */
#include "app/core/text/user_readings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <system_error>
#include <utility>

#include "app/core/paths.hpp"
#include "app/core/text/japanese.hpp"
#include "app/core/text/text_file.hpp"
#include "app/core/text/utf8.hpp"

namespace tavimo {
namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr char32_t LONG_VOWEL = U'ー';

// A tab does not count: if it did, trimming a line that starts with one would drop the separator,
// and entry_of would report a missing tab instead of a missing word.
bool is_space(char32_t c) { return c == U' ' || c == U'\u3000'; }

bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// `text` without the spaces at either end.
std::u32string_view trimmed(std::u32string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// next_code_point moves `at` on by itself. The byte count is an upper bound on the characters, so
// the reserve suffices.
std::u32string code_points_of(std::string_view valid) {
  std::u32string out;
  out.reserve(valid.size());
  for (std::size_t at = 0; at < valid.size();) out += next_code_point(valid, at);
  return out;
}

// "U+0061", as a message names a character without printing it.
std::string code_name(char32_t c) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
  return name;
}

bool is_kana(char32_t c) {
  const Script script = script_of(c);
  return c == LONG_VOWEL || script == Script::hiragana || script == Script::katakana ||
         script == Script::kana_sign || script == Script::half_width_katakana || c == U'ﾞ' ||
         c == U'ﾟ';
}

// A line's entry, or why there is none; nothing at all for a comment or a
// line of spaces.
struct LineEntry {
  std::u32string word;
  std::string reading;
  // Empty when word and reading can be used; parse tests this before it calls add.
  std::string fault;
};

std::optional<LineEntry> entry_of(std::string_view line) {
  if (!is_valid_utf8(line)) return LineEntry{{}, {}, "it is not valid UTF-8"};
  const std::u32string codes = code_points_of(line);
  const std::u32string_view whole = trimmed(codes);
  if (whole.empty() || whole.front() == U'#') return std::nullopt;
  // The first tab divides the line. A second one lands in the reading and is refused there as
  // U+0009.
  const std::size_t tab = whole.find(U'\t');
  if (tab == std::u32string_view::npos)
    return LineEntry{{}, {}, "no tab between the word and its reading"};
  LineEntry entry;
  // Selectors are dropped here and skipped over in matches, so a word is found whether or not the
  // list or the text carries them.
  for (const char32_t c : trimmed(whole.substr(0, tab)))
    if (!is_variation_selector(c)) entry.word += c;
  const std::u32string_view reading = trimmed(whole.substr(tab + 1));
  // The first check that fails names the fault, and `reading` stays unset. The empty-word check
  // also protects add, which takes the word's first character.
  if (entry.word.empty()) {
    entry.fault = "no word before the tab";
  } else if (reading.empty()) {
    entry.fault = "no reading after the tab";
  } else if (const auto bad = std::find_if(entry.word.begin(), entry.word.end(), is_control);
             bad != entry.word.end()) {
    entry.fault = "the word holds the control character " + code_name(*bad);
  } else if (const auto other = std::find_if_not(reading.begin(), reading.end(), is_kana);
             other != reading.end()) {
    entry.fault = "the reading holds " + code_name(*other) + ", which is not kana";
  } else if (entry.word.size() > MOST_USER_WORD) {
    entry.fault = "the word is longer than " + std::to_string(MOST_USER_WORD) + " characters";
  } else if (reading.size() > MOST_USER_READING) {
    entry.fault = "the reading is longer than " + std::to_string(MOST_USER_READING) + " characters";
  } else {
    std::string kana;
    for (const char32_t c : reading) append_utf8(kana, c);
    entry.reading = hiragana_of(kana);
  }
  return entry;
}

// A code point is below 0x110000 and so fits in 21 bits; the node sits above them and no two edges
// share a key. Node 1 with U+0061 gives 0x200061.
constexpr std::uint64_t edge_key(std::uint32_t node, char32_t code) {
  return std::uint64_t{node} << 21 | code;
}

// A place in a text: its byte, and its code point once each line end is one.
struct Place {
  std::size_t byte = 0;
  std::size_t code_point = 0;
};

bool is_line_end(char32_t c) { return c == U'\r' || c == U'\n'; }

// Moves `place` past the character there, a CR LF as one.
char32_t step(std::string_view text, Place& place) {
  // For "a\r\nb" the second step returns the CR and leaves the place at byte 3, code point 2,
  // which is where b stands.
  const char32_t c = next_code_point(text, place.byte);
  if (c == U'\r' && place.byte < text.size() && text[place.byte] == '\n') ++place.byte;
  ++place.code_point;
  return c;
}

// "readings.tsv", the file as a message names it: its name, with what could
// play tricks on a terminal made '?'.
std::string shown_file(const std::filesystem::path& file) {
  std::string name = utf8_from_path(file.filename());
  if (!is_valid_utf8(name)) return "the readings file";
  std::string out;
  for (std::size_t at = 0; at < name.size();) {
    const char32_t c = next_code_point(name, at);
    if (is_control(c)) {
      out += '?';
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

bool is_blank(std::string_view reading) {
  if (reading.empty() || !is_valid_utf8(reading)) return false;
  for (std::size_t at = 0; at < reading.size();)
    if (!is_space(next_code_point(reading, at))) return false;
  return true;
}

}  // namespace

UserReadings UserReadings::parse(std::string_view bytes, const SkippedLine& skipped) {
  UserReadings out;
  // Left in place, the mark would become part of the first word, or hide the '#' of a comment on
  // the first line.
  if (bytes.starts_with(BYTE_ORDER_MARK)) bytes.remove_prefix(BYTE_ORDER_MARK.size());
  std::size_t number = 0;
  // After a final LF this runs once more on an empty line, which entry_of passes over in silence.
  // Without one, `from` ends up past the size and the loop stops.
  for (std::size_t from = 0; from <= bytes.size();) {
    std::size_t end = bytes.find('\n', from);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(from, end - from);
    from = end + 1;
    // Comments and blank lines count too, so the number reported is the line's place in the file.
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::optional<LineEntry> entry = entry_of(line);
    if (!entry) continue;
    if (!entry->fault.empty()) {
      if (skipped) skipped(number, entry->fault);
      continue;
    }
    out.add(entry->word, std::move(entry->reading));
  }
  return out;
}

void UserReadings::add(std::u32string_view word, std::string reading) {
  // One flag per code point, set for those that begin a word, lets matches pass other characters
  // without an edge lookup.
  if (first_.empty()) first_.resize(0x110000);
  first_[word.front()] = true;
  std::uint32_t node = 0;
  for (const char32_t c : word) {
    // nodes_ is the number offered to a new node and moves on only when the edge was missing.
    // After "ab", adding "ac" reuses the edge for a and makes one for c.
    const auto [edge, fresh] = edges_.try_emplace(edge_key(node, c), nodes_);
    if (fresh) ++nodes_;
    node = edge->second;
  }
  // A word listed twice keeps the reading of its later line.
  readings_[node] = std::move(reading);
}

const std::uint32_t* UserReadings::child(std::uint32_t node, char32_t code) const {
  const auto found = edges_.find(edge_key(node, code));
  return found == edges_.end() ? nullptr : &found->second;
}

// `around` must be in order of start, since next_around only moves forward. Starts and lengths
// count code points as step does, and the results come out in text order without overlapping.
std::vector<FixedReading> UserReadings::matches(std::string_view text,
                                                std::span<const FixedReading> around,
                                                std::size_t most) const {
  std::vector<FixedReading> out;
  if (empty() || !is_valid_utf8(text)) return out;
  std::size_t next_around = 0;
  for (Place at; at.byte < text.size() && out.size() < most;) {
    while (next_around < around.size() &&
           around[next_around].start + around[next_around].length <= at.code_point)
      ++next_around;
    // No match reaches into the author's next reading, nor starts in one.
    const std::size_t stop = next_around < around.size() ? around[next_around].start : SIZE_MAX;
    Place walk = at;
    const char32_t first = step(text, walk);
    // With an author's reading at 3 of length 2, places 3 and 4 are stepped over here; at 5 that
    // reading is behind and `stop` moves to the next one.
    if (at.code_point >= stop || !first_[first]) {
      at = walk;
      continue;
    }
    std::optional<std::pair<Place, const std::string*>> longest;
    const std::uint32_t* node = child(0, first);
    while (node != nullptr) {
      // A selector belongs to the character before it.
      Place after = walk;
      while (after.byte < text.size()) {
        Place next = after;
        if (!is_variation_selector(step(text, next))) break;
        after = next;
      }
      // Ending exactly at `stop` is allowed, as the match then only touches the author's reading.
      if (after.code_point > stop) break;
      walk = after;
      // A longer word replaces the shorter one found on the way. With "ab" and "abcd" listed,
      // "abce" follows the edges to c, fails at e and keeps "ab"; the search resumes at c.
      if (const auto reading = readings_.find(*node); reading != readings_.end())
        longest.emplace(walk, &reading->second);
      if (walk.byte >= text.size()) break;
      Place next = walk;
      const char32_t c = step(text, next);
      // A word is not matched across a line end.
      if (is_line_end(c)) break;
      node = child(*node, c);
      walk = next;
    }
    if (!longest) {
      step(text, at);
      continue;
    }
    out.push_back(
        {at.code_point, longest->first.code_point - at.code_point, *longest->second, true});
    at = longest->first;
  }
  return out;
}

UserReadings read_user_readings(const std::filesystem::path& file,
                                const std::function<void(std::string_view)>& report) {
  const auto say = [&](const std::string& line) {
    if (report) report(line);
  };
  std::error_code error;
  // symlink_status does not follow a link, so a dangling one gets past this check and is reported
  // by read_file's failure, while a missing file gives no readings and no message.
  if (file.empty() || !std::filesystem::exists(std::filesystem::symlink_status(file, error)))
    return {};
  const std::string shown = shown_file(file);
  std::string bytes;
  try {
    bytes = read_file(file, MAX_USER_READINGS_BYTES);
  } catch (const FileError& failure) {
    say(shown + " not used: " + failure.reason());
    return {};
  }
  std::size_t skipped = 0;
  // Lines beyond the limit are still counted, so that one closing message can give their number.
  UserReadings readings = UserReadings::parse(bytes, [&](std::size_t line, std::string_view why) {
    if (++skipped <= MOST_SKIPPED_LINES_NAMED)
      say(shown + " line " + std::to_string(line) + " skipped: " + std::string(why));
  });
  if (skipped > MOST_SKIPPED_LINES_NAMED)
    say(shown + ": " + std::to_string(skipped - MOST_SKIPPED_LINES_NAMED) + " more lines skipped");
  return readings;
}

// `author` must be sorted by start, both for matches and for the merge below.
std::vector<FixedReading> settle_fixed_readings(
    std::string_view text, std::vector<FixedReading> author, const UserReadings& user,
    const std::function<void(std::string_view)>& report) {
  // Readings made only of plain or ideographic spaces become one plain space; an empty reading
  // stays empty.
  for (FixedReading& reading : author)
    if (is_blank(reading.reading)) reading.reading = " ";
  std::vector<FixedReading> mine = user.matches(text, author);
  if (mine.empty()) return author;
  if (mine.size() >= MOST_USER_MATCHES && report)
    report("the user's readings: " + std::to_string(MOST_USER_MATCHES) +
           " matches held; the text after the last of them reads without them");
  std::vector<FixedReading> out;
  out.reserve(author.size() + mine.size());
  // Where two starts are equal, std::merge puts the author's reading first.
  std::merge(std::make_move_iterator(author.begin()), std::make_move_iterator(author.end()),
             std::make_move_iterator(mine.begin()), std::make_move_iterator(mine.end()),
             std::back_inserter(out),
             [](const FixedReading& a, const FixedReading& b) { return a.start < b.start; });
  return out;
}

void make_user_readings_file(const std::filesystem::path& file) {
  std::error_code error;
  if (std::filesystem::exists(std::filesystem::symlink_status(file, error))) return;
  const std::string what = "cannot make '" + utf8_from_path(file) + "'";
  if (file.has_parent_path()) {
    std::filesystem::create_directories(file.parent_path(), error);
    if (error) throw FileError(what + ": " + error.message(), error.message());
  }
  // Made afresh, never through a link, and never over a file that appeared
  // meanwhile.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    // Someone else made the file after the check above, and theirs is kept.
    if (errno == EEXIST) return;
    const std::string reason = std::generic_category().message(errno);
    throw FileError(what + ": " + reason, reason);
  }
  std::string_view left = USER_READINGS_EXAMPLE;
  int failure = 0;
  while (!left.empty() && failure == 0) {
    const ssize_t written = ::write(fd, left.data(), left.size());
    if (written < 0 && errno == EINTR) continue;
    // A write that returns 0 sets no errno, so it is taken as EIO; otherwise the loop could spin
    // without progress.
    if (written <= 0) {
      failure = written < 0 ? errno : EIO;
    } else {
      left.remove_prefix(static_cast<std::size_t>(written));
    }
  }
  // close can bring up a late write error, but an earlier failure is the one reported.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  // A half-written file has to go, or the next call would find it there and leave it as it is.
  if (failure != 0) {
    ::unlink(file.c_str());
    const std::string reason = std::generic_category().message(failure);
    throw FileError(what + ": " + reason, reason);
  }
}

}  // namespace tavimo
