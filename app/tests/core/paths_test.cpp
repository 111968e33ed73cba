#include "app/core/paths.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/tests/support/files.hpp"
#include "app/tests/support/temp_dir.hpp"

namespace tavimo {
namespace {

namespace fs = std::filesystem;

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

  make_new_dir(dir() / "missing", "save");
  EXPECT_FALSE(fs::exists(dir() / "missing"));
}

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
  EXPECT_TRUE(fs::is_empty(dir())) << "the probe file is removed again";
  EXPECT_TRUE(is_writable_dir(dir()));
}

TEST_F(Folders, BaseFolderFallsBackToTheUserFolderWhenTheProgramFolderIsNoFolder) {
  test::write_file(dir() / "program");
  const fs::path user = dir() / "share" / "Tavimo";
  EXPECT_EQ(choose_base_folder(dir() / "program", user), user);
  EXPECT_TRUE(fs::is_directory(user));
  EXPECT_FALSE(is_writable_dir(dir() / "program"));
}

TEST(Paths, Utf8TextAndPathsConvertBothWays) {
  const std::string text = "/tmp/入력 フォルダ/한글.docx";
  const fs::path path = path_from_utf8(text);
  EXPECT_TRUE(path.filename() == fs::path(u8"한글.docx"));
  EXPECT_EQ(utf8_from_path(path), text);
}

}  // namespace
}  // namespace tavimo
