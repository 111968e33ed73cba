#include "app/core/text/text_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/tests/support/temp_dir.hpp"

namespace tavimo {
namespace {

TEST(TextFile, Utf8Validation) {
  struct Case {
    std::string_view bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"abc", true},
      {"\xEF\xBB\xBF\xE3\x81\x82", true},  // BOM, あ
      {"\xF0\x9F\x98\x80", true},          // emoji
      {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
      {"\x82\xA0", false},                 // Shift_JIS あ
      {"\xE3\x81", false},                 // cut short
      {"\xC0\xAF", false},                 // overlong
      {"\xE0\x80\xAF", false},             // overlong
      {"\xED\xA0\x80", false},             // surrogate
      {"\xF4\x90\x80\x80", false},         // above U+10FFFF
      {"\xFF", false},
      {"a\x80", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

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
