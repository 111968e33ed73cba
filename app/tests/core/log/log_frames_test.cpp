/*
 * Checks the blocks a log shows as lists of inserts, first against literal strings, then replayed
 * by a helper that puts each insert in front of the text so far, and last as handed one by one to
 * a sink.
 */
#include "app/core/log/log_frames.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavimo {
namespace {

using Inserts = std::vector<std::string>;

// What the log reads after the inserts, each put in front of what it held.
std::string read_log(const Inserts& inserts, std::string before = "") {
  // Inserting at 0 turns the order round: the last insert ends on top, so a block's list runs from
  // its bottom line to its top one.
  for (const std::string& insert : inserts) before.insert(0, insert);
  return before;
}

TEST(LogFrames, DashLinesHaveTheirLengths) {
  EXPECT_EQ(error_dash_line(), "\u3000---------------------------------------");
  EXPECT_EQ(play_error_dash_line(), "\u3000----------------------------------");
  EXPECT_EQ(result_dash_line(), "\u3000--------------------");
  EXPECT_EQ(dash_line(0), "\u3000");
}

TEST(LogFrames, ErrorBlockIsSixInsertsThatReadTopToBottom) {
  const Inserts inserts = error_block_inserts(dash_line(3), {"\u3000a", "\u3000b"});
  // Both messages share one insert in reading order; as two inserts they would come out reversed.
  EXPECT_EQ(inserts, (Inserts{"\n", "\u3000---\n", "\u3000a\n\u3000b\n", "\u3000---\n",
                              "\u3000※エラー\n", "\n"}));
  EXPECT_EQ(read_log(inserts, "old"),
            "\n\u3000※エラー\n\u3000---\n\u3000a\n\u3000b\n\u3000---\n\nold");
}

TEST(LogFrames, ResultBlockIsSevenInsertsWithItsEmptyLines) {
  const std::string dash = "\u3000--------------------\n";
  // The first newline ends the text's own line, so `ends` holds one more than `empty_lines`: 2
  // gives three.
  for (const auto& [empty_lines, ends] :
       std::vector<std::pair<std::size_t, std::string>>{{1, "\n\n"}, {2, "\n\n\n"}}) {
    const Inserts inserts = result_block_inserts("\u3000T", "xy", empty_lines);
    EXPECT_EQ(inserts, (Inserts{ends, "xy", "\n", dash, "\u3000T\n", dash, "\n"}));
    EXPECT_EQ(read_log(inserts, "old"), "\n" + dash + "\u3000T\n" + dash + "\nxy" + ends + "old");
  }
}

TEST(LogFrames, ShowIssuesEachInsertInOrderAndToleratesNoSink) {
  Inserts seen;
  show_result_block([&](std::string s) { seen.push_back(std::move(s)); }, "\u3000T", "", 2);
  EXPECT_EQ(seen, result_block_inserts("\u3000T", "", 2));
  // The second sink appends to the same vector, so the result block's inserts must go first.
  seen.clear();
  show_error_block([&](std::string s) { seen.push_back(std::move(s)); }, error_dash_line(),
                   {"\u3000m"});
  EXPECT_EQ(seen, error_block_inserts(error_dash_line(), {"\u3000m"}));
  EXPECT_NO_THROW(show_error_block(LogSink{}, error_dash_line(), {"\u3000m"}));
}

}  // namespace
}  // namespace tavimo
