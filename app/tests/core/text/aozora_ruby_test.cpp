#include "app/core/text/aozora_ruby.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/core/text/utf8.hpp"

namespace tavimo {

void PrintTo(const RubyText& ruby, std::ostream* out) {
  *out << '"' << ruby.text << "\" {";
  for (const FixedReading& reading : ruby.readings)
    *out << " {" << reading.start << ", " << reading.length << ", \"" << reading.reading << "\"}";
  *out << " }";
}

namespace {

TEST(AozoraRuby, TakesTheReadingsOutOfTheNotation) {
  struct Case {
    std::string_view source;
    RubyText parsed;
  };
  const Case cases[] = {
      {"｜東京《とうきょう》へ", {"東京へ", {{0, 2, "とうきょう"}}}},
      {"私の漢字《かんじ》", {"私の漢字", {{2, 2, "かんじ"}}}},
      {"お茶《ちゃ》", {"お茶", {{1, 1, "ちゃ"}}}},
      {"一々《いちいち》と〆切《しめきり》",
       {"一々と〆切", {{0, 2, "いちいち"}, {3, 2, "しめきり"}}}},
      {"𠮷《よし》野", {"𠮷野", {{0, 1, "よし"}}}},
      {"｜New York《ニューヨーク》", {"New York", {{0, 8, "ニューヨーク"}}}},
      // A run of kanji before 《 does not reach back into the base before it.
      {"｜東京《とうきょう》都《と》", {"東京都", {{0, 2, "とうきょう"}, {2, 1, "と"}}}},
      // The last ｜ before 《 is the one that begins the base.
      {"｜a｜b《r》", {"｜ab", {{2, 1, "r"}}}},
      {"｜かな《よみ》です", {"かなです", {{0, 2, "よみ"}}}},
      // A ｜ cut off by a line end is text; the kanji before 《 still take it.
      {"｜漢\r字《じ》", {"｜漢\r字", {{3, 1, "じ"}}}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_aozora_ruby(c.source), c.parsed) << c.source;
}

// Marks that begin no notation are the author's text.
TEST(AozoraRuby, LeavesMarksThatAreNoNotationAsText) {
  for (const std::string_view source : {
           "ひらがな《よみ》",  // no kanji before 《
           "《》と｜",
           "｜《よみ》",        // no base
           "漢字《》",          // no reading
           "漢字《かんじ",      // never closed
           "漢字《かん\nじ》",  // a line end between
           "｜か\rな《かな》",
           "漢字《かん\u3000じ》",  // the job's line end
           "a》b",
           "",
       }) {
    const RubyText parsed = parse_aozora_ruby(source);
    EXPECT_EQ(parsed.text, source);
    EXPECT_TRUE(parsed.readings.empty()) << source;
  }
}

// The notation read a code point at a time, as the rule says it, to check
// the reading that copies the text between the marks.
RubyText read_by_code_points(std::string_view source) {
  std::u32string text;
  for (std::size_t at = 0; at < source.size();) text += next_code_point(source, at);
  const auto is_kanji = [](char32_t c) {
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF) || c == U'々' ||
           c == U'〆' || c == U'〇' || c == U'ヶ';
  };
  const auto find_before = [&](std::size_t from, char32_t end) {
    for (std::size_t at = from; at < text.size(); ++at) {
      if (text[at] == end) return at;
      if (std::u32string_view(U"\r\n\u3000｜《》").find(text[at]) != std::u32string_view::npos)
        break;
    }
    return std::u32string::npos;
  };
  const auto utf8 = [](std::u32string_view cps) {
    std::string out;
    for (const char32_t c : cps) append_utf8(out, c);
    return out;
  };
  std::u32string out;
  RubyText result;
  std::size_t kanji_from = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == U'｜') {
      const std::size_t open = find_before(at + 1, U'《');
      const std::size_t close = open == std::u32string::npos ? open : find_before(open + 1, U'》');
      if (close != std::u32string::npos && open > at + 1 && close > open + 1) {
        result.readings.push_back(
            {out.size(), open - at - 1,
             utf8(std::u32string_view(text).substr(open + 1, close - open - 1))});
        out += text.substr(at + 1, open - at - 1);
        kanji_from = out.size();
        at = close + 1;
        continue;
      }
    } else if (text[at] == U'《') {
      const std::size_t close = find_before(at + 1, U'》');
      std::size_t run = out.size();
      while (run > kanji_from && is_kanji(out[run - 1])) --run;
      if (close != std::u32string::npos && close > at + 1 && run < out.size()) {
        result.readings.push_back({run, out.size() - run,
                                   utf8(std::u32string_view(text).substr(at + 1, close - at - 1))});
        kanji_from = out.size();
        at = close + 1;
        continue;
      }
    }
    out += text[at++];
  }
  result.text = utf8(out);
  return result;
}

// Texts made of the marks, what stops them and what they take, in every
// order: the same text and readings as the reading a code point at a time.
TEST(AozoraRuby, AgreesWithTheNotationReadACodePointAtATime) {
  const std::string_view pieces[] = {"｜", "《", "》", "漢", "字",     "々",     "𠮷",
                                     "か", "a",  "\n", "\r", "\u3000", "《よ》", "東京《とう》"};
  std::mt19937 random(20270104);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
  for (int round = 0; round < 20000; ++round) {
    std::string source;
    for (int n = 0; n < 12; ++n) source += pieces[piece(random)];
    ASSERT_EQ(parse_aozora_ruby(source), read_by_code_points(source)) << source;
  }
}

TEST(AozoraRuby, RefusesTextThatIsNotUtf8) {
  EXPECT_THAT(
      [] { (void)parse_aozora_ruby("漢字《\xFF》"); },
      testing::ThrowsMessage<std::invalid_argument>(testing::StrEq("the text is not valid UTF-8")));
}

}  // namespace
}  // namespace tavimo
