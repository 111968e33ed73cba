// Patterns that begin with a look-behind or at a known character are searched
// by scanning for the characters a match can start at. Wrapping a pattern in
// "(?:...)" changes nothing about what it matches but keeps it on the plain
// search, so each pattern here is checked against its wrapped twin on many
// random texts built from the characters that matter.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "wendrel/regex.hpp"
#include "wendrel/tokenizer/tokenizer_cases.hpp"

namespace {

using wendrel::Regex;
using wendrel::RegexFlags;

struct ScanCase {
  std::string pattern;
  RegexFlags flags;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << Regex(c.pattern, c.flags).describe(); }

std::string tokenizer_pattern() {
  namespace cases = wendrel::tokenizer::tokenizer_cases;
  return cases::tone_marks().pattern() + "|" + cases::period_comma().pattern() + "|" +
         cases::colon().pattern() + "|" + cases::other_punctuation().pattern();
}

std::vector<ScanCase> scan_cases() {
  return {
      {tokenizer_pattern(), RegexFlags::ignore_case},
      {tokenizer_pattern(), RegexFlags::none},
      {"(?<=\\?)", RegexFlags::none},
      {"(?<=？)", RegexFlags::none},
      {"(?<=dr)(?=\\.).", RegexFlags::ignore_case},
      {"(?<=st)(?=\\.).", RegexFlags::none},
      {"(?<=k).|y", RegexFlags::ignore_case},
      {"(?<=K)", RegexFlags::none},
      {"(?<=\\x{3002})|\\(", RegexFlags::none},
      {"(?<=。)(.)|(、)", RegexFlags::none},
      {"a?b|c", RegexFlags::none},
      {"\\?*|!", RegexFlags::none},
      {"(?<!\\.[a-z])\\. |d+", RegexFlags::none},
      {"(?=\\.)|!", RegexFlags::none},
      {"(?!a)b|(?<!r)\\.", RegexFlags::none},
      {"[?!]x|y", RegexFlags::none},
      {"(?<=[(?i)])a|b", RegexFlags::none},
      {"(?:a)|b", RegexFlags::none},
      {"a(?i)b|k", RegexFlags::none},
      {"\\Qk|\\E|x", RegexFlags::none},
      {"\\Gx|!", RegexFlags::none},
      {"…(*COMMIT)x|…", RegexFlags::none},
      {"(?<=ß).|\\?", RegexFlags::ignore_case},
      // A look-behind that may be taken zero times starts nothing.
      {"(?<=\\?).|(?<=!)*", RegexFlags::none},
      {"(?<=!)?x|y", RegexFlags::none},
      {"(?<=。){0,2}", RegexFlags::none},
      // "[:![:]" is no POSIX class: the class ends at its "]", not at a later one.
      {"|([[:![:]x)]", RegexFlags::none},
  };
}

std::string random_text(std::mt19937& random) {
  static constexpr std::array<std::string_view, 31> PIECES = {
      "?", "!", "？", "！", ".", ",", ":", "。", "、",     "\u3000", " ", "가", "힣", "a", "b", "x",
      "y", "Z", "d",  "r",  "s", "t", "K", "k",  "\u212A", "ß",      "ẞ", "1",  "\n", "(", "…"};
  std::uniform_int_distribution<std::size_t> length(0, 24);
  std::uniform_int_distribution<std::size_t> piece(0, PIECES.size() - 1);
  std::string text;
  for (std::size_t i = length(random); i > 0; --i) {
    text += PIECES[piece(random)];
  }
  return text;
}

class RegexScan : public testing::TestWithParam<ScanCase> {};

TEST_P(RegexScan, GivesWhatThePlainSearchGives) {
  const ScanCase& c = GetParam();
  const Regex scanned(c.pattern, c.flags);
  const Regex plain("(?:" + c.pattern + ")", c.flags);
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    const std::string text = random_text(random);
    ASSERT_EQ(scanned.sub("<$0>", text), plain.sub("<$0>", text)) << "text: " << text;
    ASSERT_EQ(scanned.sub("", text), plain.sub("", text)) << "text: " << text;
    ASSERT_EQ(scanned.split(text), plain.split(text)) << "text: " << text;
    ASSERT_EQ(scanned.match(text), plain.match(text)) << "text: " << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Patterns, RegexScan, testing::ValuesIn(scan_cases()));

}  // namespace
