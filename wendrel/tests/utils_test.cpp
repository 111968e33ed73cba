/*
 * Checks the text helpers that drop punctuation tokens, trim white space, count characters and cut
 * long text into pieces, and the UTF-8 routines beside them. Most tests compare a result with a
 * literal answer, and the cutter is also run over a table of named cases. The UTF-8 check is
 * compared on random texts with a slow decoder written here, which has to stay independent of the
 * library for the comparison to mean anything. Sizes are in code points for the cutter and in
 * bytes for the decoder's offsets.
 */
#include "wendrel/utils.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "wendrel/detail/utf8.hpp"
#include "wendrel/tests/support/messages.hpp"
#include "wendrel/tts.hpp"

namespace {

using testing::StrEq;
using testing::ThrowsMessage;
using wendrel::_clean_tokens;
using wendrel::_len;
using wendrel::_minimize;
using Tokens = std::vector<std::string>;

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) {
    out += piece;
  }
  return out;
}

TEST(CleanTokens, DropsPunctuationAndTrimsTheRest) {
  const Tokens tokens = {"Hello", " ",    "",   "…",       "\u3000", " world ",
                         "？",    "\t\n", "a.", "\u3000?", "\u00A0", ". , !"};
  const Tokens before = tokens;
  EXPECT_EQ(_clean_tokens(tokens), (Tokens{"Hello", "", "world", "a.", "?", ""}));
  EXPECT_EQ(tokens, before);
}

TEST(CleanTokens, EdgeCases) {
  EXPECT_EQ(_clean_tokens({}), Tokens{});
  // Only these 28 characters count as punctuation or space.
  EXPECT_EQ(_clean_tokens({"?!？！.,¡()[]¿…‥،;:—。，、：\n \t\r\v\f"}), Tokens{});
  // A dash or a corner bracket is not in the set, so a token made only of these stays.
  EXPECT_EQ(_clean_tokens({"-", "「」", "\u3000라마바", "\u2003x\u205F"}),
            (Tokens{"-", "「」", "라마바", "x"}));
}

// A broken byte is no punctuation, so "。\xC0" is kept whole; white space around broken bytes is
// still trimmed.
TEST(CleanTokens, KeepsBrokenUtf8Unchanged) {
  // Dropping or rejecting the token would lose text the caller gave.
  EXPECT_EQ(_clean_tokens({"ok", "\xE3\x80", "\u3000\xFF가 ", "。\xC0"}),
            (Tokens{"ok", "\xE3\x80", "\xFF가", "。\xC0"}));
}

TEST(CleanTokens, HangulAfterTheTokenizer) {
  const Tokens tokens =
      wendrel::default_tokenizer_func()->run("가。\u3000、나。\u3000。\u3000다。");
  EXPECT_EQ(_clean_tokens(tokens), (Tokens{"가", "", "나", "", "다"}));
}

TEST(Strip, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(wendrel::strip("\u3000\u00A0\u0085\x1c 가 나\u2028\u202F\t"), "가 나");
  EXPECT_EQ(wendrel::strip("\u3000\u3000"), "");
  EXPECT_EQ(wendrel::strip("\u200B가"), "\u200B가");  // a zero-width space is no white space
}

TEST(Len, CountsCodePoints) {
  EXPECT_EQ(_len(""), 0u);
  EXPECT_EQ(_len("a가。"), 3u);
  // An emoji is one code point of four bytes, and a combining accent counts apart from its letter:
  // 1 + 1 + 1.
  EXPECT_EQ(_len("😀e\u0301"), 3u);
  // Bytes that start no character count one each, never an error.
  EXPECT_EQ(_len("\xF0\x9F"), 2u);
  EXPECT_EQ(_len("a\xFF가\x80"), 4u);
}

