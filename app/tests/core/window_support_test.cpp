/*
 * Checks where the program finds its own files and where it keeps its results, along with the help
 * text, the file dialog and the handling of a file choice. The folder tests work on the real file
 * system: the fixture makes an empty folder for the running test, the test lays out files in it,
 * and the checks look at the returned path and at what is on disk afterwards. The place of an icon
 * file, wa.ico, tells an installed copy from one that runs out of its own folder.
 */
#include "app/core/window_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tavimo {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

class WindowFolders : public testing::Test {
 protected:
  WindowFolders() {
    // The test's name is part of the path, so the tests of this fixture do not share a folder.
    // GoogleTest builds the fixture while its test is current, which is why current_test_info()
    // can be used here.
    dir_ = fs::temp_directory_path() /
           ("tavimo-window-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + testing::UnitTest::GetInstance()->current_test_info()->name());
    // An aborted run may have left a folder of the same name, and several tests rely on starting
    // empty.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~WindowFolders() override { fs::remove_all(dir_); }

  static void touch(const fs::path& file, const std::string& content = "x") {
    std::ofstream(file, std::ios::binary) << content;
  }
  // Reads the bytes as they are; a file that cannot be opened gives an empty string.
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path dir_;
};

TEST(HelpText, ReadsLineByLineWithRulesAndNoFinalLineEnd) {
  const std::string& text = help_text();
  EXPECT_NE(text.back(), '\n');
  const auto lines = lines_of(text);
  ASSERT_EQ(lines.size(), 20u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "【アプリ説明】");
  // Counted from 0, the rules stand four lines apart and the even lines are blank: 5 is a rule, 6
  // is blank, 7 is text.
  for (std::size_t rule : {5u, 9u, 13u, 17u}) EXPECT_EQ(lines[rule], std::string(45, '-'));
  for (std::size_t empty : {0u, 2u, 4u, 6u, 8u, 10u, 12u, 14u, 16u, 18u}) EXPECT_EQ(lines[empty], "");
  EXPECT_EQ(lines[7], "・現在、日本語で入力されたwordファイルのみに対応しています。");
  EXPECT_THAT(lines[19], testing::StartsWith("・hanglu.docxを確認して、"));
  EXPECT_THAT(lines[19], testing::EndsWith("少し違った音声も聞くことができます。"));
}

TEST_F(WindowFolders, MakeNewDirCreatesOneMissingLevel) {
  make_new_dir(dir_, "save");
  EXPECT_TRUE(fs::is_directory(dir_ / "save"));

  // With the parent missing, two levels would be needed: nothing is created, and the call returns
  // without throwing.
  make_new_dir(dir_ / "missing", "save");
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(WindowFolders, MakeNewDirLeavesWhatExistsAlone) {
  fs::create_directory(dir_ / "save");
  touch(dir_ / "save" / "hangul.docx", "old result");
  touch(dir_ / "taken", "a file");

  make_new_dir(dir_, "save");
  // A plain file already has this name: it is neither replaced nor reported by an exception.
  make_new_dir(dir_, "taken");

  EXPECT_EQ(read(dir_ / "save" / "hangul.docx"), "old result");
  EXPECT_TRUE(fs::is_regular_file(dir_ / "taken"));
}

TEST_F(WindowFolders, BaseFolderIsTheProgramFolderWhenWritable) {
  EXPECT_EQ(choose_base_folder(dir_, dir_ / "user"), dir_);
  // The user folder would lie inside dir_, so an empty dir_ also shows that it was not created
  // needlessly.
  EXPECT_TRUE(fs::is_empty(dir_)) << "the probe file is removed again";
  EXPECT_TRUE(is_writable_dir(dir_));
}

TEST_F(WindowFolders, BaseFolderFallsBackToTheUserFolderWhenTheProgramFolderIsNoFolder) {
  // A plain file in the folder's place cannot be written into by any user, whereas a read-only
  // folder would not stop root.
  touch(dir_ / "program");
  // Two missing levels: unlike make_new_dir, the fallback creates the parents too.
  const fs::path user = dir_ / "share" / "Tavimo";
  EXPECT_EQ(choose_base_folder(dir_ / "program", user), user);
  EXPECT_TRUE(fs::is_directory(user));
  EXPECT_FALSE(is_writable_dir(dir_ / "program"));
}

TEST_F(WindowFolders, ProgramFilesAreBesideTheExecutableOrInstalledUnderShare) {
  struct Case {
    const char* name;
    bool beside;
    bool installed;
    fs::path expected;
  };
  const fs::path bin = dir_ / "bin";
  const fs::path share = dir_ / "share" / "tavimo";
  // Without any icon the answer is bin, just as with an icon beside the program; share is expected
  // only when it alone holds the icon.
  const std::vector<Case> cases = {
      {"build tree or unpacked copy", true, false, bin},
      {"installed copy", false, true, share},
      {"a copy beside wins", true, true, bin},
      {"no icon anywhere", false, false, bin},
  };
  for (const Case& c : cases) {
    // Clears the icons of the previous case, which would otherwise decide this one.
    fs::remove_all(dir_);
    fs::create_directories(bin);
    fs::create_directories(share);
    if (c.beside) touch(bin / "wa.ico");
    if (c.installed) touch(share / "wa.ico");
    EXPECT_EQ(program_files_folder(bin), c.expected) << c.name;
  }
}

// Root may write into /usr/bin; the results still go to the user's folder.
TEST_F(WindowFolders, InstalledCopyKeepsItsBaseFolderInTheUserFolderEvenWhenItsBinIsWritable) {
  fs::create_directories(dir_ / "bin");
  fs::create_directories(dir_ / "share" / "tavimo");
  // The layout of the "installed copy" case above. The test has just made bin itself, so it is
  // writable, and the icon under share is what turns the choice to the user folder.
  touch(dir_ / "share" / "tavimo" / "wa.ico");
  const fs::path user = dir_ / "home" / "Tavimo";
  EXPECT_EQ(choose_base_folder(dir_ / "bin", user), user);
  EXPECT_TRUE(fs::is_directory(user));
  // No probe file or result is left in bin.
  EXPECT_TRUE(fs::is_empty(dir_ / "bin"));
}

TEST(InputFileDialog, OffersWordFirstThenText) {
  const FileDialogSpec& dialog = input_file_dialog();
  EXPECT_EQ(dialog.title, "ファイルを開く");
  using Type = std::pair<std::string, std::string>;
  EXPECT_THAT(dialog.types, testing::ElementsAre(Type{"Microsoft Office Word 文書", "*.docx"},
                                               Type{"テキストファイル", "*.txt"}));
}

TEST_F(WindowFolders, FileChoiceStoresThePathAndItsParts) {
  const fs::path chosen = dir_ / "入力 $(x).docx";
  touch(chosen);
  AppState state;

  EXPECT_TRUE(take_file_choice(state, dir_, utf8_from_path(chosen)));

  EXPECT_EQ(state.iniFile(), utf8_from_path(chosen));
  EXPECT_EQ(state.target_dir(), utf8_from_path(dir_));
  EXPECT_EQ(state.target_file(), "入力 $(x).docx");
}

TEST_F(WindowFolders, CancelledOrMissingChoiceIsNotUsable) {
  struct Case {
    std::string chosen;
    std::string dir;
    std::string file;
  };
  const std::string missing = utf8_from_path(dir_ / "gone.txt");
  // A cancelled dialog gives an empty path and so two empty parts; a missing file is still split
  // into its folder and gone.txt.
  for (const Case& c : {Case{"", "", ""}, Case{missing, utf8_from_path(dir_), "gone.txt"}}) {
    SCOPED_TRACE(c.chosen);
    AppState state;
    state.set_iniFile("/earlier/choice.txt");
    EXPECT_FALSE(take_file_choice(state, dir_, c.chosen));
    EXPECT_EQ(state.iniFile(), c.chosen);
    EXPECT_EQ(state.target_dir(), c.dir);
    EXPECT_EQ(state.target_file(), c.file);
  }
}

TEST_F(WindowFolders, EveryFileChoiceDeletesBeforeText) {
  const fs::path chosen = dir_ / "in.txt";
  touch(chosen);
  for (const std::string& path : {utf8_from_path(chosen), std::string()}) {
    // Written anew on each pass, since the call before has deleted it and the second check would
    // otherwise prove nothing.
    touch(dir_ / "before_text.txt");
    AppState state;
    (void)take_file_choice(state, dir_, path);
    EXPECT_FALSE(fs::exists(dir_ / "before_text.txt")) << path;
  }
  EXPECT_TRUE(fs::exists(chosen));
}

}  // namespace
}  // namespace tavimo
