#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/log/log_sink.hpp"

namespace tavimo {

// The two frames in which the message log shows errors and results. The log
// only ever inserts at its very beginning, so each frame is issued from its
// last piece to its first; the *_inserts functions give those pieces in the
// order of issue, the show_* functions hand them to a sink.

// An ideographic space followed by `signs` hyphen-minus signs, no line end.
//   dash_line(3) == "\u3000---"
[[nodiscard]] std::string dash_line(std::size_t signs);

// The dash lines of the error blocks (39 signs; 34 for a missing audio file)
// and of the result block (20 signs).
[[nodiscard]] const std::string& error_dash_line();
[[nodiscard]] const std::string& play_error_dash_line();
[[nodiscard]] const std::string& result_dash_line();

// An error block, read top to bottom: an empty line, "　※エラー", the dash
// line, the message lines, the dash line, an empty line. Issued as six inserts;
// the message lines go together as one.
//   error_block_inserts(dash_line(3), {"　a", "　b"}) ==
//     {"\n", "　---\n", "　a\n　b\n", "　---\n", "　※エラー\n", "\n"}
[[nodiscard]] std::vector<std::string> error_block_inserts(
    std::string_view dash, std::initializer_list<std::string_view> message_lines);
void show_error_block(const LogSink& log, std::string_view dash,
                      std::initializer_list<std::string_view> message_lines);
void show_error_block(const LogSink& log, std::string_view dash,
                      std::span<const std::string_view> message_lines);

// A result block, read top to bottom: an empty line, the 20-sign dash line,
// the title line, the dash line, an empty line, the result text (one line), and
// `empty_lines_after` empty lines. Issued as seven inserts.
//   result_block_inserts("　T", "x", 1) ==
//     {"\n\n", "x", "\n", "　----...\n", "　T\n", "　----...\n", "\n"}
// The result is taken by value: a large text can be moved into the log.
[[nodiscard]] std::vector<std::string> result_block_inserts(std::string_view title_line,
                                                            std::string result,
                                                            std::size_t empty_lines_after);
void show_result_block(const LogSink& log, std::string_view title_line, std::string result,
                       std::size_t empty_lines_after);

}  // namespace tavimo
