#include "app/core/mecab/mecab_reader.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "app/core/readers/readers.hpp"
#include "app/core/reading/stretch_pipeline.hpp"
#include "app/core/text/utf8.hpp"
#include "app/tests/support/kana_segments.hpp"
#include "app/tests/support/temp_dir.hpp"

namespace tavimo {
namespace {

// Each segment's original, reading and accent.
using Pairs = std::vector<std::tuple<std::string, std::string, std::string>>;

std::shared_ptr<const MecabDictionary> dictionary() {
  return shared_mecab_dictionary(TAVIMO_MECAB_DICTIONARY);
}

Pairs pairs_of(const std::vector<KanaSegment>& segments) {
  Pairs out;
  for (const KanaSegment& segment : segments)
    out.emplace_back(segment.original, segment.reading, segment.accent);
  return out;
}

std::size_t code_points(std::string_view text) { return count_code_points(text); }

// The program's MeCab reader, which reads in this build's kana workers.
KanaReaderSetup in_workers() {
  KanaReaderSetup setup;
  setup.kana_program = TAVIMO_KANA_PROGRAM;
  return setup;
}

// The MeCab reader over the tests' dictionary with stretches of `stretch`
// bytes, as the program makes it with its own.
std::unique_ptr<KanaReader> make_mecab_reader(unsigned cores, std::size_t stretch) {
  return make_stretch_reader("mecab", mecab_reader_parts(dictionary(), stretch), {}, cores, {});
}

// Prose of many kinds, with the author's readings here and there: each
// sentence where a cut may fall comes right before, inside or after one; and
// runs of kana too long to be read at once, which are cut, but never there.
struct Prose {
  std::string text;
  std::vector<FixedReading> fixed;
};

Prose prose(std::size_t bytes) {
  static constexpr std::string_view SENTENCES[] = {"私は東京へ行きました。",
                                                   "今日は３月１５日です。",
                                                   "「はい、そうです」と彼は言った。",
                                                   "コンピューターで1,000円を払う。",
                                                   "彼女の名前はＡＩです！",
                                                   "雨が降っても、行くつもりだ？",
                                                   "二十歳になった。\u3000",
                                                   "本を3冊と鉛筆を5本買った。",
                                                   "漢字は難しい…。",
                                                   "Ｃ＋＋とPythonで書いた。\u3000\u3000",
                                                   "その日は朝から晩まで働いた。",
                                                   "『坊っちゃん』を読む。"};
  Prose out;
  std::size_t i = 0;
  while (out.text.size() < bytes) {
    const std::string_view sentence = SENTENCES[i % std::size(SENTENCES)];
    // Every fifth sentence starts with the author's reading of a word.
    if (i % 5 == 0) {
      out.fixed.push_back({code_points(out.text), 2, "とうきょう"});
      out.text += "東京";
    }
    out.text += sentence;
    // And now and then comes a run longer than MeCab is given at once.
    if (i % 23 == 0)
      for (int n = 0; n < 400; ++n) out.text += "ひらがなばかり";
    ++i;
  }
  return out;
}

std::vector<KanaSegment> read_all(KanaReader& reader, std::string_view text,
                                  std::span<const FixedReading> fixed) {
  std::vector<KanaSegment> out;
  const bool whole = reader.read(text, fixed, {}, [&](std::vector<KanaSegment> segments) {
    for (KanaSegment& segment : segments) out.push_back(std::move(segment));
  });
  EXPECT_TRUE(whole);
  return out;
}

// The reader cuts the text where the converter would read it alike: the
// segments of the stretches, read on one thread or several, are those of the
// text in one piece.
TEST(MecabReader, ReadsStretchesAsTheTextInOnePiece) {
  const Prose text = prose(60'000);
  const Pairs whole = pairs_of(make_mecab_converter(dictionary())->segments(text.text, text.fixed));
  for (const unsigned cores : {1U, 2U, 3U}) {
    for (const std::size_t stretch : {std::size_t{64}, std::size_t{700}, std::size_t{4096}}) {
      const std::unique_ptr<KanaReader> reader = make_mecab_reader(cores, stretch);
      EXPECT_EQ(pairs_of(read_all(*reader, text.text, text.fixed)), whole)
          << cores << " cores, stretches of " << stretch;
    }
  }
}

// Wherever MeCab's pieces end in a text, which a few more characters before
// it shift over every place of its sentences, the stretches read as the text
// in one piece: after a closing bracket and before a particle too.
TEST(MecabReader, ReadsAsOnePieceWhereverThePiecesEnd) {
  const Prose text = prose(9'000);
  const auto converter = make_mecab_converter(dictionary());
  const std::unique_ptr<KanaReader> reader = make_mecab_reader(1, 1);
  std::string shifted = text.text;
  std::vector<FixedReading> fixed = text.fixed;
  for (int shift = 0; shift < 40; ++shift) {
    EXPECT_EQ(pairs_of(read_all(*reader, shifted, fixed)),
              pairs_of(converter->segments(shifted, fixed)))
        << shift;
    shifted.insert(0, "い");
    for (FixedReading& reading : fixed) ++reading.start;
  }
}

// MeCab takes a half-width ! or ? for a noun, and a sentence end for part of
// a word it does not know (after a word joiner), which the words around
// would join; the stretches read as the text in one piece all the same.
TEST(MecabReader, ReadsAsOnePieceWhereMeCabTakesAMarkIntoAWord) {
  struct Case {
    std::string text;
    std::vector<FixedReading> fixed;
  };
  // Long enough for several of MeCab's pieces, each ending after such a mark.
  const Case cases[] = {
      {test::repeated("これ!あれ?", 12 * 1024), {}},
      {test::repeated("ビール\u2060。", 12 * 1024), {}},
      {"F?3E1 x\t12本", {{2, 4, "とうきょう"}}},
      {"飲んだ\u2060。3,50 円", {{5, 6, "がぎ"}}},
  };
  const auto converter = make_mecab_converter(dictionary());
  const std::unique_ptr<KanaReader> reader = make_mecab_reader(1, 1);
  for (const Case& c : cases) {
    EXPECT_EQ(pairs_of(read_all(*reader, c.text, c.fixed)),
              pairs_of(converter->segments(c.text, c.fixed)))
        << c.text.substr(0, 24);
  }
}

// No stretch ends inside a fixed reading or right after it (where the
// particles after it belong to it), and each holds the readings that lie in
// it, counted from its start.
TEST(MecabReader, CutsAtSentenceEndsAndNeverAtAFixedReading) {
  const Prose text = prose(100'000);
  const std::vector<Stretch> stretches = mecab_stretches(text.text, text.fixed, 100);
  ASSERT_GT(stretches.size(), 10U);
  std::size_t at = 0;
  std::size_t at_cp = 0;
  std::vector<FixedReading> fixed;
  for (const Stretch& stretch : stretches) {
    EXPECT_EQ(stretch.begin, at);
    const std::string_view piece =
        std::string_view(text.text).substr(stretch.begin, stretch.end - stretch.begin);
    if (stretch.end < text.text.size()) {
      const char32_t last = code_point_before(text.text, stretch.end);
      EXPECT_THAT((std::u32string{U'。', U'！', U'？', U'」', U'』', U'\u3000'}),
                  testing::Contains(last))
          << piece;
    }
    for (FixedReading reading : stretch.fixed) {
      EXPECT_LE(reading.start + reading.length, code_points(piece)) << piece;
      reading.start += at_cp;
      fixed.push_back(reading);
    }
    at = stretch.end;
    at_cp += code_points(piece);
  }
  EXPECT_EQ(at, text.text.size());
  EXPECT_EQ(fixed, text.fixed);
}

// Stretches far longer than the text, a text of no place to cut, and none.
TEST(MecabReader, CutsEvenTextsWithoutSentences) {
  EXPECT_TRUE(mecab_stretches("", {}).empty());
  EXPECT_EQ(mecab_stretches("今日は晴れ。", {}), (std::vector<Stretch>{{0, 18, {}}}));
  std::string unbroken;
  while (unbroken.size() < 3 * (MECAB_STRETCH + MECAB_SEARCH)) unbroken += "あいうえお";
  const std::vector<Stretch> stretches = mecab_stretches(unbroken, {});
  EXPECT_GE(stretches.size(), 3U);
  for (const Stretch& stretch : stretches)
    EXPECT_LE(stretch.end - stretch.begin, MECAB_STRETCH + MECAB_SEARCH + mecab::PIECE);
  EXPECT_THAT([] { (void)mecab_stretches("\xff", {}); }, testing::Throws<std::invalid_argument>());
}

// Texts with no place to cut are cut by force all the same, and read as the
// text in one piece: a run that is one phrase whole (a noun over and over,
// with the author's readings in it, or marks alone) stays one segment across
// the cuts, and one that is many keeps its own. So does the program's
// reader, which reads the stretches and the seams of the cuts in its kana
// workers.
TEST(MecabReader, CutsByForceWithoutChangingTheSegments) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<FixedReading> fixed;
  };
  Case cases[] = {
      {"a noun", test::repeated("母", 300 * 1024), {}},
      {"marks", test::repeated("。", 300 * 1024), {}},
      {"words and spaces", test::repeated("A ", 300 * 1024), {}},
      {"clauses", test::repeated("か、", 300 * 1024), {}},
  };
  // Author's readings in the run, one right at the place of each cut.
  const std::vector<Stretch> bare = mecab_stretches(cases[0].text, {});
  for (const Stretch& stretch : bare)
    if (stretch.seam)
      cases[0].fixed.push_back({code_points(cases[0].text.substr(0, stretch.end)) - 1, 1, "ぼ"});
  const auto converter = make_mecab_converter(dictionary());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Stretch> stretches = mecab_stretches(c.text, c.fixed);
    ASSERT_GE(stretches.size(), 2U);
    EXPECT_TRUE(stretches.front().seam.has_value());
    const std::vector<KanaSegment> whole = converter->segments(c.text, c.fixed);
    // The same text and readings; a segment joined over a cut has no accent
    // known, since its phrase's accent hangs on all of it, else the same.
    const auto same = [&](const std::vector<KanaSegment>& read, const std::string& where) {
      ASSERT_EQ(read.size(), whole.size()) << where;
      for (std::size_t i = 0; i < read.size(); ++i) {
        ASSERT_EQ(read[i].original, whole[i].original) << where << ", segment " << i;
        ASSERT_EQ(read[i].reading, whole[i].reading) << where << ", segment " << i;
        if (!read[i].accent.empty()) {
          ASSERT_EQ(read[i].accent, whole[i].accent) << where << ", segment " << i;
        }
      }
    };
    KanaReaderSetup setup = in_workers();
    setup.dictionary = TAVIMO_MECAB_DICTIONARY;
    for (const unsigned cores : {1U, 2U}) {
      const std::unique_ptr<KanaReader> reader = make_mecab_reader(cores, MECAB_STRETCH);
      same(read_all(*reader, c.text, c.fixed), std::to_string(cores) + " cores");
      const std::unique_ptr<KanaReader> program =
          make_kana_reader(KanaReaderChoice::mecab, setup, cores, {});
      same(read_all(*program, c.text, c.fixed), std::to_string(cores) + " cores, in workers");
    }
  }
}

// A failure of one stretch on a thread of the reader comes out of read() on
// the caller's thread, and the threads end.
TEST(MecabReader, PassesOnWhatAStretchThrows) {
  const Prose text = prose(10'000);
  const std::unique_ptr<KanaReader> reader = make_mecab_reader(2, 64);
  const std::vector<FixedReading> past_the_end = {{code_points(text.text), 3, "あ"}};
  EXPECT_THAT([&] { (void)read_all(*reader, text.text, past_the_end); },
              testing::Throws<std::invalid_argument>());
}

// A stop ends the reading after the stretch in hand; the reader's threads
// end with it.
TEST(MecabReader, StopsAfterTheStretchInHand) {
  const Prose text = prose(20'000);
  const std::unique_ptr<KanaReader> reader = make_mecab_reader(2, 64);
  std::stop_source stop;
  int taken = 0;
  EXPECT_FALSE(reader->read(text.text, text.fixed, stop.get_token(), [&](auto) {
    ++taken;
    stop.request_stop();
  }));
  EXPECT_EQ(taken, 1);
}

// Several jobs read at once, each with its own reader and kana workers, the
// author's readings carried to them with each stretch: each reads as the
// converter reads the text in one piece.
TEST(MecabReader, TheProgramsReadersReadInWorkersAsTheTextInOnePiece) {
  const Prose text = prose(20'000);
  const Pairs whole = pairs_of(make_mecab_converter(dictionary())->segments(text.text, text.fixed));
  std::vector<int> right(3, 0);
  {
    std::vector<std::jthread> jobs;
    for (std::size_t i = 0; i < right.size(); ++i) {
      jobs.emplace_back([&, i] {
        KanaReaderSetup setup = in_workers();
        setup.dictionary = TAVIMO_MECAB_DICTIONARY;
        const std::unique_ptr<KanaReader> reader =
            make_kana_reader(KanaReaderChoice::mecab, setup, 2, {});
        right[i] = pairs_of(read_all(*reader, text.text, text.fixed)) == whole ? 1 : 0;
      });
    }
  }
  EXPECT_EQ(right, std::vector<int>(3, 1));
}

// The workers' own word on a missing dictionary is what the reader says,
// however many cores; a worker program that is not there is said too, and
// nothing is read in this process instead.
TEST(MecabReader, AMissingDictionaryOrWorkerMakesNoReader) {
  const test::TempDir folder;
  KanaReaderSetup setup = in_workers();
  setup.dictionary = folder.path() / "none";
  for (const unsigned cores : {1U, 2U}) {
    EXPECT_THAT([&] { (void)make_kana_reader(KanaReaderChoice::mecab, setup, cores, {}); },
                testing::ThrowsMessage<KanaReaderUnavailable>(
                    testing::StrEq("no MeCab dictionary in " + setup.dictionary.string() +
                                   " (Debian's package open-jtalk-mecab-naist-jdic installs it)")));
  }
  KanaReaderSetup no_worker;
  no_worker.kana_program = folder.path() / "tavimo-kana";
  EXPECT_THAT(
      [&] { (void)make_kana_reader(KanaReaderChoice::mecab, no_worker, 1, {}); },
      testing::ThrowsMessage<KanaReaderUnavailable>(testing::StartsWith(
          "the kana workers could not start: cannot start " + no_worker.kana_program.string())));
  // Nor does it stay missing once it is there.
  setup.dictionary = TAVIMO_MECAB_DICTIONARY;
  EXPECT_NE(make_kana_reader(KanaReaderChoice::mecab, setup, 2, {}), nullptr);
}

}  // namespace
}  // namespace tavimo
