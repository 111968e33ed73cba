#include "app/core/docx/document.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/docx/package.hpp"
#include "app/core/docx/plain_document.hpp"
#include "app/core/docx/ruby_document.hpp"
#include "app/core/text/utf8.hpp"
#include "app/tests/support/temp_dir.hpp"
#include "app/tests/support/tree_document.hpp"

extern char** environ;

namespace tavimo::docx {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::ThrowsMessage;

// Debian's interpreter with python3-docx; the python3 first on PATH may be another.
constexpr const char* PYTHON = "/usr/bin/python3";

// Runs the fixture script with `args`, without a shell between us and it.
void fixture(std::vector<std::string> args) {
  args.insert(args.begin(), {PYTHON, TAVIMO_DOCX_FIXTURES});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, PYTHON, nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "fixture failed: " << args[2];
}

}  // namespace

void PrintTo(const Ruby& ruby, std::ostream* os) {
  *os << "{" << ruby.start << ", " << ruby.length << ", \"" << ruby.reading << "\"}";
}

void PrintTo(const RubyParagraph& paragraph, std::ostream* os) {
  *os << "{\"" << paragraph.text << "\", " << testing::PrintToString(paragraph.rubies) << "}";
}

namespace {

[[nodiscard]] std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void spit(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct PyParagraph {
  std::string text;
  std::string alignment;  // "" when the paragraph has none of its own
  bool operator==(const PyParagraph&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const PyParagraph& p) {
    return os << "{\"" << p.text << "\", " << (p.alignment.empty() ? "-" : p.alignment) << "}";
  }
};

// The paragraphs of `docx` as python-docx reads them, once the package has
// passed the script's consistency checks.
[[nodiscard]] std::vector<PyParagraph> python_read(const fs::path& docx) {
  const fs::path out = fs::path(docx).replace_extension(".read.txt");
  fixture({"read", docx.string(), out.string()});
  const std::string all = slurp(out);
  std::vector<PyParagraph> result;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = all.find('\x1e', start);
    const std::string record = all.substr(start, end - start);
    const std::size_t sep = record.find('\x1f');
    result.push_back({record.substr(0, sep), record.substr(sep + 1)});
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return result;
}

[[nodiscard]] std::map<std::string, std::string> python_parts(const fs::path& docx) {
  const fs::path out = fs::path(docx).replace_extension(".parts.txt");
  fixture({"parts", docx.string(), out.string()});
  std::istringstream in(slurp(out));
  std::map<std::string, std::string> parts;
  std::string name;
  std::string hash;
  while (in >> name >> hash) parts[name] = hash;
  return parts;
}

[[nodiscard]] std::vector<PyParagraph> plain(const std::vector<std::string>& texts) {
  std::vector<PyParagraph> out;
  for (const std::string& t : texts) out.push_back({t, ""});
  return out;
}

// Texts that must survive a write and a read unchanged, by us and by python-docx.
const std::vector<std::string>& round_trip_texts() {
  static const std::vector<std::string> texts{
      "ひらがな　の　ぶん。　",
      "",
      "  two leading, two trailing  ",
      " ",
      "tab\there\tand\tthere",
      "line\nbreak\n",
      "<w:t> & \"quotes\" 'apostrophes' ]]>",
      "하늘과　바람과",
      "emoji \xF0\x9F\x98\x80 and U+FFFD \xEF\xBF\xBD",
  };
  return texts;
}

TEST(DocxWrite, NewDocumentReadsBackTheSameParagraphsHereAndInPythonDocx) {
  test::TempDir dir;
  PlainDocument doc;
  for (const std::string& text : round_trip_texts()) doc.add_paragraph(text);

  const fs::path file = dir.path() / "new.docx";
  doc.save(file);
  EXPECT_EQ(Document::open(file).paragraphs(), round_trip_texts());
  EXPECT_EQ(python_read(file), plain(round_trip_texts()));
}

// The UTF-8 size of the text of each run, paragraph by paragraph, as
// python-docx's own parser reads them.
[[nodiscard]] std::vector<std::vector<std::size_t>> python_runs(const fs::path& docx) {
  const fs::path out = fs::path(docx).replace_extension(".runs.txt");
  fixture({"runs", docx.string(), out.string()});
  std::vector<std::vector<std::size_t>> paragraphs;
  std::istringstream in(slurp(out));
  for (std::string line; std::getline(in, line);) {
    std::istringstream sizes(line);
    paragraphs.emplace_back(std::istream_iterator<std::size_t>(sizes),
                            std::istream_iterator<std::size_t>());
  }
  return paragraphs;
}

// A long paragraph is written as runs of at most 64 KiB of text each, cut
// between characters, so that readers built on libxml2, which refuse a text
// node of more than 10 MB, read it; every reader gets the text as it was.
TEST(DocxWrite, ALongParagraphIsSeveralRunsOfBoundedText) {
  // Characters of each UTF-8 length, so that a cut may fall anywhere in one,
  // with a tab and a break now and then.
  const auto long_text = [](std::size_t bytes) {
    std::string text;
    for (std::size_t i = 0; text.size() < bytes; ++i)
      text += i % 5000 == 4999 ? "\t" : i % 7001 == 7000 ? "\n" : "aé漢\xF0\x9F\x98\x80";
    return text;
  };
  // The first is more than libxml2 takes in one text node.
  const std::vector<std::string> texts{long_text(10'500'000), "short", long_text(300'000)};
  PlainDocument doc;
  for (const std::string& text : texts) doc.add_paragraph(text);
  test::TempDir dir;
  const fs::path file = dir.path() / "long.docx";
  doc.save(file);

  EXPECT_TRUE(Document::open(file).paragraphs() == texts);
  EXPECT_TRUE(python_read(file) == plain(texts));
  const std::vector<std::vector<std::size_t>> runs = python_runs(file);
  ASSERT_EQ(runs.size(), 3U);
  EXPECT_THAT(runs[1], ElementsAre(5U));
  for (const std::size_t i : {0U, 2U}) {
    EXPECT_GT(runs[i].size(), texts[i].size() / (std::size_t{64} << 10));
    EXPECT_THAT(runs[i], testing::Each(testing::Le(std::size_t{64} << 10)));
  }
}

// The main part of a package, as it was written.
[[nodiscard]] std::string main_part(const fs::path& docx) {
  const std::vector<Part> parts = read_package(docx);
  return parts.at(find_part(parts, "word/document.xml").value()).data;
}

// A document written straight out as markup is the document a tree of it
// makes, byte for byte, and a reader finds in each paragraph the text
// stored_text() says: with long paragraphs cut into runs, tabs, breaks,
// characters left out and text to escape.
TEST(PlainDocumentWrite, WritesWhatTheTreeWritesAndReadsBackAsStoredTextSays) {
  std::vector<std::string> texts = round_trip_texts();
  texts.emplace_back("a\r\nb\rc\n");
  texts.push_back(std::string("a\x01"
                              "b\0c",
                              5) +
                  "\xEF\xBF\xBF\xEF\xBF\xBE\xEF\xBF\xBD");
  std::string cut;  // past two runs' worth, and the compressor's first pieces
  for (std::size_t i = 0; cut.size() < (std::size_t{3} << 20); ++i)
    cut += i % 3 == 0 ? "\t" : i % 1001 == 0 ? "\r\n&<>" : i % 7 == 0 ? " 漢\x02" : "かな";
  texts.push_back(cut);
  texts.emplace_back("");

  test::TempDir dir;
  PlainDocument streamed;
  for (const std::string& text : texts) streamed.add_paragraph(text);
  streamed.save(dir.path() / "plain.docx");
  EXPECT_TRUE(main_part(dir.path() / "plain.docx") == test::tree_main_part(texts));

  std::vector<std::string> stored;
  for (const std::string& text : texts) stored.push_back(PlainDocument::stored_text(text));
  EXPECT_TRUE(Document::open(dir.path() / "plain.docx").paragraphs() == stored);
  EXPECT_TRUE(python_read(dir.path() / "plain.docx") == plain(stored));
  EXPECT_EQ(PlainDocument::stored_text("a\r\nb\x01\tc"), "a\nb\tc");

  EXPECT_THAT(
      [&] { streamed.add_paragraph("\xC3"); },
      ThrowsMessage<std::invalid_argument>(testing::StrEq("paragraph text is not valid UTF-8")));
  EXPECT_THROW(streamed.add_paragraph("late"), DocxError);
}

// A paragraph handed over in pieces is the paragraph of the pieces joined,
// byte for byte, and its stored text the same, wherever the pieces are cut:
// between a CR and its LF, inside a w:t, a run or an escaped character's
// text, next to a character left out; compressed here or beside.
TEST(PlainDocumentWrite, AParagraphInPiecesIsTheParagraphWhole) {
  std::string text;
  for (std::size_t i = 0; text.size() < (std::size_t{1} << 18); ++i)
    text += i % 97 == 0 ? "\t" : i % 89 == 0 ? "a\r\nb\r" : i % 83 == 0 ? "&\x01<" : "かな漢字 ";
  text += "\r";
  test::TempDir dir;
  PlainDocument whole;
  whole.add_paragraph(text);
  whole.add_paragraph("\x01");
  whole.save(dir.path() / "whole.docx");
  const std::string expected = main_part(dir.path() / "whole.docx");

  for (const std::size_t piece : {1U, 2U, 7U, 4096U, 70'000U}) {
    SCOPED_TRACE(piece);
    PlainDocument pieces(piece % 2 == 0 ? Compression::beside : Compression::here);
    std::string stored;
    pieces.open_paragraph();
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = std::min(text.size(), at + piece);
      while (end < text.size() && is_continuation_byte(static_cast<unsigned char>(text[end])))
        ++end;
      pieces.add_text(std::string_view(text).substr(at, end - at), &stored);
      at = end;
    }
    pieces.close_paragraph(&stored);
    pieces.open_paragraph();
    pieces.add_text("\x01");
    pieces.close_paragraph();
    pieces.save(dir.path() / "pieces.docx");
    EXPECT_TRUE(main_part(dir.path() / "pieces.docx") == expected);
    EXPECT_TRUE(stored == PlainDocument::stored_text(text));
  }
}

TEST(DocxWrite, EmptyNewDocumentIsAValidPackage) {
  test::TempDir dir;
  PlainDocument().save(dir.path() / "empty.docx");
  EXPECT_TRUE(Document::open(dir.path() / "empty.docx").paragraphs().empty());
  // python-docx lists no paragraph for an empty body: the record list is one empty record.
  EXPECT_THAT(python_read(dir.path() / "empty.docx"), ElementsAre(PyParagraph{"", ""}));
}

TEST(DocxWrite, CarriageReturnsBecomeBreaks) {
  test::TempDir dir;
  PlainDocument doc;
  doc.add_paragraph("a\r\nb\rc\n");
  doc.save(dir.path() / "breaks.docx");
  EXPECT_THAT(Document::open(dir.path() / "breaks.docx").paragraphs(), ElementsAre("a\nb\nc\n"));
}

TEST(DocxWrite, CharactersXmlCannotHoldAreLeftOutAndTheDocumentStaysReadable) {
  test::TempDir dir;
  PlainDocument doc;
  doc.add_paragraph(std::string("a\x01"
                                "b\x0b"
                                "c\x1f"
                                "d\0e",
                                10) +
                    "\xEF\xBF\xBF"
                    "f");
  doc.save(dir.path() / "ctrl.docx");
  EXPECT_THAT(Document::open(dir.path() / "ctrl.docx").paragraphs(), ElementsAre("abcdef"));
  EXPECT_THAT(python_read(dir.path() / "ctrl.docx"), ElementsAre(PyParagraph{"abcdef", ""}));
}

// Both writers refuse text that is not UTF-8, and what they took before
// stays as it was.
TEST(DocxWrite, InvalidUtf8IsRefusedAndChangesNothing) {
  const std::vector<std::string> bad{"\xFF", "abc\xC3", "\xC0\xAF", "\xED\xA0\x80",
                                     "\xF4\x90\x80\x80"};
  test::TempDir dir;
  PlainDocument plain;
  plain.add_paragraph("kept");
  RubyDocument ruby;
  ruby.add_ruby("漢字", "칸지");
  for (const std::string& text : bad) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_THAT(
        [&] { plain.add_paragraph(text); },
        ThrowsMessage<std::invalid_argument>(testing::StrEq("paragraph text is not valid UTF-8")));
    const auto refused =
        ThrowsMessage<std::invalid_argument>(testing::StrEq("study sheet text is not valid UTF-8"));
    EXPECT_THAT([&] { ruby.add_text(text); }, refused);
    EXPECT_THAT([&] { ruby.add_ruby(text, "a"); }, refused);
    EXPECT_THAT([&] { ruby.add_ruby("a", text); }, refused);
  }
  plain.save(dir.path() / "plain.docx");
  EXPECT_THAT(Document::open(dir.path() / "plain.docx").paragraphs(), ElementsAre("kept"));
  ruby.save(dir.path() / "ruby.docx");
  EXPECT_EQ(Document::open(dir.path() / "ruby.docx").ruby_paragraphs(),
            (std::vector<RubyParagraph>{{"漢字", {{0, 2, "칸지"}}}}));
}

TEST(DocxSave, ReplacesTheFileAndLeavesNoTemporaryFiles) {
  test::TempDir dir;
  const fs::path file = dir.path() / "out.docx";
  spit(file, "old contents");
  PlainDocument doc;
  doc.add_paragraph("new");
  doc.save(file);
  EXPECT_THAT(Document::open(file).paragraphs(), ElementsAre("new"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(DocxSave, AFailedSaveLeavesWhatWasThere) {
  test::TempDir dir;
  PlainDocument doc;
  doc.add_paragraph("x");

  EXPECT_THAT([&] { doc.save(dir.path() / "missing" / "out.docx"); },
              ThrowsMessage<DocxError>(HasSubstr("the folder does not exist")));

  // A folder in the way cannot be replaced; it and its content stay.
  const fs::path blocked = dir.path() / "blocked.docx";
  fs::create_directory(blocked);
  spit(blocked / "inside.txt", "keep me");
  EXPECT_THAT([&] { doc.save(blocked); }, ThrowsMessage<DocxError>(HasSubstr("it is a folder")));
  EXPECT_EQ(slurp(blocked / "inside.txt"), "keep me");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A document written ahead beside its place leaves what is there until it
// is saved, and then takes its place; one written ahead for another place,
// or dropped, leaves no file behind.
TEST(DocxSave, ADocumentWrittenAheadTakesItsPlaceOnlyWhenSaved) {
  test::TempDir dir;
  const fs::path file = dir.path() / "sheet.docx";
  const auto files = [&] {
    return std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
  };
  spit(file, "old");
  {
    RubyDocument dropped;
    dropped.add_ruby("字", "자");
    dropped.prepare(file);
    EXPECT_EQ(files(), 2);
  }
  EXPECT_EQ(slurp(file), "old");
  EXPECT_EQ(files(), 1);

  RubyDocument doc;
  doc.add_ruby("漢字", "칸지");
  doc.prepare(dir.path() / "elsewhere.docx");
  doc.prepare(file);
  EXPECT_EQ(slurp(file), "old");
  doc.save(file);
  EXPECT_EQ(files(), 1);
  EXPECT_THAT(main_part(file), HasSubstr("칸지"));
  // Saved again, it is written again.
  doc.save(dir.path() / "copy.docx");
  EXPECT_EQ(main_part(dir.path() / "copy.docx"), main_part(file));
}

// A part deflated as it was made goes into the package as it is, and reads
// back whole with its CRC, however it was handed over: in pieces, with empty
// pieces, as whole blocks of the writer's and in pieces that cross blocks,
// large enough to take several blocks; compressed where it is written or on
// a thread of its own, to the same bytes.
class DeflatedPartSave : public testing::TestWithParam<Compression> {};

TEST_P(DeflatedPartSave, ReadsBackAsItWasMade) {
  test::TempDir dir;
  std::string content;
  for (std::uint64_t i = 0; content.size() < (std::size_t{5} << 20); ++i)
    content += "<w:p>" + std::to_string(i * 7919 % 100003) + "</w:p>";
  DeflatedPart part("word/document.xml", GetParam());
  part.append("");
  std::size_t at = 0;
  for (std::size_t piece = 100000; at < content.size() / 2; at += piece)
    part.append(std::string_view(content).substr(at, piece));
  for (std::size_t piece = std::size_t{3} << 19; at < content.size(); at += piece) {
    std::string block = content.substr(at, piece);
    part.append_block(block);
    EXPECT_TRUE(block.empty());
  }
  part.append("");
  EXPECT_EQ(part.size(), content.size());

  const fs::path file = dir.path() / "out.docx";
  EXPECT_THAT(
      [&] {
        save_package(file, {Part{"a.xml", "<a/>"}}, 1, part);
      },
      ThrowsMessage<DocxError>(HasSubstr("is not finished")));
  part.finish();
  EXPECT_THROW(part.append("more"), DocxError);
  save_package(file, {Part{"a.xml", "<a/>"}}, 1, part);

  const std::vector<Part> parts = read_package(file);
  ASSERT_EQ(parts.size(), 2U);
  EXPECT_EQ(parts[0].data, "<a/>");
  EXPECT_EQ(parts[1].name, "word/document.xml");
  EXPECT_TRUE(parts[1].data == content);
  EXPECT_LT(part.compressed().size(), content.size() / 2);

  DeflatedPart other("word/document.xml",
                     GetParam() == Compression::here ? Compression::beside : Compression::here);
  at = 0;
  for (std::size_t piece = 100000; at < content.size() / 2; at += piece)
    other.append(std::string_view(content).substr(at, piece));
  for (std::size_t piece = std::size_t{3} << 19; at < content.size(); at += piece) {
    std::string block = content.substr(at, piece);
    other.append_block(block);
  }
  other.finish();
  EXPECT_TRUE(other.compressed() == part.compressed());
  EXPECT_EQ(other.crc(), part.crc());
}

INSTANTIATE_TEST_SUITE_P(Where, DeflatedPartSave,
                         testing::Values(Compression::here, Compression::beside),
                         [](const testing::TestParamInfo<Compression>& where) {
                           return where.param == Compression::here ? "here" : "beside";
                         });

// A part that is dropped unfinished, its blocks still waiting, takes its
// thread with it.
TEST(DeflatedPartDrop, AnUnfinishedPartEndsItsThread) {
  const std::string block(std::size_t{1} << 20, 'x');
  for (int i = 0; i < 3; ++i) {
    DeflatedPart part("word/document.xml", Compression::beside);
    for (int j = 0; j <= i; ++j) part.append(block);
  }
}

class DocxRich : public testing::Test {
 protected:
  void SetUp() override { fixture({"rich", file_.string()}); }
  test::TempDir dir_;
  fs::path file_ = dir_.path() / "rich.docx";
};

// Body paragraphs only, as a reader sees them: tables, headers, text boxes,
// block-level content controls, deleted or moved-away text, field codes and
// ruby readings are not there; field results are.
const std::vector<std::string> RICH_PARAGRAPHS{
    "Plain\tTabbed\nBroken",
    "Visit Example now",
    "Keep added end",
    "TokyoContent",
    "漢字です",
    "After",
    "Centered",
    " spaced ",
    "Anew7today\nZ",
};

TEST_F(DocxRich, ReadsWhatAReaderSees) {
  EXPECT_EQ(Document::open(file_).paragraphs(), RICH_PARAGRAPHS);
}

// A package read whole is saved with every part as it was, and a part
// deflated anew takes the place of the one it replaces, also over the file
// it was read from.
TEST_F(DocxRich, SavingCopiesEveryOtherPartUnchanged) {
  const std::vector<Part> parts = read_package(file_);
  const std::size_t main = find_part(parts, "word/document.xml").value();
  const std::string word = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  DeflatedPart replacement("word/document.xml");
  replacement.append("<w:document xmlns:w=\"" + word +
                     "\"><w:body><w:p><w:r><w:t>changed</w:t></w:r></w:p></w:body></w:document>");
  replacement.finish();
  save_package(dir_.path() / "copy.docx", parts, main, replacement);
  auto before = python_parts(file_);
  auto after = python_parts(dir_.path() / "copy.docx");
  EXPECT_NE(before.at("word/document.xml"), after.at("word/document.xml"));
  before.erase("word/document.xml");
  after.erase("word/document.xml");
  EXPECT_GT(before.size(), 5u);
  EXPECT_EQ(before, after);

  save_package(dir_.path() / "same.docx", parts);
  EXPECT_EQ(python_parts(file_), python_parts(dir_.path() / "same.docx"));
  EXPECT_EQ(Document::open(dir_.path() / "same.docx").paragraphs(), RICH_PARAGRAPHS);

  save_package(file_, parts, main, replacement);
  EXPECT_THAT(Document::open(file_).paragraphs(), ElementsAre("changed"));
}

TEST_F(DocxRich, RubyParagraphsAreTheParagraphsWithTheirReadings) {
  std::vector<RubyParagraph> expected;
  for (const std::string& text : RICH_PARAGRAPHS) expected.push_back({text, {}});
  expected[4].rubies = {{0, 2, "かんじ"}};
  EXPECT_EQ(Document::open(file_).ruby_paragraphs(), expected);
}

// The readings an author set over words, wherever paragraphs() reads the
// words: positions count code points of the paragraph's text.
TEST(DocxRead, RubyParagraphsGiveEachReadingOverItsStretchOfText) {
  struct Case {
    const char* name;
    RubyParagraph expected;
  };
  // In the order of docx_fixtures.py's RUBY_PARAGRAPHS.
  const std::vector<Case> cases{
      {"plain", {"漢字です", {{0, 2, "かんじ"}}}},
      {"after a wide character and a tab",
       {"a\xF0\x9F\x98\x80\t東京", {{3, 1, "ひがし"}, {4, 1, "きょう"}}}},
      {"in a hyperlink, a field result and a content control",
       {"見て東京、大阪京都", {{2, 2, "とうきょう"}, {5, 2, "おおさか"}, {7, 2, "きょうと"}}}},
      {"empty readings", {"空無", {{0, 1, ""}, {1, 1, ""}}}},
      {"several runs", {"日本語", {{0, 3, "にほんご"}}}},
      {"deleted", {"残", {}}},
      {"nested", {"内側", {{0, 2, "そと"}, {0, 1, "うち"}}}},
      {"empty base", {"前後", {{1, 0, "よみ"}}}},
  };
  test::TempDir dir;
  const fs::path file = dir.path() / "rubies.docx";
  fixture({"rubies", file.string()});
  const Document doc = Document::open(file);
  const std::vector<RubyParagraph> read = doc.ruby_paragraphs();
  const std::vector<std::string> texts = doc.paragraphs();
  ASSERT_EQ(read.size(), cases.size());  // the table's paragraph is not one of them
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(read[i].text, cases[i].expected.text);
    EXPECT_EQ(read[i].rubies, cases[i].expected.rubies);
    EXPECT_EQ(texts[i], read[i].text);
  }
}

// The code points [start, start + length) of `text`.
[[nodiscard]] std::string code_points(std::string_view text, std::size_t start,
                                      std::size_t length) {
  const std::size_t from = advance_code_points(text, 0, start);
  return std::string(text.substr(from, advance_code_points(text, from, length) - from));
}

// A long line goes into a ruby document as several paragraphs of bounded
// length, cut after a sentence end, else after a mark or space, else at the
// limit, never inside a ruby's base; the text and its rubies stay as given.
TEST(RubyDocumentWrite, ALongLineIsCutIntoParagraphsOfBoundedLength) {
  struct Item {
    std::string base;
    std::string ruby;  // empty: plain text
  };
  const auto repeat = [](const std::vector<Item>& items, std::size_t times) {
    std::vector<Item> out;
    for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), items.begin(), items.end());
    return out;
  };
  struct Case {
    const char* name;
    std::vector<Item> items;
    std::string ends_with;             // each paragraph but the last
    std::vector<std::size_t> lengths;  // of the paragraphs, when they are known
  };
  constexpr std::size_t MAX = RubyDocument::MAX_PARAGRAPH;
  const std::vector<Case> cases{
      {"sentences",
       repeat({{"吾輩", "와가하이"},
               {"は", "와"},
               {"猫", "네코"},
               {"である", "데아루"},
               {"。", ""},
               {"名前", "나마에"},
               {"は", "와"},
               {"まだ", "마다"},
               {"無い", "나이"},
               {"。", ""}},
              150),
       "。",
       {}},
      // A comma in the first half is passed over for the last sentence end.
      {"quoted sentences",
       repeat({{"「あ、", ""}, {std::string(40, 'x') + "。」", ""}}, 60),
       "。」",
       {}},
      {"clauses",
       repeat({{"学校", "갓코우"}, {"へ", "에"}, {"行った", "잇타"}, {"、", ""}}, 400),
       "、",
       {}},
      {"latin", repeat({{"Word", ""}, {"s and more words. ", ""}}, 100), ". ", {}},
      {"no place to cut", {{std::string(2500, 'a'), ""}}, "", {MAX, MAX, 500}},
      {"rubies without a place to cut",
       repeat({{"漢字", "칸지"}, {"あ", "아"}}, 400),
       "",
       {999, 201}},
      {"a base longer than a paragraph", {{std::string(MAX + 1, 'b'), "x"}}, "", {MAX, 1}},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir.path() / "sheet.docx";
    RubyDocument sheet;
    std::string text;
    std::vector<std::pair<std::string, std::string>> rubies;
    for (const Item& item : c.items) {
      if (item.ruby.empty()) {
        sheet.add_text(item.base);
      } else {
        sheet.add_ruby(item.base, item.ruby);
        if (count_code_points(item.base) <= MAX) rubies.emplace_back(item.base, item.ruby);
      }
      text += item.base;
    }
    sheet.save(file);

    const std::vector<RubyParagraph> read = Document::open(file).ruby_paragraphs();
    ASSERT_GT(read.size(), 1U);
    std::string joined;
    std::vector<std::pair<std::string, std::string>> read_rubies;
    std::vector<std::size_t> lengths;
    for (std::size_t i = 0; i < read.size(); ++i) {
      joined += read[i].text;
      lengths.push_back(count_code_points(read[i].text));
      EXPECT_LE(lengths.back(), MAX);
      if (!c.ends_with.empty() && i + 1 < read.size()) {
        EXPECT_TRUE(read[i].text.ends_with(c.ends_with)) << i;
      }
      for (const Ruby& ruby : read[i].rubies)
        read_rubies.emplace_back(code_points(read[i].text, ruby.start, ruby.length), ruby.reading);
    }
    EXPECT_TRUE(joined == text);
    EXPECT_TRUE(read_rubies == rubies);
    if (!c.lengths.empty()) {
      EXPECT_EQ(lengths, c.lengths);
    }
  }
}

// The study sheet's package is a valid one, as independent readers see it.
TEST(RubyDocumentWrite, PythonDocxReadsThePackage) {
  test::TempDir dir;
  RubyDocument sheet;
  sheet.add_ruby("漢字", "칸지");
  sheet.add_text("と\t<&>");
  sheet.begin_paragraph();
  sheet.begin_paragraph();
  sheet.add_ruby("かな", "카나");
  sheet.save(dir.path() / "sheet.docx");
  EXPECT_EQ(python_read(dir.path() / "sheet.docx"), plain({"と\t<&>", "", ""}));
  EXPECT_EQ(Document::open(dir.path() / "sheet.docx").ruby_paragraphs(),
            (std::vector<RubyParagraph>{
                {"漢字と\t<&>", {{0, 2, "칸지"}}}, {"", {}}, {"かな", {{0, 2, "카나"}}}}));
}

TEST(DocxRead, AnyPrefixOrTheDefaultNamespaceNamesWordElements) {
  test::TempDir dir;
  fixture({"prefixed", (dir.path() / "p.docx").string()});
  EXPECT_THAT(Document::open(dir.path() / "p.docx").paragraphs(), ElementsAre("One", "Two\t2"));
}

struct BadInput {
  const char* name;
  const char* fixture;  // nullptr: `bytes` are written as the file
  std::string bytes;
  const char* message;
  friend void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }
};

class DocxBadInput : public testing::TestWithParam<BadInput> {};

TEST_P(DocxBadInput, FailsWithAClearMessage) {
  test::TempDir dir;
  const BadInput& c = GetParam();
  const fs::path file = dir.path() / "in.docx";
  if (c.fixture != nullptr) {
    fixture({c.fixture, file.string()});
  } else if (std::string_view(c.name) != "missing") {
    spit(file, c.bytes);
  }
  EXPECT_THAT([&] { (void)Document::open(file); },
              ThrowsMessage<DocxError>(
                  HasSubstr("cannot open Word document \"" + file.string() + "\": " + c.message)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DocxBadInput,
    testing::Values(
        BadInput{"missing", nullptr, "", "no such file"},
        BadInput{"empty", nullptr, "", "the file is empty"},
        BadInput{"text", nullptr, "あいうえお\r\n", "not a zip archive"},
        BadInput{"truncated_zip", nullptr, std::string("PK\x03\x04\x14\0\0\0\x08\0", 10),
                 "not a zip archive"},
        BadInput{"no_document", "no-document", "", "the package has no main document part"},
        BadInput{"bad_xml", "bad-xml", "",
                 "its main document part word/document.xml is not well-formed XML"},
        BadInput{"bad_utf8", "bad-utf8", "",
                 "its main document part word/document.xml is not well-formed XML (invalid UTF-8)"},
        BadInput{"bad_crc", "bad-crc", "", "cannot read part word/document.xml (CRC error)"},
        BadInput{"deep", "deep", "",
                 "its main document part word/document.xml nests elements more than 1000 deep"},
        BadInput{"bomb", "bomb", "", "its parts inflate to more than 256 MiB"},
        BadInput{"lying_bomb", "lying-bomb", "", "its parts inflate to more than 256 MiB"}),
    [](const testing::TestParamInfo<BadInput>& param) { return std::string(param.param.name); });

// Markup that costs far more to hold than its size in the package: each is
// refused before it is held, with the reason, and the limits sit well above
// what real documents reach.
TEST(DocxRead, MarkupNoRealDocumentReachesIsRefused) {
  const std::string word = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  auto repeat = [](std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
  };
  auto prefixes = [&](std::size_t count) {
    std::string declarations;
    for (std::size_t i = 0; i < count; ++i)
      declarations += " xmlns:w" + std::to_string(i) + "=\"" + word + "\"";
    return declarations;
  };
  auto others = [](std::size_t count) {
    std::string declarations;
    for (std::size_t i = 0; i < count; ++i)
      declarations += " xmlns:o" + std::to_string(i) + "=\"urn:o" + std::to_string(i) + "\"";
    return declarations;
  };
  struct Case {
    const char* name;
    std::string xml;
    const char* reason;  // nullptr: read as usual
  };
  const std::string open_body = "<w:document xmlns:w=\"" + word + "\"><w:body>";
  const std::string close_body = "</w:body></w:document>";
  const Case cases[] = {
      {"empty paragraphs", open_body + repeat("<w:p/>", (1u << 20) + 1) + close_body,
       "holds more than 1048576 paragraphs"},
      {"empty elements", open_body + repeat("<x/>", 1u << 21) + close_body,
       "holds more than 2097152 elements and attributes"},
      {"attributes", open_body + "<w:p" + repeat(" a=\"\"", 1u << 21) + "/>" + close_body,
       "holds more than 2097152 elements and attributes"},
      {"word prefixes", "<w:document" + prefixes(17) + "><w0:body/></w:document>",
       "binds more than 16 prefixes to the WordprocessingML namespace"},
      {"word prefixes deeper", open_body + "<w:p" + prefixes(20) + "/>" + close_body,
       "binds more than 16 prefixes to the WordprocessingML namespace"},
      // As many Word prefixes as allowed, and many more for other namespaces,
      // which cost nothing per element.
      {"other prefixes",
       "<w:document xmlns:w=\"" + word + "\"" + prefixes(15) + others(20000) + "><w:body>" +
           repeat("<w3:p><w:r><w14:t>a</w14:t></w:r></w3:p>", 1000) + close_body,
       nullptr},
  };
  test::TempDir dir;
  const fs::path file = dir.path() / "in.docx";
  for (const Case& c : cases) {
    save_package(file, {Part{"word/document.xml", c.xml}});
    if (c.reason == nullptr) {
      EXPECT_EQ(Document::open(file).paragraphs(), std::vector<std::string>(1000, "a")) << c.name;
    } else {
      EXPECT_THAT([&] { (void)Document::open(file); },
                  ThrowsMessage<DocxError>(HasSubstr("word/document.xml " + std::string(c.reason))))
          << c.name;
    }
  }
}

// The main part as UTF-16, little-endian with its byte-order mark.
std::string utf16le(std::string_view ascii) {
  std::string out = "\xFF\xFE";
  for (const char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// A character XML 1.0 forbids, written out or as a reference, makes the
// main part no XML: it is refused with its code and byte, never read with
// what follows it lost (pugixml ends a text at U+0000). The characters XML
// allows read as usual, and so does what only looks like a reference in a
// comment or a CDATA section.
TEST(DocxRead, ACharacterXmlForbidsIsRefusedAndNothingAfterItIsLost) {
  const std::string word = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  const auto document = [&](std::string_view run) {
    return "<w:document xmlns:w=\"" + word + "\"><w:body><w:p><w:r>" + std::string(run) +
           "</w:r></w:p></w:body></w:document>";
  };
  struct Case {
    std::string xml;
    const char* read = nullptr;    // the paragraph; nullptr: refused
    const char* reason = nullptr;  // the character
    const char* at = nullptr;      // where it is: its last place in the markup
  };
  const Case cases[] = {
      {document("<w:t>a&#x0;行く。</w:t>"), nullptr, "U+0000", "&#x0;"},
      {document("<w:t>a&#0;b</w:t>"), nullptr, "U+0000", "&#0;"},
      {document("<w:t>a&#x1F;b</w:t>"), nullptr, "U+001F", "&#x1F;"},
      {document("<w:t>a\x01"
                "b</w:t>"),
       nullptr, "U+0001", "\x01"},
      {document("<w:t>a&#xFFFE;b</w:t>"), nullptr, "U+FFFE", "&#xFFFE;"},
      {document("<w:t>a\xEF\xBF\xBF"
                "b</w:t>"),
       nullptr, "U+FFFF", "\xEF\xBF\xBF"},
      {document("<w:t>a&#xD800;b</w:t>"), nullptr, "U+D800", "&#xD800;"},
      {document("<w:t>a&#99999999999;b</w:t>"), nullptr, "U+110000", "&#9"},
      {document("<w:t w:x=\"&#0;\">a</w:t>"), nullptr, "U+0000", "&#0;"},
      {document("<!-- &#0; --><w:t><![CDATA[&#0;]]>&lt;?&#0;?></w:t>"), nullptr, "U+0000", "&#0;"},
      {document("<w:t>&#x9;&#10;&#x20;&#x3042;&#x1F600;&amp;&#;&#x;</w:t>"),
       "\t\n \u3042\U0001F600&&#;&#x;"},
      {document("<!-- &#0; --><w:t><![CDATA[&#0;]]></w:t><?x &#0;?>"), "&#0;"},
  };
  test::TempDir dir;
  const fs::path file = dir.path() / "in.docx";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    save_package(file, {Part{"word/document.xml", c.xml}});
    if (c.read != nullptr) {
      EXPECT_THAT(Document::open(file).paragraphs(), ElementsAre(c.read));
    } else {
      EXPECT_THAT(
          [&] { (void)Document::open(file); },
          ThrowsMessage<DocxError>(HasSubstr(
              "word/document.xml is not well-formed XML (a character XML does not allow, " +
              std::string(c.reason) + ", at byte " + std::to_string(c.xml.rfind(c.at)) + ")")));
    }
  }
  // In UTF-16, by the units of its encoding.
  save_package(file, {Part{"word/document.xml", utf16le(document("<w:t>a&#0;b</w:t>"))}});
  EXPECT_THAT([&] { (void)Document::open(file); },
              ThrowsMessage<DocxError>(HasSubstr("U+0000, at byte ")));
  save_package(file, {Part{"word/document.xml", utf16le(document("<w:t>a&#x3042;b</w:t>"))}});
  EXPECT_THAT(Document::open(file).paragraphs(), ElementsAre("a\u3042b"));
}

// Reading for the text holds the main part alone, wherever the package's
// relationships put it; what else the package holds is never inflated, and
// a package of parts not read cannot be saved, since it would lose them.
TEST(DocxRead, ReadingForTheTextHoldsOnlyTheMainPart) {
  const std::string word = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  const std::string main_xml = "<w:document xmlns:w=\"" + word +
                               "\"><w:body><w:p><w:r><w:t>main</w:t></w:r></w:p></w:body>"
                               "</w:document>";
  const std::string rels =
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="/word/Main.xml"/>)"
      R"(</Relationships>)";
  const std::string decoy = "<w:document xmlns:w=\"" + word +
                            "\"><w:body><w:p><w:r><w:t>decoy</w:t></w:r></w:p></w:body>"
                            "</w:document>";
  test::TempDir dir;
  const fs::path file = dir.path() / "in.docx";
  save_package(
      file, {Part{"_rels/.rels", rels}, Part{"word/main.xml", main_xml},
             Part{"word/media/big.bin", std::string(4096, 'x')}, Part{"word/document.xml", decoy}});
  EXPECT_THAT(Document::read(file).paragraphs(), ElementsAre("main"));
  EXPECT_THAT(Document::open(file).paragraphs(), ElementsAre("main"));

  const std::vector<Part> listed = read_package(
      file, [](std::string_view name) { return same_part_name(name, "WORD/MAIN.XML"); });
  ASSERT_EQ(listed.size(), 4U);
  for (const Part& part : listed) {
    EXPECT_EQ(part.held, part.name == "word/main.xml") << part.name;
    EXPECT_EQ(part.data.empty(), !part.held) << part.name;
  }
  EXPECT_THAT([&] { save_package(dir.path() / "out.docx", listed); },
              ThrowsMessage<DocxError>(HasSubstr("part _rels/.rels was not read")));
  EXPECT_FALSE(fs::exists(dir.path() / "out.docx"));
}

TEST(DocxRead, AFolderIsNotADocument) {
  test::TempDir dir;
  EXPECT_THAT([&] { (void)Document::open(dir.path()); },
              ThrowsMessage<DocxError>(HasSubstr("it is a folder")));
}

}  // namespace
}  // namespace tavimo::docx
