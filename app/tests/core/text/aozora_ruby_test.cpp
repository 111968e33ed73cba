#include "app/core/text/aozora_ruby.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string_view>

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

TEST(AozoraRuby, RefusesTextThatIsNotUtf8) {
  EXPECT_THAT(
      [] { (void)parse_aozora_ruby("漢字《\xFF》"); },
      testing::ThrowsMessage<std::invalid_argument>(testing::StrEq("the text is not valid UTF-8")));
}

}  // namespace
}  // namespace tavimo
