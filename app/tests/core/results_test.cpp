// What the program leaves in the folders it writes in: the results of one
// text, and no temporary of a writer that died once no instance can be
// writing there.
#include "app/core/results.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/paths.hpp"
#include "app/core/program.hpp"
#include "app/tests/support/files.hpp"
#include "app/tests/support/temp_dir.hpp"

namespace tavimo {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Temporaries, AreTheNamesTheProgramsWritersGiveAndNoOthers) {
  struct Case {
    std::string_view name;
    bool ours;
  };
  const Case cases[] = {
      {".sound.mp3.0123456789abcdef.tmp", true},       // the library's voices
      {".sound.mp3.0123456789abcdef0123.tmp", true},   // replace_file
      {".sound.mp3.0123456789ABCDEF.tmp", false},      // not as we write them
      {".sound.mp3.0123456789abcde.tmp", false},       // a digit short
      {".sound.mp3.0123456789abcdef01.tmp", false},    // neither length
      {".sound.mp3.0123456789abcdefg.tmp", false},     //
      {"sound.mp3.0123456789abcdef.tmp", false},       // not hidden
      {".sound.mp3x0123456789abcdef.tmp", false},      //
      {".sound.mp3.0123456789abcdef.tmp~", false},     //
      {".hangul.docx.0123456789abcdef.tmp", false},    // another file's
      {".sound.mp3.0123456789abcdef.tmp.tmp", false},  //
      {".sound.mp3..tmp", false},                      //
  };
  for (const Case& c : cases) EXPECT_EQ(is_temporary_of(c.name, "sound.mp3"), c.ours) << c.name;
}

// Only the temporaries of the files named go, only files, only in the folder
// itself.
TEST(Temporaries, RemovingThemLeavesEverythingElse) {
  const test::TempDir dir;
  const fs::path folder = dir.path();
  for (const char* name :
       {".sound.mp3.0123456789abcdef.tmp", ".hiragana.docx.0123456789abcdef0123.tmp", "sound.mp3",
        "notes.txt", ".notes.txt.0123456789abcdef.tmp"})
    test::write_file(folder / name, "x");
  fs::create_directory(folder / ".hangul.docx.0123456789abcdef.tmp");
  fs::create_symlink(folder / "notes.txt", folder / ".hangul_ruby.docx.0123456789abcdef.tmp");
  fs::create_directory(folder / "below");
  test::write_file(folder / "below" / ".sound.mp3.0123456789abcdef.tmp", "x");

  EXPECT_EQ(remove_temporaries(folder, RESULT_FILES), 2U);
  EXPECT_EQ(entries(folder),
            (std::vector<std::string>{
                ".hangul.docx.0123456789abcdef.tmp", ".hangul_ruby.docx.0123456789abcdef.tmp",
                ".notes.txt.0123456789abcdef.tmp", "below", "notes.txt", "sound.mp3"}));
  EXPECT_TRUE(fs::exists(folder / "below" / ".sound.mp3.0123456789abcdef.tmp"));
}

// A new text's first result takes the place of every result of the text
// before: hiragana.docx is replaced by the job itself, and the job's input
// stays wherever it is.
TEST(EarlierResults, GoWhenANewTextsResultsLandButTheInputStays) {
  const test::TempDir dir;
  for (const std::string_view name : RESULT_FILES) test::write_file(dir.path() / name, "earlier");
  test::write_file(dir.path() / "notes.txt", "mine");
  clear_earlier_results(dir.path(), dir.path() / "in.txt");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"hiragana.docx", "notes.txt"}));

  test::write_file(dir.path() / "hangul_ruby.docx", "the input, converted again");
  clear_earlier_results(dir.path(), dir.path() / "." / "hangul_ruby.docx");
  EXPECT_EQ(test::read_file(dir.path() / "hangul_ruby.docx"), "the input, converted again");
}

// A window that starts alone clears what a window that died left; one that
// starts beside a running window leaves it, and so does one that starts
// while a batch holds a folder.
TEST(FolderClaims, OnlyTheFirstInstanceClearsAndOnlyWhatTheProgramMade) {
  const test::TempDir dir;
  const fs::path base = dir.path();
  const fs::path save = save_dir(base);
  fs::create_directory(save);
  const std::vector<std::string> leftovers = {"replace.txt", "replace2.txt",
                                              ".replace.txt.0123456789abcdef0123.tmp"};
  const std::vector<std::string> saved_leftovers = {".sound.mp3.0123456789abcdef.tmp",
                                                    ".hangul.docx.0123456789abcdef0123.tmp"};
  const auto leave = [&] {
    for (const std::string& name : leftovers) test::write_file(base / name, "left");
    for (const std::string& name : saved_leftovers) test::write_file(save / name, "left");
  };
  leave();
  test::write_file(save / "sound.mp3", "a whole result");
  test::write_file(save / ".sound.mp3.mine", "the user's");
  test::write_file(base / "in.txt", "the user's");
  {
    const FolderClaim running = claim_base_folder(base);
    EXPECT_TRUE(running.held());
    EXPECT_EQ(entries(base), (std::vector<std::string>{"in.txt", "save"}));
    EXPECT_EQ(entries(save), (std::vector<std::string>{".sound.mp3.mine", "sound.mp3"}));

    // What the running window writes now is not the next one's to clear.
    leave();
    const FolderClaim beside = claim_base_folder(base);
    EXPECT_TRUE(beside.held());
    for (const std::string& name : leftovers) EXPECT_TRUE(fs::exists(base / name)) << name;
    for (const std::string& name : saved_leftovers) EXPECT_TRUE(fs::exists(save / name)) << name;
  }
  const FolderClaim alone_again = claim_base_folder(base);
  EXPECT_EQ(entries(base), (std::vector<std::string>{"in.txt", "save"}));

  int cleared = 0;
  const FolderClaim nowhere(base / "missing", [&] { ++cleared; });
  EXPECT_FALSE(nowhere.held());
  EXPECT_EQ(cleared, 0);
}

}  // namespace
}  // namespace tavimo
