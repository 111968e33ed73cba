#include "app/core/text/text_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/tests/support/temp_dir.hpp"

namespace tavimo {
namespace {

TEST(TextFile, EachLineEndIsReplacedOnce) {
  EXPECT_EQ(replace_line_ends("a\r\nb\rc\nd", "|"), "a|b|c|d");
  EXPECT_EQ(replace_line_ends("\r\r\n\n\n\r", "|"), "|||||");
  EXPECT_EQ(replace_line_ends("あ\r\n", "\u3000"), "あ\u3000");
  EXPECT_EQ(replace_line_ends("", "|"), "");
}

TEST(TextFile, WritesCrLfWithoutBomAndReplacesTheFile) {
  const test::TempDir dir;
  const auto path = dir.path() / "t.txt";
  write_file(path, "old content that is longer");
  write_text_file(path, "あ\nい\n");
  EXPECT_EQ(read_file(path), "あ\r\nい\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "t.txt.part"));
}

TEST(TextFile, MissingFilesAndFoldersFailWithTheirPath) {
  const test::TempDir dir;
  EXPECT_THAT([&] { (void)read_file(dir.path() / "none.txt"); },
              testing::ThrowsMessage<std::runtime_error>(testing::HasSubstr("none.txt")));
  EXPECT_THAT([&] { write_file(dir.path() / "no" / "x.txt", "x"); },
              testing::ThrowsMessage<std::runtime_error>(testing::HasSubstr("x.txt")));
}

}  // namespace
}  // namespace tavimo
