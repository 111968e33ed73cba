#include "app/core/job/study_sheet.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/kakasi/kakasi_converter.hpp"
#include "app/core/text/text_file.hpp"
#include "app/tests/support/kana_segments.hpp"
#include "app/tests/support/temp_dir.hpp"

namespace tavimo {
namespace {

namespace fs = std::filesystem;

// Debian's interpreter with python3-docx; the python3 first on PATH may be another.
constexpr const char* PYTHON = "/usr/bin/python3";
constexpr std::string_view LINE_END = "\u3000";

struct Item {
  std::string base;
  std::string ruby;
  bool operator==(const Item&) const = default;
  friend std::ostream& operator<<(std::ostream& os, const Item& item) {
    return os << "{\"" << item.base << "\", \"" << item.ruby << "\"}";
  }
};
using Paragraph = std::vector<Item>;

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> out;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    out.emplace_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

// Runs `program` with `args`, without a shell; true when it exits with 0.
bool run_program(const char* program, std::vector<std::string> args) {
  args.insert(args.begin(), program);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, program, nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The paragraphs of the sheet at `docx` as python-docx opens them, each run
// with the ruby above it.
std::vector<Paragraph> python_read(const fs::path& docx) {
  const fs::path out = fs::path(docx).replace_extension(".read.txt");
  EXPECT_TRUE(run_program(PYTHON, {TAVIMO_RUBY_READER, docx.string(), out.string()}));
  std::ifstream in(out, std::ios::binary);
  const std::string all{std::istreambuf_iterator<char>(in), {}};
  std::vector<Paragraph> paragraphs;
  for (const std::string& record : split(all, '\x1e')) {
    Paragraph paragraph;
    if (!record.empty()) {
      for (const std::string& item : split(record, '\x1d')) {
        const std::size_t sep = item.find('\x1f');
        paragraph.push_back({item.substr(0, sep), item.substr(sep + 1)});
      }
    }
    paragraphs.push_back(std::move(paragraph));
  }
  return paragraphs;
}

// The sheet for `text` as the job makes it: the converter reads the text with
// its line ends replaced.
fs::path make_sheet(const fs::path& path, std::string_view text, KanaConverter& converter,
                    std::size_t* unpaired = nullptr) {
  StudySheet sheet(text, LINE_END);
  for (const KanaSegment& segment : converter.segments(replace_line_ends(text, LINE_END)))
    sheet.add(segment);
  sheet.save(path);
  if (unpaired != nullptr) *unpaired = sheet.unpaired();
  return path;
}

std::string bases(const Paragraph& paragraph) {
  std::string out;
  for (const Item& item : paragraph) out += item.base;
  return out;
}

Paragraph rubies(const Paragraph& paragraph) {
  Paragraph out;
  for (const Item& item : paragraph)
    if (!item.ruby.empty()) out.push_back(item);
  return out;
}

TEST(StudyHangul, IsWhatHangulDocxSaysForTheSegment) {
  struct Case {
    std::string_view reading, hangul;
  };
  const Case cases[] = {
      {"わたし", "와타시"}, {"は", "와"},         {"へ", "에"},     {"がくせい", "가쿠세이"},
      {"を", "오"},         {"ちょっと", "촛토"}, {"はな", "하나"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(study_hangul(c.reading), c.hangul) << c.reading;
}

// The ruby over each segment is study_hangul of its reading, whether the
// clean-up has something to do with it or not, the first time it is seen
// and again.
TEST(StudySheet, EveryRubyIsTheStudyHangulOfItsReading) {
  const std::vector<std::string> readings{
      "わたし", "は",       "ひとは",     "へ",     "はな", "を",       "ほんを", "です。",
      "、、、", "ちょっと", "まち\u3000", " かな ", "a\nb", "ちょっと", "ひとは", "わたし"};
  StudySheet sheet("", LINE_END);
  for (const std::string& reading : readings) sheet.add({"字", reading});
  const test::TempDir dir;
  sheet.save(dir.path() / "sheet.docx");
  const std::vector<Paragraph> read = python_read(dir.path() / "sheet.docx");
  ASSERT_EQ(read.size(), 1U);
  ASSERT_EQ(read[0].size(), readings.size());
  for (std::size_t i = 0; i < readings.size(); ++i)
    EXPECT_EQ(read[0][i].ruby, study_hangul(readings[i])) << readings[i];
}

// Each line's runs join to the line, and rubies stand over kana and kanji only.
TEST(StudySheet, PutsTheHangulOfEachSegmentOverItOneParagraphPerLine) {
  struct Case {
    std::string_view text;
    std::vector<Paragraph> rubies;  // per paragraph, the runs that carry one
  };
  const std::vector<Case> cases = {
      {"私は学生です。",
       {{{"私", "와타시"}, {"は", "와"}, {"学生", "가쿠세이"}, {"です", "데스"}}}},
      {"学校へ行った", {{{"学校", "갓코우"}, {"へ", "에"}, {"行った", "잇타"}}}},
      {"カタカナとｶﾀｶﾅ", {{{"カタカナ", "카타카나"}, {"と", "토"}, {"ｶﾀｶﾅ", "카타카나"}}}},
      {"ABC 123、「漢字」!", {{{"漢字", "칸지"}}}},
      {"", {{}}},
      {"あ\r\n\nい\r", {{{"あ", "아"}}, {}, {{"い", "이"}}, {}}},
      {"a<b>&c\tタブ", {{{"タブ", "타부"}}}},
  };
  const test::TempDir dir;
  const std::unique_ptr<KanaConverter> converter = make_kakasi_converter();
  for (const Case& c : cases) {
    const std::string text(c.text);
    std::size_t unpaired = 1;
    const std::vector<Paragraph> read =
        python_read(make_sheet(dir.path() / "sheet.docx", text, *converter, &unpaired));
    EXPECT_EQ(unpaired, 0u) << text;
    const std::vector<std::string> lines = split(replace_line_ends(text, "\n"), '\n');
    ASSERT_EQ(read.size(), lines.size()) << text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(bases(read[i]), lines[i]) << text;
      EXPECT_EQ(rubies(read[i]), c.rubies[i]) << text;
    }
  }
}

// A converter that cannot pair its readings: the text still stands whole,
// without rubies, and the segments are counted.
TEST(StudySheet, WritesUnpairedSegmentsPlainAndCountsThem) {
  struct Unpaired final : test::UnpairedConverter {
    std::vector<std::string> readings(std::string_view text) override {
      return {std::string(text), "x"};
    }
  } converter;
  const test::TempDir dir;
  std::size_t unpaired = 0;
  const std::vector<Paragraph> read =
      python_read(make_sheet(dir.path() / "sheet.docx", "漢字\nかな", converter, &unpaired));
  EXPECT_EQ(unpaired, 2u);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(bases(read[0]), "漢字");
  EXPECT_EQ(bases(read[1]), "かな");
  EXPECT_THAT(rubies(read[0]), testing::IsEmpty());
  EXPECT_THAT(rubies(read[1]), testing::IsEmpty());
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::size_t code_points(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// A line longer than a word processor lays out at ease becomes several
// paragraphs, each cut after a sentence end; the text stays as it was, and
// every segment keeps its ruby.
TEST(StudySheet, CutsALongLineIntoParagraphsOfBoundedLength) {
  const std::string line =
      repeat("吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。", 100);
  const test::TempDir dir;
  const std::unique_ptr<KanaConverter> converter = make_kakasi_converter();
  const std::vector<Paragraph> read =
      python_read(make_sheet(dir.path() / "sheet.docx", line + "\nカタカナ", *converter));
  ASSERT_GE(read.size(), 5u);
  EXPECT_EQ(bases(read.back()), "カタカナ");
  std::string joined;
  for (std::size_t i = 0; i + 1 < read.size(); ++i) {
    const std::string text = bases(read[i]);
    EXPECT_LE(code_points(text), docx::RubyDocument::MAX_PARAGRAPH) << i;
    if (i + 2 < read.size()) {
      EXPECT_TRUE(text.ends_with("。")) << i;
    }
    EXPECT_THAT(rubies(read[i]), testing::Contains(Item{"猫", "네코"})) << i;
    joined += text;
  }
  EXPECT_TRUE(joined == line);
}

// Word's phonetic guide is easy to get subtly wrong; LibreOffice must open the
// sheet and lay it out, a line cut into paragraphs included.
TEST(StudySheet, LibreOfficeExportsItToPdf) {
  const test::TempDir dir;
  const std::unique_ptr<KanaConverter> converter = make_kakasi_converter();
  const fs::path sheet = make_sheet(dir.path() / "sheet.docx",
                                    repeat("私は東京へ行きます。", 120) + "\nカタカナ", *converter);
  ASSERT_TRUE(run_program(
      "soffice", {"-env:UserInstallation=file://" + (dir.path() / "profile").string(), "--headless",
                  "--convert-to", "pdf", "--outdir", dir.path().string(), sheet.string()}));
  EXPECT_GT(fs::file_size(dir.path() / "sheet.pdf"), 1000u);
}

}  // namespace
}  // namespace tavimo
