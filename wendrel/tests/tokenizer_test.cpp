/*
 * Pins down how text is prepared and cut before it is spoken: the pre-processors that rewrite it,
 * the tokenizer that splits it, and the builders that turn lists of strings into expressions. Two
 * tables of named cases drive the parameterized suites, one calling pre-processor functions and
 * the other the default tokenizer. The single tests cover what a table cannot show: options, the
 * order of cases, errors, descriptions and use from many threads. Expected values are exact, down
 * to empty tokens and leftover spaces.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "wendrel/errors.hpp"
#include "wendrel/regex.hpp"
#include "wendrel/tests/support/messages.hpp"
#include "wendrel/tokenizer/core.hpp"
#include "wendrel/tokenizer/pre_processors.hpp"
#include "wendrel/tokenizer/symbols.hpp"
#include "wendrel/tokenizer/tokenizer_cases.hpp"
#include "wendrel/tts.hpp"
#include "wendrel/utils.hpp"

namespace {

namespace pp = wendrel::tokenizer::pre_processors;
namespace cases = wendrel::tokenizer::tokenizer_cases;
using testing::StrEq;
using testing::ThrowsMessage;
using wendrel::default_pre_processor_funcs;
using wendrel::default_tokenizer_func;
using wendrel::PreProcessor;
using wendrel::Regex;
using wendrel::RegexError;
using wendrel::RegexFlags;
using wendrel::TypeError;
using wendrel::tokenizer::characters;
using wendrel::tokenizer::pattern_template;
using wendrel::tokenizer::PreProcessorRegex;
using wendrel::tokenizer::PreProcessorSub;
using wendrel::tokenizer::RegexBuilder;
using wendrel::tokenizer::Tokenizer;
using Tokens = std::vector<std::string>;

// Chains the default pre-processors in list order, each working on the result of the one before,
// so the cases that use it also test that order.
std::string run_all(std::string_view input) {
  std::string text(input);
  for (const PreProcessor& pre_processor : *default_pre_processor_funcs()) {
    text = pre_processor.run(text);
  }
  return text;
}

TEST(Symbols, SetsHoldTheirCharactersInOrder) {
  using namespace wendrel::tokenizer::symbols;
  // The length counts characters, not bytes: the full-width marks take several bytes each in UTF-8
  // but count once.
  EXPECT_EQ(wendrel::_len(ALL_PUNC), 23u);
  EXPECT_EQ(characters(ALL_PUNC),
            (Tokens{"?", "!", "？", "！", ".", ",", "¡",  "(",  ")",  "[",  "]", "¿",
                    "…", "‥", "،",  ";",  ":", "—", "。", "，", "、", "：", "\n"}));
  EXPECT_EQ(characters(TONE_MARKS), (Tokens{"?", "!", "？", "！"}));
}

// One row of the table. The std::function lets a single pre-processor and run_all stand in the
// same column. The name becomes part of the test's name, so it must be unique in the table and
// hold only letters, digits or underscores.
struct PreProcessorCase {
  const char* name;
  std::function<std::string(std::string_view)> pre_processor;
  std::string input;
  std::string expected;
};

// GoogleTest finds this overload through the argument's type and prints the case's name in place
// of the raw bytes of the struct.
void PrintTo(const PreProcessorCase& c, std::ostream* os) { *os << c.name; }

class PreProcessors : public testing::TestWithParam<PreProcessorCase> {};

TEST_P(PreProcessors, GiveTheExpectedText) {
  const PreProcessorCase& c = GetParam();
  EXPECT_EQ(c.pre_processor(c.input), c.expected);
}

// A tone mark gains a space even where one follows, so "a ? b" ends up with two. A hyphen is
// joined only directly before the line feed; a carriage return between them prevents it.
// Abbreviations need no word boundary, which is why "first." loses its period, and a replacement
// is not scanned again: "dr.." keeps one period. AllFiveHyphens depends on the order:
// "A-\nB-\n\nC" first becomes "AB\nC" and then "AB C", whereas turning line feeds into spaces
// first would leave the hyphens in.
INSTANTIATE_TEST_SUITE_P(
    Examples, PreProcessors,
    testing::Values(
        PreProcessorCase{"ToneMarks", pp::tone_marks, "Really?Yes!", "Really? Yes! "},
        PreProcessorCase{"ToneMarksPair", pp::tone_marks, "Wait?! No", "Wait? !  No"},
        PreProcessorCase{"ToneMarksFullWidth", pp::tone_marks, "本当？はい！", "本当？ はい！ "},
        PreProcessorCase{"ToneMarksBeforeSpace", pp::tone_marks, "a ? b", "a ?  b"},
        PreProcessorCase{"ToneMarksAtEnd", pp::tone_marks, "end?", "end? "},
        PreProcessorCase{"ToneMarksAdjacent", pp::tone_marks, "?！", "? ！ "},
        PreProcessorCase{"ToneMarksEmpty", pp::tone_marks, "", ""},
        PreProcessorCase{"Hyphen", pp::end_of_line_hyphen, "hyph-\nenated", "hyphenated"},
        PreProcessorCase{"HyphenDouble", pp::end_of_line_hyphen, "x--\ny", "x-y"},
        PreProcessorCase{"HyphenCarriageReturn", pp::end_of_line_hyphen, "a-\r\nb", "a-\r\nb"},
        PreProcessorCase{"Newline", pp::newline, "a\nb\n\nc", "a b  c"},
        PreProcessorCase{"NewlineKeepsCarriageReturn", pp::newline, "a-\r\nb", "a-\r b"},
        PreProcessorCase{"Abbreviations", pp::abbreviations, "Dr. Smith met Mrs. Jones on Main St.",
                         "Dr Smith met Mrs Jones on Main St"},
        PreProcessorCase{"AbbreviationBeforeLetter", pp::abbreviations, "Prof.Y", "ProfY"},
        PreProcessorCase{"AbbreviationOnePass", pp::abbreviations, "dr..", "dr."},
        PreProcessorCase{"AbbreviationsInARow", pp::abbreviations, "Mr.Mrs.", "MrMrs"},
        PreProcessorCase{"AbbreviationNoWordBoundary", pp::abbreviations, "the first. Then",
                         "the first Then"},
        PreProcessorCase{"AbbreviationWordEnd", pp::abbreviations, "items.", "items"},
        PreProcessorCase{"WordSub", pp::word_sub, "M. Dupont", "Monsieur Dupont"},
        PreProcessorCase{"WordSubAnywhere", pp::word_sub, "I am. 5 p.m. today",
                         "I aMonsieur 5 p.Monsieur today"},
        PreProcessorCase{"WordSubInsideWord", pp::word_sub, "Mm.", "MMonsieur"},
        PreProcessorCase{"AllFive", run_all, "Dr.\nSmith", "Dr Smith"},
        PreProcessorCase{"AllFiveHyphens", run_all, "A-\nB-\n\nC", "AB C"},
        PreProcessorCase{"AllFiveHangul", run_all, "가나다。\u3000라마바、사아자？\u3000차카",
                         "가나다。\u3000라마바、사아자？ \u3000차카"}),
    [](const auto& test_info) { return test_info.param.name; });

// The byte C3 opens a two-byte character that never ends, so the error names offset 2, just after
// "ok". Each pre-processor is called directly, as in a chain the first would throw before the
// others ran.
TEST(PreProcessors, RejectInvalidUtf8) {
  for (const PreProcessor& pre_processor : *default_pre_processor_funcs()) {
    EXPECT_THAT([&] { (void)pre_processor.run("ok\xC3"); },
                ThrowsMessage<std::invalid_argument>(StrEq(wendrel::testing::not_utf8_at(2))));
  }
}

// One row of the splitting table. Tokens are compared as the tokenizer returns them, untrimmed and
// with the empty ones kept.
struct SplitCase {
  const char* name;
  std::string input;
  Tokens expected;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class DefaultTokenizer : public testing::TestWithParam<SplitCase> {};

TEST_P(DefaultTokenizer, Splits) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(default_tokenizer_func()->run(c.input), c.expected);
}

// A tone mark stays in its token while the character after it is dropped: "Hi?there" gives "Hi?"
// and "here". With nothing after the mark there is no cut, so "Hi?" stays one token. A period or
// comma cuts only before an ASCII space, which goes with it, and not after an initial as in "U.S.
// Army". A colon after a digit does not cut, which keeps "10:30" whole. Other marks are removed
// alone, so neighbours such as ")[" leave an empty token between them.
INSTANTIATE_TEST_SUITE_P(
    Examples, DefaultTokenizer,
    testing::Values(
        SplitCase{"Sentence",
                  "Hello, world. This is e.g. a test: 10:30 works (really)? Yes! Done.",
                  {"Hello", "world", "This is e.g. a test", " 10:30 works ", "really", "?", "Yes!",
                   "Done."}},
        SplitCase{"SentencePreProcessed",
                  "Hello, world. This is e.g. a test: 10:30 works (really)?  Yes!  Done.",
                  {"Hello", "world", "This is e.g. a test", " 10:30 works ", "really", "?", " Yes!",
                   " Done."}},
        SplitCase{"Initials", "U.S. Army, a.b, c", {"U.S. Army", "a.b, c"}},
        SplitCase{"Numbers", "3.14, 1,000 and 2:3 vs a:b", {"3.14", "1,000 and 2:3 vs a", "b"}},
        SplitCase{"Brackets", "(a)[b]", {"", "a", "", "b", ""}},
        SplitCase{"Hangul",
                  "가나다。\u3000라마바、사아자？ \u3000차카",
                  {"가나다", "\u3000라마바", "사아자？", "\u3000차카"}},
        SplitCase{"HangulEmptyTokens",
                  "가。\u3000、나。\u3000。\u3000다。",
                  {"가", "\u3000", "나", "\u3000", "\u3000다", ""}},
        SplitCase{"HangulMarks",
                  "가…나‥다，라：마「바」（사）",
                  {"가", "나", "다", "라", "마「바」（사）"}},
        SplitCase{"ToneMarkEatsNextCharacter", "Hi?there", {"Hi?", "here"}},
        SplitCase{"ToneMarksAdjacent", "？！", {"？", ""}},
        SplitCase{"ToneMarkBeforeLineFeed", "Hi?\nthere", {"Hi?", "there"}},
        SplitCase{"ToneMarkAtEnd", "Hi?", {"Hi?"}},
        SplitCase{"ToneMarksPreProcessed", "Wait? !  No", {"Wait?", "!", " No"}},
        SplitCase{"PeriodOnlyBeforeAsciiSpace",
                  "3.14 Hello.World a.\tb a.\u3000b Done.",
                  {"3.14 Hello.World a.\tb a.\u3000b Done."}},
        SplitCase{"CommaAfterInitial", "a.b, c", {"a.b, c"}},
        SplitCase{"PeriodAtStart", ". a", {"", "a"}},
        SplitCase{"SecondCharacter", "A. B", {"A", "B"}},
        SplitCase{"ColonAfterDigit", "10:30 １０:30", {"10:30 １０:30"}},
        SplitCase{"ColonAfterSpace", "x :y", {"x ", "y"}},
        SplitCase{"FullWidthColon", "10：30", {"10", "30"}},
        SplitCase{"CutAtEnd", "end. ", {"end", ""}},
        SplitCase{"LineFeeds", "A\n\nB", {"A", "", "B"}}, SplitCase{"Empty", "", {""}}),
    [](const auto& test_info) { return test_info.param.name; });

TEST(Tokenizer, OnlyItsOwnOptionsCount) {
  // Without ignore case the look-behind of period_comma knows only a to z.
  const Tokenizer exact(
      {cases::tone_marks, cases::period_comma, cases::colon, cases::other_punctuation},
      RegexFlags::none);
  // The capital S no longer counts as an initial here, so the period and space cut. The default
  // tokenizer keeps "U.S. Army" as one token.
  EXPECT_EQ(exact.run("U.S. Army"), (Tokens{"U.S", "Army"}));
  // A case compiled with ignore case loses it inside a tokenizer without.
  const Tokenizer dropped({[] { return Regex("x", RegexFlags::ignore_case); }}, RegexFlags::none);
  EXPECT_EQ(dropped.run("aXbxc"), (Tokens{"aXb", "c"}));
}

TEST(Tokenizer, LegacyAllPunctuationCutsAtEveryMark) {
  const Tokenizer legacy({cases::legacy_all_punctuation});
  // Only the mark itself is removed, so the spaces stay at the front of the tokens. The question
  // mark is lost as well, unlike with the default cases.
  EXPECT_EQ(legacy.run("a.b, c: d? e"), (Tokens{"a", "b", " c", " d", " e"}));
}

TEST(Tokenizer, CasesAreTriedInListOrder) {
  // Both cases match at the period; the first one listed decides what goes.
  const Tokenizer pair_first({cases::period_comma, cases::legacy_all_punctuation});
  const Tokenizer single_first({cases::legacy_all_punctuation, cases::period_comma});
  // Matching the pair takes the space away with the period; matching the period alone leaves it on
  // " b".
  EXPECT_EQ(pair_first.run("a. b"), (Tokens{"a", "b"}));
  EXPECT_EQ(single_first.run("a. b"), (Tokens{"a", " b"}));
}

// A TypeError met while the cases are called comes out with the prefix below, whether the function
// is empty or throws by itself.
TEST(Tokenizer, ErrorsOfItsCases) {
  const std::string expects =
      "Tokenizer() expects a list of functions returning regular expression objects (i.e. "
      "wendrel::Regex). ";
  // The index in the message counts from 0, so the second entry is number 1.
  EXPECT_THAT(
      [] {
        Tokenizer({cases::colon, nullptr});
      },
      ThrowsMessage<TypeError>(StrEq(expects + "regex_funcs[1] is empty and cannot be called")));
  EXPECT_THAT([] { Tokenizer({[]() -> Regex { throw TypeError("no pattern here"); }}); },
              ThrowsMessage<TypeError>(StrEq(expects + "no pattern here")));
  // The engine's own errors pass unchanged: a case that does not compile,
  // and cases that compile alone but clash once joined.
  EXPECT_THAT([] { Tokenizer({[] { return Regex("("); }}); },
              ThrowsMessage<RegexError>(StrEq("missing closing parenthesis at position 1")));
  // Each expression is valid alone, but joined they would define the group n twice.
  EXPECT_THROW(Tokenizer({[] { return Regex("(?<n>a)"); }, [] { return Regex("(?<n>b)"); }}),
               RegexError);
}

TEST(Tokenizer, EmptyMatchingCaseEnds) {
  const Tokenizer tokenizer({[] { return Regex("x*"); }});
  // The matches are empty at 0, "x" at 1, and empty at 2 and at 3. Four cuts make five tokens.
  EXPECT_EQ(tokenizer.run("axb"), (Tokens{"", "a", "", "b", ""}));
  // An empty match fits at each of the 100,001 positions, the end included, which makes one token
  // more than that. The size also shows that empty matches move forward instead of repeating in
  // place.
  EXPECT_EQ(tokenizer.run(std::string(100'000, 'y')).size(), 100'002u);
}

TEST(Tokenizer, DescribeNamesTheJoinedExpressionAndItsCases) {
  // The lambda has no name to report, so it appears as a bare <function> beside the two named
  // cases.
  const Tokenizer tokenizer({cases::colon, cases::other_punctuation, [] { return Regex("x"); }});
  EXPECT_EQ(tokenizer.describe(),
            tokenizer.total_regex().describe() +
                " from: [<function colon>, <function other_punctuation>, <function>]");
  // Only the end is compared, which leaves the joined expression in front of it out of this test.
  EXPECT_THAT(
      default_tokenizer_func()->description,
      testing::EndsWith(" from: [<function tone_marks>, <function period_comma>, <function colon>, "
                        "<function other_punctuation>]>"));
}

// The expected tokens are computed on one thread first. Then eight threads use the shared default
// tokenizer and the pre-processors at the same time, and each counts the rounds that gave the same
// tokens.
TEST(Tokenizer, SharedTokenizerSplitsOnManyThreadsAtOnce) {
  std::string text;
  for (int i = 0; i < 200; ++i) {
    text += "가나다。\u3000라마바、사아자？ 차카 U.S. Army, 10:30 (x) ";
  }
  const Tokens expected = default_tokenizer_func()->run(text);
  // Guards the comparison: a text that hardly splits would make equal results mean little.
  ASSERT_GT(expected.size(), 1000u);
  // Each thread adds to its own element, so no lock is needed. The type is int because neighbours
  // in a vector<bool> may share a byte.
  std::vector<int> same(8, 0);
  {
    // The jthreads join when this block ends, so the counts are final before the loop below reads
    // them.
    std::vector<std::jthread> threads;
    for (std::size_t t = 0; t < same.size(); ++t) {
      threads.emplace_back([&, t] {
        for (int round = 0; round < 20; ++round) {
          const std::string pre = pp::abbreviations(pp::tone_marks(text));
          // Using pre in the condition ties the count to the pre-processors too, though only their
          // output being non-empty is checked.
          same[t] += default_tokenizer_func()->run(text) == expected && !pre.empty() ? 1 : 0;
        }
      });
    }
  }
  for (const int count : same) {
    EXPECT_EQ(count, 20);
  }
}

TEST(RegexBuilder, EscapesEachArgumentAndJoinsInOrder) {
  const RegexBuilder builder({"a.b", "(c", "가"}, pattern_template("<{}>"));
  // The escaped period matches only a period, so "<axb>" stays, and the open parenthesis in "(c"
  // is plain text.
  EXPECT_EQ(builder.regex().sub("_", "<a.b> <axb> <(c> <가>"), "_ <axb> _ _");
  // Without arguments there is nothing to join and the pattern is empty.
  EXPECT_EQ(RegexBuilder({}, pattern_template("{}")).regex().pattern(), "");
  // Only arguments are escaped. The parenthesis that the template adds is syntax, and left open it
  // fails to compile.
  EXPECT_THROW(RegexBuilder({"a"}, pattern_template("({}")), RegexError);
  EXPECT_THROW(RegexBuilder({"a"}, nullptr), TypeError);
}

TEST(PreProcessorRegex, EachArgumentRunsAsItsOwnPass) {
  // Joined into "a|bb" the text would stay "bb"; in two passes the second
  // sees what the first made.
  const PreProcessorRegex pre_processor({"a", "bb"}, pattern_template("{}"), "b");
  // The first pass turns "aa" into "bb" and the second turns that into "b".
  EXPECT_EQ(pre_processor.run("aa"), "b");
  EXPECT_EQ(pre_processor.regexes().size(), 2u);
  EXPECT_EQ(pre_processor.describe(), "(Regex('a'), repl='b'), (Regex('bb'), repl='b')");
}

TEST(PreProcessorSub, IgnoresCaseUnlessAsked) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(PreProcessorSub(Pairs{{"M.", "Monsieur"}}).run("m. M."), "Monsieur Monsieur");
  // With false as the second argument the lower-case "m." is left alone.
  EXPECT_EQ(PreProcessorSub(Pairs{{"M.", "Monsieur"}}, false).run("m. M."), "m. Monsieur");
  // Pairs are applied one after another over the whole text: "ab" becomes "bb" and then "cc". A
  // single joint pass would give "bc".
  EXPECT_EQ(PreProcessorSub(Pairs{{"a", "b"}, {"b", "c"}}).run("ab"), "cc");
}

}  // namespace