// One row of the table; max_size counts code points, and name becomes part of the test's name, so
// it must be unique and alphanumeric.
struct CutCase {
  const char* name;
  std::string input;
  std::string delim;
  std::size_t max_size;
  Tokens expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of CutCase.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class Minimize : public testing::TestWithParam<CutCase> {};

TEST_P(Minimize, Cuts) {
  const CutCase& c = GetParam();
  EXPECT_EQ(_minimize(c.input, c.delim, c.max_size), c.expected);
}

// One leading delimiter is removed before each cut, then the text is cut at the last delimiter
// lying wholly within the first max_size characters, or at max_size if there is none. In
// EmptyPiece the last space within ten is at index 9, giving "xxxxxxxx " with two spaces left
// over; one is removed, the other now stands at index 0 and gives "", and the ten letters remain.
// In LongDelimiter the ", " at index 6 would end past 7, so the cut falls at 2.
INSTANTIATE_TEST_SUITE_P(
    Examples, Minimize,
    testing::Values(
        CutCase{"AtLastSpace", "aaaa bbbb cccc", " ", 10, {"aaaa bbbb", "cccc"}},
        CutCase{"ExactlyMax", "abcdefghij", " ", 10, {"abcdefghij"}},
        CutCase{"OneMore", "abcdefghijk", " ", 10, {"abcdefghij", "k"}},
        CutCase{"HardCut", "abcdefghijklmno", " ", 10, {"abcdefghij", "klmno"}},
        CutCase{"SpaceAtNine", "abcdefghi jk", " ", 10, {"abcdefghi", "jk"}},
        CutCase{"SpaceAtTen", "abcdefghij k", " ", 10, {"abcdefghij", "k"}},
        CutCase{"LeadingSpace", " abc", " ", 10, {"abc"}}, CutCase{"Empty", "", " ", 10, {""}},
        CutCase{"OneSpace", " ", " ", 10, {""}}, CutCase{"ThreeSpaces", "   ", " ", 10, {"  "}},
        CutCase{"RunOfSpaces", "aaaa  bbbbbb", " ", 6, {"aaaa ", "bbbbbb"}},
        CutCase{"TwoLeadingSpaces", "  abcdefghijk", " ", 10, {"", "abcdefghij", "k"}},
        CutCase{"EmptyPiece", "xxxxxxxx   yyyyyyyyyy", " ", 10, {"xxxxxxxx ", "", "yyyyyyyyyy"}},
        CutCase{"SpaceLeftOnRest", "xxxxxxxxx  yyyyy", " ", 10, {"xxxxxxxxx", " yyyyy"}},
        CutCase{"MaxOne", "a  b", " ", 1, {"a", "", "b"}},
        CutCase{"LongDelimiter", "ab, cd, ef, gh", ", ", 7, {"ab", "cd", "ef, gh"}},
        CutCase{
            "HangulHardCut", repeat("가", 182), " ", 100, {repeat("가", 100), repeat("가", 82)}},
        CutCase{"IdeographicSpaceIsNoDelimiter",
                repeat("가나\u3000", 60),
                " ",
                100,
                {repeat("가나\u3000", 33) + "가", "나\u3000" + repeat("가나\u3000", 26)}},
        CutCase{"HangulAtLastSpace",
                repeat("가", 30) + " " + repeat("나", 30) + " " + repeat("다", 30) + " " +
                    repeat("라", 30) + " " + repeat("마", 30),
                " ",
                100,
                {repeat("가", 30) + " " + repeat("나", 30) + " " + repeat("다", 30),
                 repeat("라", 30) + " " + repeat("마", 30)}}),
    [](const auto& test_info) { return test_info.param.name; });

TEST(Minimize, PiecesNeverExceedTheMaximumNorSplitACharacter) {
  const std::string text = "가나 다라。마 😀바사  아자 \u3000차 카타파하 " + repeat("힣", 40);
  for (std::size_t max_size = 1; max_size <= 12; ++max_size) {
    for (const std::string& piece : _minimize(text, " ", max_size)) {
      // A piece that began or ended inside a character would be ill-formed, which the length check
      // alone would not tell.
      EXPECT_NO_THROW(wendrel::check_utf8(piece)) << piece;
      EXPECT_LE(_len(piece), max_size) << piece;
    }
  }
  // The delimiter never occurs, so 154 characters are cut hard into 100 and 54.
  EXPECT_EQ(_minimize(repeat("가", 154), "나", 100).size(), 2u);
}

TEST(Minimize, RefusesWhatWouldNeverEnd) {
  EXPECT_THAT(
      [] { (void)_minimize("abc", "", 10); },
      ThrowsMessage<std::invalid_argument>(StrEq("_minimize: the delimiter must not be empty")));
  EXPECT_THAT([] { (void)_minimize("abc", " ", 0); },
              ThrowsMessage<std::invalid_argument>(
                  StrEq("_minimize: the maximum size must be at least 1")));
  // Unlike _len and _clean_tokens, the cutter refuses ill-formed text.
  EXPECT_THROW((void)_minimize("a\xFF", " ", 10), std::invalid_argument);
}

TEST(Minimize, LongTextInLinearTime) {
  // A quadratic cut would copy the rest on every pass and take minutes here.
  const std::string text = repeat("가나다라 마바사아자。", 400'000);
  const Tokens pieces = _minimize(text, " ", 100);
  // Each repeat has 11 characters. The first cut falls at 92 and later ones at 98, each dropping
  // its space, so about 44,400 pieces come out of 4.4 million characters.
  EXPECT_GT(pieces.size(), 40'000u);
}

}  // namespace

namespace {

// Table 3-7 of well-formed byte sequences, one character at a time: the
// offset of the first byte that starts none, or npos.
std::size_t reference_bad_offset(std::string_view text) {
  // Going through unsigned char matters where char is signed: 0x80 would otherwise widen to
  // 0xFFFFFF80 and miss every range.
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned>(static_cast<unsigned char>(text[i]));
  };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned lead = byte(i);
    std::size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      // After 0xE0 a second byte below 0xA0 would be an overlong form; after 0xED one above 0x9F
      // would encode a surrogate.
      low = lead == 0xE0 ? 0xA0 : 0x80;
      high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      // The same for four bytes: 0xF0 needs 0x90 to reach U+10000, and 0xF4 may not pass 0x8F,
      // which ends at U+10FFFF.
      low = lead == 0xF0 ? 0x90 : 0x80;
      high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
      // Reached by stray continuation bytes, by 0xC0 and 0xC1, and by 0xF5 upwards.
      return i;
    }
    if (text.size() - i < length) {
      // A truncated or broken sequence is reported at its lead byte, not at the byte that fails.
      return i;
    }
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned next = byte(i + k);
      const bool fits = k == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
      if (!fits) {
        return i;
      }
    }
    i += length;
  }
  return std::string_view::npos;
}

}  // namespace

