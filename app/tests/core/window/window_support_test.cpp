/*
 * Checks the logic behind the window: the help text, the file types its open dialog offers, and
 * what a file choice leaves in AppState and on disk. The tests of a file choice take a temporary
 * folder from the fixture and hand it to take_file_choice together with the chosen path in UTF-8.
 * They then compare the three strings stored in the state, or look whether before_text.txt is
 * still in the folder.
 */
#include "app/core/window/window_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "app/core/paths.hpp"
#include "app/tests/support/files.hpp"
#include "app/tests/support/temp_dir.hpp"

namespace tavimo {
namespace {

namespace fs = std::filesystem;

// getline gives no extra entry for a final line end: a text of two lines yields two entries with
// or without one. A caller that cares has to test the last character itself.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

class WindowFolders : public ::testing::Test {
 protected:
  [[nodiscard]] const fs::path& dir() const { return temp_.path(); }

 private:
  test::TempDir temp_;
};

TEST(HelpText, ReadsLineByLineWithRulesAndNoFinalLineEnd) {
  const std::string& text = help_text();
  EXPECT_NE(text.back(), '\n');
  const auto lines = lines_of(text);
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "【アプリ説明】");
  for (std::size_t rule : {5u, 9u, 13u, 17u}) EXPECT_EQ(lines[rule], std::string(45, '-'));
  for (std::size_t empty : {0u, 2u, 4u, 6u, 8u, 10u, 12u, 14u, 16u, 18u})
    EXPECT_EQ(lines[empty], "");
  EXPECT_EQ(lines[7], "・現在、日本語で入力されたwordファイルのみに対応しています。");
  EXPECT_THAT(lines[19], testing::StartsWith("・hanglu.docxを確認して、"));
  EXPECT_THAT(lines[19], testing::EndsWith("少し違った音声も聞くことができます。"));
}

TEST(InputFileDialog, OffersWordFirstThenText) {
  const FileDialogSpec& dialog = input_file_dialog();
  EXPECT_EQ(dialog.title, "ファイルを開く");
  using Type = std::pair<std::string, std::string>;
  EXPECT_THAT(dialog.types, testing::ElementsAre(Type{"Microsoft Office Word 文書", "*.docx"},
                                                 Type{"テキストファイル", "*.txt"}));
}

TEST_F(WindowFolders, FileChoiceStoresThePathAndItsParts) {
  // The Japanese letters, the space and the shell characters in the name have to come back
  // unchanged.
  const fs::path chosen = dir() / "入力 $(x).docx";
  test::write_file(chosen);
  AppState state;

  EXPECT_TRUE(take_file_choice(state, dir(), utf8_from_path(chosen)));

  EXPECT_EQ(state.iniFile(), utf8_from_path(chosen));
  EXPECT_EQ(state.target_dir(), utf8_from_path(dir()));
  EXPECT_EQ(state.target_file(), "入力 $(x).docx");
}

TEST_F(WindowFolders, CancelledOrMissingChoiceIsNotUsable) {
  struct Case {
    std::string chosen;
    std::string dir;
    std::string file;
  };
  const std::string missing = utf8_from_path(dir() / "gone.txt");
  for (const Case& c : {Case{"", "", ""}, Case{missing, utf8_from_path(dir()), "gone.txt"}}) {
    SCOPED_TRACE(c.chosen);
    AppState state;
    // An earlier choice is in place so that the checks below show it being overwritten, although
    // the call returns false.
    state.set_iniFile("/earlier/choice.txt");
    EXPECT_FALSE(take_file_choice(state, dir(), c.chosen));
    EXPECT_EQ(state.iniFile(), c.chosen);
    EXPECT_EQ(state.target_dir(), c.dir);
    EXPECT_EQ(state.target_file(), c.file);
  }
}

TEST_F(WindowFolders, EveryFileChoiceDeletesBeforeText) {
  const fs::path chosen = dir() / "in.txt";
  test::write_file(chosen);
  // One usable path and one cancelled dialog: the file has to go in both cases, so the result of
  // the call does not matter here.
  for (const std::string& path : {utf8_from_path(chosen), std::string()}) {
    test::write_file(dir() / "before_text.txt");
    AppState state;
    (void)take_file_choice(state, dir(), path);
    EXPECT_FALSE(fs::exists(dir() / "before_text.txt")) << path;
  }
  EXPECT_TRUE(fs::exists(chosen));
}

}  // namespace
}  // namespace tavimo
