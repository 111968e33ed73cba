/*
 * Composes the error and result frames as vectors of strings and feeds them to a log sink. Each
 * show_* function builds the vector that its *_inserts counterpart returns, and issue() then hands
 * the pieces over in vector order, so the order inside those vectors is what makes the frame read
 * correctly. The dash strings are shared by reference and are never changed after they are built.
 */
#include "app/core/log/log_frames.hpp"

namespace tavimo {
namespace {

constexpr std::string_view IDEOGRAPHIC_SPACE = "\u3000";

void issue(const LogSink& log, std::vector<std::string> inserts) {
  // Calling an empty std::function throws, so without a sink the frame is dropped quietly.
  if (!log) return;
  for (std::string& insert : inserts) log(std::move(insert));
}

}  // namespace

std::string dash_line(std::size_t signs) {
  std::string line(IDEOGRAPHIC_SPACE);
  line.append(signs, '-');
  return line;
}

const std::string& error_dash_line() {
  // Built on the first call and kept until the program ends, so callers may hold the reference;
  // the language makes this initialisation safe across threads.
  static const std::string line = dash_line(39);
  return line;
}

const std::string& play_error_dash_line() {
  static const std::string line = dash_line(34);
  return line;
}

const std::string& result_dash_line() {
  static const std::string line = dash_line(20);
  return line;
}

namespace {

std::vector<std::string> error_block(std::string_view dash,
                                     std::span<const std::string_view> message_lines) {
  std::string dash_with_end(dash);
  dash_with_end += '\n';
  std::string message;
  for (std::string_view line : message_lines) {
    message += line;
    message += '\n';
  }
  // With no message lines the third piece is an empty string, and there are still six pieces.
  return {"\n", dash_with_end, std::move(message), dash_with_end, "\u3000※エラー\n", "\n"};
}

}  // namespace

std::vector<std::string> error_block_inserts(
    std::string_view dash, std::initializer_list<std::string_view> message_lines) {
  return error_block(dash, {message_lines.begin(), message_lines.size()});
}

void show_error_block(const LogSink& log, std::string_view dash,
                      std::initializer_list<std::string_view> message_lines) {
  issue(log, error_block_inserts(dash, message_lines));
}

void show_error_block(const LogSink& log, std::string_view dash,
                      std::span<const std::string_view> message_lines) {
  issue(log, error_block(dash, message_lines));
}

std::vector<std::string> result_block_inserts(std::string_view title_line, std::string result,
                                              std::size_t empty_lines_after) {
  const std::string dash = result_dash_line() + '\n';
  std::string title(title_line);
  title += '\n';
  // The result line's own end and then one line end per empty line.
  std::vector<std::string> inserts;
  inserts.reserve(7);
  inserts.emplace_back(empty_lines_after + 1, '\n');
  // Pushed by itself because an initializer list would copy the text instead of moving it.
  inserts.push_back(std::move(result));
  inserts.insert(inserts.end(), {"\n", dash, title, dash, "\n"});
  return inserts;
}

void show_result_block(const LogSink& log, std::string_view title_line, std::string result,
                       std::size_t empty_lines_after) {
  issue(log, result_block_inserts(title_line, std::move(result), empty_lines_after));
}

}  // namespace tavimo
