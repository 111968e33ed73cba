/*
 * Checks how settings are read from and kept in a small INI-like text file. Reading gives a map of
 * values plus a problem text, which stays empty when nothing stands in the way. Setting a key is
 * tested first as a pure text edit with with_setting, then on disk with keep_setting, whose result
 * is read back with read_settings. Tests that touch the disk work in a temporary folder of their
 * own.
 */
#include "app/core/window/settings_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>

#include "app/core/text/text_file.hpp"
#include "app/tests/support/files.hpp"
#include "app/tests/support/temp_dir.hpp"

namespace tavimo {
namespace {

namespace fs = std::filesystem;
using Values = std::map<std::string, std::string, std::less<>>;
using testing::HasSubstr;

// The keys of [General] as QSettings writes them, and as people edit them.
TEST(SettingsFile, ReadsTheKeysOfTheGeneralSection) {
  struct Case {
    const char* text;
    Values values;
  };
  // Keys above the first section header count as [General], and keys under another header are left
  // out. Spaces around key and value are dropped, a repeated key takes its last value (kakasi,
  // then mecab gives mecab), and a comma does not split a value. Lines with no key or no equals
  // sign are skipped without a problem being reported.
  const Case cases[] = {
      {"[General]\nreader=mecab\nvoice=local\n", {{"reader", "mecab"}, {"voice", "local"}}},
      {"reader=mecab\n[Other]\nvoice=local\n", {{"reader", "mecab"}}},
      {"[Other]\nreader=mecab\n[General]\nvoice=local\n", {{"voice", "local"}}},
      {"[General]\r\nreader = mecab \r\n; voice=local\r\n# x=y\r\n", {{"reader", "mecab"}}},
      {"[General]\nreader=kakasi\nreader=mecab", {{"reader", "mecab"}}},
      {"[General]\nreader=mecab, kakasi\n=local\nvoice\n", {{"reader", "mecab, kakasi"}}},
      {"", {}},
  };
  const test::TempDir dir;
  const fs::path file = dir.path() / "tavimo.conf";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test::write_file(file, c.text);
    const KeptSettings kept = read_settings(file);
    EXPECT_EQ(kept.values, c.values);
    EXPECT_EQ(kept.problem, "");
  }
}

// Nothing but a regular file is opened, so nothing in its place holds up the
// start; what stands there is named. A missing file is no problem at all.
TEST(SettingsFile, ReadsOnlyARegularFileOfASettingsFilesSize) {
  const test::TempDir dir;
  const fs::path fifo = dir.path() / "fifo.conf";
  // No writer ever opens this FIFO, so a plain blocking open for reading would hang the test here
  // instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = dir.path() / "folder.conf";
  fs::create_directory(folder);
  const fs::path large = dir.path() / "large.conf";
  // The header and the reader line add 23 bytes to the padding, so the file is just over
  // SETTINGS_FILE_MOST. Its valid reader key must not come back either: a file over the limit
  // yields no values, not a part of them.
  test::write_file(large, "[General]\nreader=mecab\n" + std::string(SETTINGS_FILE_MOST, '#'));
  struct Case {
    fs::path file;
    const char* problem;
  };
  const Case cases[] = {
      {fifo, "it is a FIFO"},
      {folder, "it is a folder"},
      {large, "more than the limit of 64 KiB"},
      {dir.path() / "missing.conf", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    const KeptSettings kept = read_settings(c.file);
    EXPECT_TRUE(kept.values.empty());
    // Every string contains the empty string, so HasSubstr could not show that a missing file
    // reports no problem.
    if (*c.problem == '\0') {
      EXPECT_EQ(kept.problem, "");
    } else {
      EXPECT_THAT(kept.problem, HasSubstr(c.problem));
    }
  }
}

TEST(SettingsFile, SetsAKeyAndLeavesEveryOtherLine) {
  struct Case {
    const char* text;
    const char* with;  // voice=local set
  };
  // An existing key is replaced where it stands; a new one goes directly below the [General]
  // header, wherever that is. Without such a section one is put in front, so the voice under
  // [Other] stays online. Keys above the first header are edited there and gain no header. CRLF
  // endings are kept, and a last line that lacks its newline stays so unless text must follow it.
  const Case cases[] = {
      {"", "[General]\nvoice=local\n"},
      {"[General]\nreader=kakasi\n", "[General]\nvoice=local\nreader=kakasi\n"},
      {"[General]\nvoice=online\nreader=kakasi\n", "[General]\nvoice=local\nreader=kakasi\n"},
      {"[General]\r\nvoice = online\r\n", "[General]\r\nvoice=local\r\n"},
      {"[General]", "[General]\nvoice=local\n"},
      {"[Other]\nvoice=online\n", "[General]\nvoice=local\n[Other]\nvoice=online\n"},
      {"voice=online\n[Other]\nx=1", "voice=local\n[Other]\nx=1"},
      {"; kept\n[Other]\n[General]\nreader=mecab",
       "; kept\n[Other]\n[General]\nvoice=local\nreader=mecab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(with_setting(c.text, "voice", "local"), c.with);
  }
}

// A link in the settings file's place is replaced by the new file: what it
// pointed at stays as it was.
TEST(SettingsFile, AChoiceReplacesALinkAndNeverWritesThroughIt) {
  const test::TempDir dir;
  const fs::path elsewhere = dir.path() / "passwd";
  const std::string theirs = "root:x:0:0:root:/root:/bin/bash\n";
  test::write_file(elsewhere, theirs);
  const fs::path file = dir.path() / "config" / "Tavimo" / "tavimo.conf";
  fs::create_directories(file.parent_path());
  fs::create_symlink(elsewhere, file);

  keep_setting(file, "reader", "mecab");
  EXPECT_EQ(test::read_file(elsewhere), theirs);
  EXPECT_FALSE(fs::is_symlink(file));
  // The old text is read through the link and carried over into the new file. Its line has no
  // equals sign, so it survives as text but gives no value below.
  EXPECT_EQ(test::read_file(file), "[General]\nreader=mecab\n" + theirs);
  EXPECT_EQ(read_settings(file).values, (Values{{"reader", "mecab"}}));
}

// The folder is made where there is none; a file that cannot be replaced
// fails the keeping, and stays.
TEST(SettingsFile, KeepingMakesTheFolderOrFailsWithoutHarm) {
  const test::TempDir dir;
  const fs::path file = dir.path() / "config" / "Tavimo" / "tavimo.conf";
  keep_setting(file, "voice", "local");
  // The second call has to keep the first one's key. The comparison is between maps, so the order
  // of the lines in the file does not matter.
  keep_setting(file, "reader", "mecab");
  EXPECT_EQ(read_settings(file).values, (Values{{"reader", "mecab"}, {"voice", "local"}}));

  const fs::path folder = dir.path() / "folder.conf";
  fs::create_directory(folder);
  EXPECT_THROW(keep_setting(folder, "voice", "local"), FileError);
  EXPECT_TRUE(fs::is_directory(folder));
}

}  // namespace
}  // namespace tavimo