// Long runs of three-byte characters take a faster path; mixed, truncated
// and ill-formed sequences at every place in and around such runs must be
// judged exactly as one character at a time would.
TEST(CheckUtf8, AgreesWithACharacterByCharacterDecoder) {
  // Neighbours can combine: "\xEA\xB0" directly followed by "\x80" is a well-formed "가". The
  // expected offset is therefore worked out on the finished text, not from the pieces.
  static constexpr std::array<std::string_view, 20> PIECES = {"가",
                                                              "힣",
                                                              "퀴",
                                                              "\uD7A3",
                                                              "\u3000",
                                                              "。",
                                                              "ࠀ",
                                                              "\uFFFF",
                                                              "a",
                                                              " ",
                                                              "é",
                                                              "😀",
                                                              "\xE0\x9F\xBF",
                                                              "\xED\xA0\x80",
                                                              "\xED\x9F\xBF",
                                                              "\xE0\xA0\x80",
                                                              "\xEA\xB0",
                                                              "\x80",
                                                              "\xC0\xAF",
                                                              "\xEF\xBF"};
  // The fixed seed makes a failure repeatable with the same standard library.
  std::mt19937 random(3);
  std::uniform_int_distribution<std::size_t> run(0, 60);
  std::uniform_int_distribution<std::size_t> piece(0, PIECES.size() - 1);
  std::uniform_int_distribution<int> valid(0, 9);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int part = 0; part < 3; ++part) {
      for (std::size_t i = run(random); i > 0; --i) {
        // About one in ten is U+D7A3, whose lead byte 0xED allows a narrower second byte than the
        // 0xEB of "나".
        text += valid(random) < 9 ? std::string_view("나") : std::string_view("\uD7A3");
      }
      text += PIECES[piece(random)];
    }
    const std::size_t expected = reference_bad_offset(text);
    if (expected == std::string_view::npos) {
      EXPECT_NO_THROW(wendrel::check_utf8(text));
    } else {
      // The message contains the offset, so the place is compared as well as the verdict.
      EXPECT_THAT(
          [&] { wendrel::check_utf8(text); },
          ThrowsMessage<std::invalid_argument>(StrEq(wendrel::testing::not_utf8_at(expected))));
    }
  }
}

namespace {

TEST(Utf8, EncodesAndDecodesEveryLength) {
  namespace utf8 = wendrel::detail::utf8;
  struct Case {
    char32_t code_point;
    std::size_t bytes;
  };
  // Both sides of each change in length, and both edges of the surrogate gap.
  const Case cases[] = {{U'\0', 1},  {0x7F, 1},   {0x80, 2},   {0x7FF, 2},   {0x800, 3},
                        {0xD7FF, 3}, {0xE000, 3}, {0xFFFF, 3}, {0x10000, 4}, {0x10FFFF, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.code_point));
    std::string text;
    utf8::append(text, c.code_point);
    ASSERT_EQ(text.size(), c.bytes);
    char32_t decoded = 0;
    EXPECT_EQ(utf8::decode(text, 0, decoded), c.bytes);
    EXPECT_EQ(decoded, c.code_point);
    // The added letter makes sure the step stops at the next character and not merely at the end
    // of the text.
    EXPECT_EQ(utf8::next(text + "a", 0), c.bytes);
    EXPECT_EQ(utf8::first_invalid(text), std::string_view::npos);
    EXPECT_EQ(utf8::count(text + text), 2u);
  }
}

// Language codes are matched in small letters; nothing but ASCII changes.
TEST(Utf8, AsciiLowerLeavesOtherBytesAlone) {
  namespace utf8 = wendrel::detail::utf8;
  EXPECT_EQ(utf8::ascii_lower("KO"), "ko");
  // The four signs are the ASCII neighbours of A, Z, a and z, so a range that is off by one would
  // show here.
  EXPECT_EQ(utf8::ascii_lower("Zh-TW @[`{"), "zh-tw @[`{");
  EXPECT_EQ(utf8::ascii_lower("ÄÖ 가"), "ÄÖ 가");
  EXPECT_EQ(utf8::ascii_lower(""), "");
}

}  // namespace
