/*
 * Checks where the program keeps its settings and results and where it finds its own files, and
 * that paths survive the way to UTF-8 and back. The settings test changes environment variables;
 * the folder tests each build a small tree in a temporary folder of their own, which the Folders
 * fixture holds. An icon file, wa.ico, plays a part in two choices: it tells where the program's
 * files lie, and whether the copy is an installed one, whose results go to the user's folder.
 */
#include "app/core/paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/tests/support/files.hpp"
#include "app/tests/support/temp_dir.hpp"
#include "wendrel/tests/support/https_server.hpp"

namespace tavimo {
namespace {

namespace fs = std::filesystem;
using wendrel::testing::ScopedEnv;

// The XDG base directories' rule: $XDG_CONFIG_HOME where it is an absolute
// path, else ~/.config; nothing where neither says where.
TEST(UserSettingsFolder, IsTavimoInTheConfigurationFolder) {
  struct Case {
    std::optional<std::string> config;
    std::optional<std::string> home;
    // Empty where no settings folder can be named.
    fs::path folder;
  };
  const Case cases[] = {
      {"/x/conf", "/home/u", "/x/conf/Tavimo"},
      {std::nullopt, "/home/u", "/home/u/.config/Tavimo"},
      {"", "/home/u", "/home/u/.config/Tavimo"},
      {"relative/conf", "/home/u", "/home/u/.config/Tavimo"},
      {std::nullopt, std::nullopt, {}},
      {std::nullopt, "relative", {}},
  };
  for (const Case& c : cases) {
    // Both need names: a temporary would end with its own line, before user_settings_folder()
    // reads the environment.
    const ScopedEnv config("XDG_CONFIG_HOME", c.config);
    const ScopedEnv home("HOME", c.home);
    EXPECT_EQ(user_settings_folder(), c.folder) << c.config.value_or("-");
  }
}

class Folders : public ::testing::Test {
 protected:
  [[nodiscard]] const fs::path& dir() const { return temp_.path(); }

 private:
  test::TempDir temp_;
};

TEST_F(Folders, MakeNewDirCreatesOneMissingLevel) {
  make_new_dir(dir(), "save");
  EXPECT_TRUE(fs::is_directory(dir() / "save"));
  EXPECT_EQ(save_dir(dir()), dir() / "save");

  // With the parent missing too, nothing is created and nothing is thrown, as an exception would
  // fail the test.
  make_new_dir(dir() / "missing", "save");
  EXPECT_FALSE(fs::exists(dir() / "missing"));
}

// Neither a folder with files in it nor a plain file of the wanted name is replaced, and neither
// makes the call throw.
TEST_F(Folders, MakeNewDirLeavesWhatExistsAlone) {
  fs::create_directory(dir() / "save");
  test::write_file(dir() / "save" / "hangul.docx", "old result");
  test::write_file(dir() / "taken", "a file");

  make_new_dir(dir(), "save");
  make_new_dir(dir(), "taken");

  EXPECT_EQ(test::read_file(dir() / "save" / "hangul.docx"), "old result");
  EXPECT_TRUE(fs::is_regular_file(dir() / "taken"));
}

TEST_F(Folders, BaseFolderIsTheProgramFolderWhenWritable) {
  EXPECT_EQ(choose_base_folder(dir(), dir() / "user"), dir());
  // This also shows that the user folder, which would lie in here, is not created when it is not
  // needed.
  EXPECT_TRUE(fs::is_empty(dir())) << "the probe file is removed again";
  EXPECT_TRUE(is_writable_dir(dir()));
}

TEST_F(Folders, BaseFolderFallsBackToTheUserFolderWhenTheProgramFolderIsNoFolder) {
  // A plain file in the folder's place fails for root as well, whom permission bits would not
  // stop.
  test::write_file(dir() / "program");
  // Two levels are missing here, and the fallback creates both, unlike make_new_dir.
  const fs::path user = dir() / "share" / "Tavimo";
  EXPECT_EQ(choose_base_folder(dir() / "program", user), user);
  EXPECT_TRUE(fs::is_directory(user));
  EXPECT_FALSE(is_writable_dir(dir() / "program"));
}

TEST_F(Folders, ProgramFilesAreBesideTheExecutableOrInstalledUnderShare) {
  struct Case {
    const char* name;
    bool beside;
    bool installed;
    fs::path expected;
  };
  const fs::path bin = dir() / "bin";
  // The installed place is found from the executable's folder: bin's sibling share, then tavimo in
  // it.
  const fs::path share = dir() / "share" / "tavimo";
  const std::vector<Case> cases = {
      {"build tree or unpacked copy", true, false, bin},
      {"installed copy", false, true, share},
      {"a copy beside wins", true, true, bin},
      {"no icon anywhere", false, false, bin},
  };
  for (const Case& c : cases) {
    // Both trees are built anew for each case, or an icon left by the one before would decide. The
    // share folder is there every time, so it is the icon that counts and not the folder.
    fs::remove_all(bin);
    fs::remove_all(dir() / "share");
    fs::create_directories(bin);
    fs::create_directories(share);
    if (c.beside) test::write_file(bin / "wa.ico");
    if (c.installed) test::write_file(share / "wa.ico");
    EXPECT_EQ(program_files_folder(bin), c.expected) << c.name;
  }
}

// Root may write into /usr/bin; the results still go to the user's folder.
TEST_F(Folders, InstalledCopyKeepsItsBaseFolderInTheUserFolderEvenWhenItsBinIsWritable) {
  fs::create_directories(dir() / "bin");
  fs::create_directories(dir() / "share" / "tavimo");
  // Without this icon bin would be chosen, since it can be written to.
  test::write_file(dir() / "share" / "tavimo" / "wa.ico");
  const fs::path user = dir() / "home" / "Tavimo";
  EXPECT_EQ(choose_base_folder(dir() / "bin", user), user);
  EXPECT_TRUE(fs::is_directory(user));
  EXPECT_TRUE(fs::is_empty(dir() / "bin"));
}

TEST(Paths, Utf8TextAndPathsConvertBothWays) {
  const std::string text = "/tmp/入력 フォルダ/한글.docx";
  const fs::path path = path_from_utf8(text);
  // The u8 literal fixes the expected name as UTF-8, whatever encoding plain literals have.
  EXPECT_TRUE(path.filename() == fs::path(u8"한글.docx"));
  EXPECT_EQ(utf8_from_path(path), text);
}

}  // namespace
}  // namespace tavimo
