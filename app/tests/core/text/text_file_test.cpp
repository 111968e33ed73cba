#include "app/core/text/text_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/tests/support/file_modes.hpp"
#include "app/tests/support/temp_dir.hpp"

namespace tavimo {
namespace {

namespace fs = std::filesystem;

TEST(TextFile, EachLineEndIsReplacedOnce) {
  EXPECT_EQ(replace_line_ends("a\r\nb\rc\nd", "|"), "a|b|c|d");
  // The text is read as \r, \r\n, \n, \n, \r, which makes five line ends. Taking \r\n as two would
  // give six.
  EXPECT_EQ(replace_line_ends("\r\r\n\n\n\r", "|"), "|||||");
  EXPECT_EQ(replace_line_ends("あ\r\n", "\u3000"), "あ\u3000");
  EXPECT_EQ(replace_line_ends("", "|"), "");
}

TEST(TextFile, WritesCrLfWithoutBomAndReplacesTheFile) {
  const test::TempDir dir;
  const auto path = dir.path() / "t.txt";
  // The old text is longer than the new one, so writing over its start without cutting the rest
  // would leave a visible tail.
  write_file(path, "old content that is longer");
  write_text_file(path, "あ\nい\n");
  // read_file gives back the bytes as they are, so this comparison would also show a BOM or a bare
  // \n.
  EXPECT_EQ(read_file(path), "あ\r\nい\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

// Lines of every length, short ones by the thousand and one longer than the
// writer's chunks, each with its CR LF, and the text's end without one.
TEST(TextFile, WritesEveryLineOfALongTextWithItsCrLf) {
  const test::TempDir dir;
  std::string text;
  std::string expected;
  for (int i = 0; i < 50000; ++i) {
    const std::string line = i == 7777 ? std::string(200000, 'x') : std::to_string(i);
    text += line + "\n";
    expected += line + "\r\n";
  }
  text += "end";
  expected += "end";
  write_text_file(dir.path() / "t.txt", text);
  EXPECT_TRUE(read_file(dir.path() / "t.txt") == expected);
}

// A file written a piece at a time is only in place once committed: until
// then, and when dropped instead, the old one stays and no new file is left.
TEST(TextFile, AReplacementWrittenInPiecesTakesThePlaceOnlyOnCommit) {
  const test::TempDir dir;
  const fs::path path = dir.path() / "t.txt";
  const auto files = [&] {
    return std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator());
  };
  write_file(path, "old");
  {
    FileReplacement dropped(path);
    dropped.write(std::string(200000, 'x'));
    EXPECT_EQ(files(), 2);
  }
  EXPECT_EQ(read_file(path), "old");
  EXPECT_EQ(files(), 1);

  FileReplacement file(path);
  file.write("ne");
  file.write(std::string(100000, 'w'));
  EXPECT_EQ(read_file(path), "old");
  file.commit();
  EXPECT_EQ(read_file(path), "ne" + std::string(100000, 'w'));
  EXPECT_EQ(files(), 1);
  EXPECT_THROW(file.write("late"), std::logic_error);
  // A working file is put in place the same way, only not waited for on disk.
  write_file(path, "scratch", Durability::scratch);
  EXPECT_EQ(read_file(path), "scratch");
  EXPECT_EQ(files(), 1);
  EXPECT_THAT([&] { FileReplacement none(dir.path() / "no" / "t.txt"); },
              testing::ThrowsMessage<FileError>(testing::HasSubstr("the folder does not exist")));
}

TEST(TextFile, MissingFilesAndFoldersFailWithTheirPath) {
  const test::TempDir dir;
  EXPECT_THAT([&] { (void)read_file(dir.path() / "none.txt"); },
              testing::ThrowsMessage<std::runtime_error>(testing::HasSubstr("none.txt")));
  // The parent folder is missing, and write_file does not create it.
  EXPECT_THAT([&] { write_file(dir.path() / "no" / "x.txt", "x"); },
              testing::ThrowsMessage<std::runtime_error>(testing::HasSubstr("x.txt")));
}

[[nodiscard]] mode_t mode_of(const fs::path& path) {
  // lstat looks at the name itself, where stat would follow a link and report its target. Should
  // the call fail, the zeroed struct gives a mode that matches no file type.
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

// Nothing that is not a regular file is opened for reading: a FIFO with no
// writer would block the read for good.
TEST(TextFile, OnlyRegularFilesAreRead) {
  const test::TempDir dir;
  const fs::path fifo = dir.path() / "in.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    fs::path path;
    std::string reason;
  };
  // /dev/zero has no end, so a reader that went on to the end of the input would never return.
  const Case cases[] = {
      {fifo, "it is a FIFO, not a regular file"},
      {"/dev/zero", "it is a device, not a regular file"},
      {dir.path(), "it is a folder"},
      {dir.path() / "none.txt", "no such file"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT([&] { (void)read_file(c.path); },
                testing::ThrowsMessage<FileError>(testing::AllOf(
                    testing::HasSubstr(c.path.string()), testing::HasSubstr(c.reason))))
        << c.path;
  }
}

// The size is known before a byte is read, so a sparse file of a gigabyte
// costs nothing to refuse.
TEST(TextFile, AFileAboveTheLimitIsRefusedWithItsSizeAndTheLimit) {
  const test::TempDir dir;
  const fs::path path = dir.path() / "big.txt";
  write_file(path, "");
  // Truncating upwards sets the length to 2^30 bytes, which is 1024 MiB, without writing them.
  ASSERT_EQ(::truncate(path.c_str(), off_t{1} << 30), 0);
  EXPECT_THAT([&] { (void)read_file(path, std::uint64_t{32} << 20); },
              testing::ThrowsMessage<FileError>(
                  testing::AllOf(testing::HasSubstr("big.txt"), testing::HasSubstr("1024 MiB"),
                                 testing::HasSubstr("limit of 32 MiB"))));
  write_file(path, "12345");
  // The limit itself is still allowed: five bytes pass with a limit of 5 and are refused with a
  // limit of 4.
  EXPECT_EQ(read_file(path, 5), "12345");
  EXPECT_THROW((void)read_file(path, 4), FileError);
}

// A link planted at the file's name, or at the name temporaries used to have,
// never receives what is written; the link at the name is replaced instead.
TEST(TextFile, WritingNeverFollowsALink) {
  const test::TempDir dir;
  const fs::path victim = dir.path() / "victim.txt";
  write_file(victim, "keep");
  const fs::path path = dir.path() / "replace.txt";
  fs::create_symlink(victim, dir.path() / "replace.txt.part");
  fs::create_symlink(victim, path);
  write_file(path, "new");
  EXPECT_EQ(read_file(victim), "keep");
  // mode_of does not follow links, so this fails if the link is still at the name, even when it
  // leads to a regular file.
  EXPECT_TRUE(S_ISREG(mode_of(path)));
  EXPECT_EQ(read_file(path), "new");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "replace.txt.part"));
}

// A replaced file keeps its permission bits, whatever the umask says; a new
// one gets what the umask leaves of 0666, as any new file. Set-ID and sticky
// bits are not carried over to new content.
TEST(TextFile, ReplacingKeepsThePermissionBitsAndANewFileFollowsTheUmask) {
  const test::TempDir dir;
  const fs::path path = dir.path() / "hiragana.docx";
  for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}}) {
    const test::ScopedUmask umask(mask);
    fs::remove(path);
    write_file(path, "new");
    EXPECT_EQ(mode_of(path) & 07777, 0666 & ~mask) << std::oct << mask;
  }
  const test::ScopedUmask umask(077);
  struct Case {
    mode_t old;
    mode_t kept;
  };
  const Case cases[] = {{0600, 0600}, {0640, 0640},  {0604, 0604},  {0444, 0444},
                        {0755, 0755}, {04755, 0755}, {02750, 0750}, {01644, 0644}};
  for (const Case& c : cases) {
    write_file(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), c.old), 0);
    write_text_file(path, "new\n");
    EXPECT_EQ(mode_of(path) & 07777, c.kept) << std::oct << c.old;
    EXPECT_EQ(read_file(path), "new\r\n");
  }
}

// The owner and the group go over too, where the writer may give them.
TEST(TextFile, ReplacingKeepsTheOwnerAndTheGroup) {
  const std::optional<test::Owner> other = test::other_owner();
  if (!other) GTEST_SKIP() << "needs root or a second group";
  const test::TempDir dir;
  const fs::path path = dir.path() / "hangul.docx";
  write_file(path, "old");
  ASSERT_EQ(::chown(path.c_str(), other->uid, other->gid), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  write_file(path, "new");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, other->uid);
  EXPECT_EQ(st.st_gid, other->gid);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(TextFile, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  const test::TempDir dir;
  const fs::path path = dir.path() / "t.txt";
  write_file(path, "old");
  // The writer throws after it has handed over 100000 bytes, so there is partial output to be
  // thrown away. The exception has to reach the caller, the old content must stay whole, and the
  // folder must hold one entry as before.
  EXPECT_THROW(replace_file(path,
                            [](const ByteWriter& write) {
                              write(std::string(100000, 'x'));
                              throw std::runtime_error("the writer gave up");
                            }),
               std::runtime_error);
  EXPECT_EQ(read_file(path), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace tavimo
