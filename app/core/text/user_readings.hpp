#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/core/text/fixed_reading.hpp"

namespace tavimo {

// The user's own readings: a plain UTF-8 file that the user edits, one entry
// a line, the word as it is written, a tab and its reading in hiragana or
// katakana (ー allowed). A line whose first character is # is a comment, and
// an empty line is none; spaces around either side do not count.
//
//   # names
//   月見里	やまなし
//   葛城	カツラギ

// Its name in the settings folder, beside tavimo.conf.
inline constexpr std::string_view USER_READINGS_FILE = "readings.tsv";
// The most the file may hold: some 30 000 names. A larger file is not read
// at all (see read_user_readings).
inline constexpr std::uint64_t MAX_USER_READINGS_BYTES = std::uint64_t{1} << 20;
// The longest word and the longest reading an entry may have, in code points.
inline constexpr std::size_t MOST_USER_WORD = 64;
inline constexpr std::size_t MOST_USER_READING = 256;
// How many lines that cannot be used are named one by one; one more line
// counts the rest.
inline constexpr std::size_t MOST_SKIPPED_LINES_NAMED = 20;
// The most matches in one text, some 50 MB of fixed readings: far more than
// the names of any book, and a bound on what an entry found at nearly every
// character (a single kana) can cost.
inline constexpr std::size_t MOST_USER_MATCHES = 1'000'000;

// What a new file holds: how to add an entry, and an example that is a
// comment itself.
inline constexpr std::string_view USER_READINGS_EXAMPLE =
    "# Tavimo: your own readings, used by KAKASI and by MeCab from the next 変換 on.\n"
    "# One a line: the word as it is written, a tab, its reading in hiragana or\n"
    "# katakana. The longest word that matches wins over the dictionary, where the\n"
    "# reader finds a word of its own beginning and ending there; the author's ruby\n"
    "# wins over it. A line that begins with # is a comment. For example (without\n"
    "# the # in front):\n"
    "#月見里\tやまなし\n";

// Told each line of the file that cannot be used: its number (from 1) and why.
using SkippedLine = std::function<void(std::size_t line, std::string_view why)>;

// The entries of a readings file, immutable once made. Variation selectors
// (see is_variation_selector) are no part of a word: an entry for 葛城 is
// found in 葛󠄀城 too.
class UserReadings {
 public:
  // No entries.
  UserReadings() = default;

  // The entries of the file's bytes. A line that cannot be used (no tab, an
  // empty side, a reading with other than kana, a word with a control
  // character, a side longer than its limit, bytes that are not UTF-8) is
  // skipped and `skipped` told; of a word given twice the later line holds.
  // A byte-order mark at the start and CR LF line ends are taken.
  [[nodiscard]] static UserReadings parse(std::string_view bytes, const SkippedLine& skipped = {});

  [[nodiscard]] std::size_t size() const { return readings_.size(); }
  [[nodiscard]] bool empty() const { return readings_.empty(); }

  // The longest entry that matches at each place of `text`, from the left,
  // the next looked for after it: none overlapping another or one of
  // `around` (the author's readings, in order, none overlapping), each
  // marked whole_words, its reading in hiragana. In code points of `text`
  // once each of its line ends (CR LF, CR or LF) is one character, as the
  // job counts the author's readings; no match holds a line end, and a
  // match takes the variation selectors after its last character. The first
  // `most` of them; text that is not valid UTF-8 has none.
  //
  //   parse("月見里\tやまなし").matches("月見里さん") == {{0, 3, "やまなし", true}}
  [[nodiscard]] std::vector<FixedReading> matches(std::string_view text,
                                                  std::span<const FixedReading> around = {},
                                                  std::size_t most = MOST_USER_MATCHES) const;

 private:
  void add(std::u32string_view word, std::string reading);
  // The node that `code` leads to from `node`, or none.
  [[nodiscard]] const std::uint32_t* child(std::uint32_t node, char32_t code) const;

  // A trie of the words: node 0 is the root, an edge is found by its node
  // and the code point it takes.
  std::unordered_map<std::uint64_t, std::uint32_t> edges_;
  std::uint32_t nodes_ = 1;
  std::unordered_map<std::uint32_t, std::string> readings_;  // the node a word ends at
  // Whether a word starts with a code point, so that most places of a text
  // cost one look.
  std::vector<bool> first_;
};

// The user's readings in `file`, read once. Nothing at `file`, or an empty
// path, is no readings and no news. A file that cannot be read (a folder, a
// FIFO or a device, which is never opened; more than
// MAX_USER_READINGS_BYTES; unreadable) is not used at all: `report` is told
// why in one line and the readings are none. Each line that cannot be used
// is told as "readings.tsv line 3 skipped: no tab between the word and its
// reading", the first MOST_SKIPPED_LINES_NAMED of them, and then how many
// more there were. Never throws on the file's account.
[[nodiscard]] UserReadings read_user_readings(const std::filesystem::path& file,
                                              const std::function<void(std::string_view)>& report);

// The readings a job hands its reader: the author's `author` (in order,
// none overlapping), a reading of spaces alone (ASCII or ideographic) made
// one space, so that the word is not said; and between them the user's
// longest matches in `text` (UserReadings::matches), all in order. Where
// they reach MOST_USER_MATCHES, `report` is told that the rest of the text
// reads without them.
//
//   settle_fixed_readings("東京へ", {{0, 2, "\u3000"}}, none) == {{0, 2, " "}}
[[nodiscard]] std::vector<FixedReading> settle_fixed_readings(
    std::string_view text, std::vector<FixedReading> author, const UserReadings& user,
    const std::function<void(std::string_view)>& report = {});

// Makes the readings file at `file`, with USER_READINGS_EXAMPLE and its
// folder, when nothing is there yet (not even a link); whatever is there is
// left as it is. Throws FileError when it cannot be made.
void make_user_readings_file(const std::filesystem::path& file);

}  // namespace tavimo
