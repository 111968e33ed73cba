/*
 * Checks substitution, splitting, matching, escaping, error reporting and copying of the regex
 * wrapper against fixed expected values. Tables of cases drive three parameterised suites, which
 * build an expression from a row or feed it the row's text, while plain tests cover what needs
 * assertions of its own. Two offsets must be kept apart: a pattern that does not compile is
 * reported by character position, text that is not UTF-8 by byte position. The empty-match cases
 * fix how far a search advances after matching nothing, which replacing and splitting both depend
 * on.
 */
#include "wendrel/regex.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "wendrel/errors.hpp"
#include "wendrel/tests/support/messages.hpp"

namespace {

using testing::StrEq;
using testing::ThrowsMessage;
using wendrel::Regex;
using wendrel::RegexError;
using wendrel::RegexFlags;
using wendrel::testing::not_utf8_at;
using Tokens = std::vector<std::string>;

struct SubCase {
  const char* name;
  std::string pattern;
  RegexFlags flags;
  std::string repl;
  std::string text;
  std::string expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the struct. Without it a failing case would be shown as a dump of the object's bytes.
void PrintTo(const SubCase& c, std::ostream* os) { *os << c.name; }

class RegexSub : public testing::TestWithParam<SubCase> {};

TEST_P(RegexSub, ReplacesEveryMatch) {
  const SubCase& c = GetParam();
  EXPECT_EQ(Regex(c.pattern, c.flags).sub(c.repl, c.text), c.expected);
}

// For "x*" on "axbc" the matches are empty at 0, "x" at 1, empty at 2, 3 and 4: five dashes around
// the three letters that stay, "-a--b-c-". In TemplateGroup the second match leaves group 2 unset,
// and $2 then inserts nothing. The names become parts of test names, so they must be unique and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Semantics, RegexSub,
    testing::Values(
        // One "." per code point, not per byte; a carriage return is an
        // ordinary character, only the line feed is not.
        SubCase{"DotIsOneCodePoint", ".", RegexFlags::none, "x", "가나😀", "xxx"},
        SubCase{"DotSkipsOnlyLineFeed", ".", RegexFlags::none, "x", "a\rb\nc", "xxx\nx"},
        SubCase{"DigitIsAnyUnicodeDigit", "\\d", RegexFlags::none, "#", "1\uFF15\u0663\u0967a",
                "####a"},
        SubCase{"RangeIsCaseSensitive", "[a-z]", RegexFlags::none, "_", "aQz", "_Q_"},
        SubCase{"IgnoreCaseCoversAsciiLetters", "[a-z]", RegexFlags::ignore_case, "_", "aQz",
                "___"},
        SubCase{"FixedLookBehind", "(?<=가)나", RegexFlags::none, "_", "나가나", "나가_"},
        SubCase{"NegativeLookBehindAtStart", "(?<!\\.[a-z]),", RegexFlags::none, "_", ",a,.a,",
                "_a_.a,"},
        SubCase{"OrderedAlternationNotLongest", "a|ab", RegexFlags::none, "_", "abab", "_b_b"},
        // Empty matches: once per position, also right after a non-empty one.
        SubCase{"EmptyMatchEverywhere", "x*", RegexFlags::none, "-", "abc", "-a-b-c-"},
        SubCase{"EmptyMatchAfterNonEmpty", "x*", RegexFlags::none, "-", "axbc", "-a--b-c-"},
        SubCase{"ZeroWidthInsertion", "(?<=\\?)", RegexFlags::none, " ", "a?b?", "a? b? "},
        SubCase{"EmptyText", "a", RegexFlags::none, "b", "", ""},
        SubCase{"TemplateGroup", "(a)(b)?", RegexFlags::none, "<$1$2>", "xab a", "x<ab> <a>"},
        SubCase{"TemplateDollar", "a", RegexFlags::none, "$$", "bab", "b$b"}),
    [](const auto& test_info) { return test_info.param.name; });

struct SplitCase {
  const char* name;
  std::string pattern;
  std::string text;
  // Holds the text between matches, empty pieces included, and after each match the text of its
  // groups.
  Tokens expected;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class RegexSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(RegexSplit, KeepsEveryTokenInOrder) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(Regex(c.pattern).split(c.text), c.expected);
}

// The same five matches of "x*" in "axbc" cut the text into six tokens, empty at both ends and
// between "x" and "b". With groups, each match adds one token per group, empty for the one that
// took no part: "," gives ",", "" and ";" gives "", ";".
INSTANTIATE_TEST_SUITE_P(
    Semantics, RegexSplit,
    testing::Values(
        SplitCase{"NoMatch", ",", "abc", {"abc"}}, SplitCase{"EmptyText", ",", "", {""}},
        SplitCase{"MatchesAtBothEnds", ",", ",a,,b,", {"", "a", "", "b", ""}},
        SplitCase{"MultiByteSeparators", "。|、", "가。나、다", {"가", "나", "다"}},
        SplitCase{"EmptyMatches", "x*", "axbc", {"", "a", "", "b", "c", ""}},
        SplitCase{"GroupsBetweenTokens", "(,)|(;)", "a,b;c", {"a", ",", "", "b", "", ";", "c"}}),
    [](const auto& test_info) { return test_info.param.name; });

// 200,000 letters have 200,001 positions, each an empty match of "x*", and n matches give n + 1
// tokens, hence size + 2. The look-ahead fails at the end of the text, so only 200,000 dashes are
// added and the length exactly doubles.
TEST(Regex, EmptyMatchingPatternOnALongTextEnds) {
  const std::string text(200'000, 'a');
  EXPECT_EQ(Regex("x*").split(text).size(), text.size() + 2);
  EXPECT_EQ(Regex("(?=a)").sub("-", text).size(), 2 * text.size());
}

// "b" occurs in "ab" but not at its start, so it must not match, while "a" matches although text
// is left over. A pattern that has to cover the whole text needs its own "$".
TEST(Regex, MatchIsAnchoredAtTheStartOnly) {
  EXPECT_TRUE(Regex("a").match("ab"));
  EXPECT_FALSE(Regex("b").match("ab"));
  EXPECT_TRUE(Regex("^[.,]*$").match(""));
  EXPECT_FALSE(Regex("^[.,]*$").match(".x"));
  EXPECT_TRUE(Regex("(a)(b)(c)").match("abc"));
}

TEST(Regex, EscapedTextMatchesOnlyItself) {
  const std::vector<std::string> texts = {"a.b",    "(?<=x)",         "[a-z]*", "\\d+$",
                                          "^|{}",   "\n\t\r\x01\x7f", " #-",    "M.",
                                          "가。？", "a\\b",           "$1"};
  for (const std::string& text : texts) {
    const Regex whole("^" + Regex::escape(text) + "$");
    EXPECT_TRUE(whole.match(text)) << text;
    EXPECT_FALSE(whole.match(text + "x")) << text;
    // Inside a bracketed set every escaped character stands for itself.
    EXPECT_TRUE(Regex("^[" + Regex::escape(text) + "]*$").match(text)) << text;
  }
  // Were the hyphen left unescaped, the set would be the range from a to z and would accept "b".
  EXPECT_FALSE(Regex("^[" + Regex::escape("a-z") + "]*$").match("b"));
}

// "가나(" is 7 bytes but 3 characters, so the expected offset 3 shows that characters are counted.
TEST(Regex, CompileErrorCarriesTheEngineMessageAndCharacterOffset) {
  try {
    (void)Regex("가나(");
    // Without this, a pattern that wrongly compiled would skip the handler and the test would pass
    // with nothing checked.
    FAIL() << "no error";
  } catch (const RegexError& error) {
    EXPECT_EQ(error.message(), "missing closing parenthesis");
    EXPECT_EQ(error.offset(), 3u);
    EXPECT_STREQ(error.what(), "missing closing parenthesis at position 3");
  }
  // Look-behind must have a fixed width.
  EXPECT_THROW((void)Regex("(?<=a+)b"), RegexError);
  // \C could split a character in two and is refused.
  EXPECT_THROW((void)Regex("\\C"), RegexError);
  // EXPECT_THROW also accepts types derived from the named one, so this only demands that a
  // compile failure can be caught as std::invalid_argument.
  EXPECT_THROW((void)Regex("*"), std::invalid_argument);
}

// The pattern has no groups, so $9 refers to one that does not exist. Only the start of the
// message is fixed.
TEST(Regex, BadReplacementTemplateIsAClearError) {
  EXPECT_THAT(
      [] { (void)Regex("a").sub("$9", "a"); },
      ThrowsMessage<std::invalid_argument>(testing::StartsWith("bad replacement template '$9'")));
  // Without a match the template is never used.
  EXPECT_EQ(Regex("a").sub("$9", "b"), "b");
}

struct BadUtf8Case {
  const char* name;
  std::string text;
  std::size_t offset;  // where the broken character starts
};

void PrintTo(const BadUtf8Case& c, std::ostream* os) { *os << c.name; }

class RegexBadUtf8 : public testing::TestWithParam<BadUtf8Case> {};

// The whole text has to be checked, not just the part a search reaches: in the Truncated case an
// anchored match of "a" already fails at the "1", yet the error at byte 8 is still expected. The
// last check passes the same bytes as a pattern.
TEST_P(RegexBadUtf8, IsRejectedWithTheByteOffset) {
  const BadUtf8Case& c = GetParam();
  const std::string message = not_utf8_at(c.offset);
  const Regex regex("a");
  EXPECT_THAT([&] { (void)regex.split(c.text); },
              ThrowsMessage<std::invalid_argument>(StrEq(message)));
  EXPECT_THAT([&] { (void)regex.sub("b", c.text); },
              ThrowsMessage<std::invalid_argument>(StrEq(message)));
  EXPECT_THAT([&] { (void)regex.match(c.text); },
              ThrowsMessage<std::invalid_argument>(StrEq(message)));
  EXPECT_THAT([&] { (void)Regex(c.text); }, ThrowsMessage<std::invalid_argument>(StrEq(message)));
}

// "가" takes three bytes, so the broken sequence after it in the Surrogate case starts at 3, not at
// character 1.
INSTANTIATE_TEST_SUITE_P(Inputs, RegexBadUtf8,
                         testing::Values(BadUtf8Case{"StrayContinuation", "ab\x80", 2},
                                         BadUtf8Case{"Overlong", "\xC0\x80", 0},
                                         BadUtf8Case{"OverlongThreeBytes", "a\xE0\x80\xAF", 1},
                                         BadUtf8Case{"Surrogate", "가\xED\xA0\x80", 3},
                                         BadUtf8Case{"AboveUnicode", "\xF4\x90\x80\x80", 0},
                                         BadUtf8Case{"Truncated", "12345678\xEA\xB0", 8},
                                         BadUtf8Case{"NotUtf8AtAll", "\xFF", 0}),
                         [](const auto& test_info) { return test_info.param.name; });

// A backslash in the pattern is shown as it stands, while a quote and a line feed are escaped.
// Without options the second part is left out.
TEST(Regex, DescribeShowsPatternAndOptions) {
  EXPECT_EQ(Regex("a\\.b").describe(), "Regex('a\\.b')");
  EXPECT_EQ(Regex("'\n", RegexFlags::ignore_case).describe(), "Regex('\\'\\n', ignore_case)");
}

// Assigning to the copy must give it the new pattern and leave the original's pattern and flags as
// they were.
TEST(Regex, CopiesShareOneImmutableExpression) {
  const Regex original("a", RegexFlags::ignore_case);
  Regex copy = original;
  copy = Regex("b");
  EXPECT_EQ(original.pattern(), "a");
  EXPECT_EQ(original.flags(), RegexFlags::ignore_case);
  EXPECT_EQ(copy.sub("_", "ab"), "a_");
}

}  // namespace
