#include "app/core/job/job_input.hpp"

#include <system_error>
#include <vector>

#include "app/core/docx/document.hpp"
#include "app/core/log_frames.hpp"
#include "app/core/paths.hpp"
#include "app/core/text/cleanup_rules.hpp"
#include "app/core/text/text_file.hpp"
#include "app/core/text/utf8.hpp"

namespace tavimo {
namespace {

constexpr std::string_view NO_FILE_LINE_1 = "\u3000ファイルを右上のボタンから選択";
constexpr std::string_view NO_FILE_LINE_2 = "\u3000した後、変換を実行してください。";
constexpr std::string_view NOT_UTF8_LINE = "\u3000テキストはUNF-8の形式で保存してください。";

bool something_exists_at(const std::filesystem::path& path) {
  std::error_code error;
  return !path.empty() && std::filesystem::exists(path, error);
}

}  // namespace

JobInput read_input(const std::string& input, const std::filesystem::path& working_copy,
                    const LogSink& log, OwnWrites* own_writes, const std::function<void()>& found) {
  // 1. The input must exist.
  const std::filesystem::path path = path_from_utf8(input);
  if (!something_exists_at(path)) {
    show_error_block(log, error_dash_line(), {NO_FILE_LINE_1, NO_FILE_LINE_2});
    throw InputRefused("no such file");
  }
  if (found) found();

  // 2, 3. The working copy, read as UTF-8. What was written is what is read
  // back: no other job runs meanwhile.
  JobInput read;
  if (input.ends_with(".docx")) {
    read.text = write_own(own_writes, working_copy, [&] { return docx2txt(path, working_copy); });
  } else {
    read.text = read_file(path, MAX_TEXT_BYTES);
    write_own(own_writes, working_copy, [&] { write_file(working_copy, read.text); });
  }
  if (!is_valid_utf8(read.text)) {
    show_error_block(log, error_dash_line(), {NOT_UTF8_LINE});
    throw InputRefused("the text is not UTF-8");
  }
  return read;
}

std::string docx2txt(const std::filesystem::path& docxfile, const std::filesystem::path& txtfile) {
  const docx::Document document = docx::Document::read(docxfile);
  // The text as it is written, CR LF between paragraphs, measured before it
  // is taken out.
  const std::size_t count = document.paragraph_count();
  const std::uint64_t size = document.text_size() + (count > 0 ? 2 * (count - 1) : 0);
  if (size > MAX_TEXT_BYTES) {
    throw std::runtime_error("cannot read Word document \"" + utf8_from_path(docxfile) +
                             "\": its text holds " + shown_size(size) +
                             ", more than the limit of " + shown_size(MAX_TEXT_BYTES));
  }
  const std::vector<std::string> paragraphs = document.paragraphs();
  std::string text;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    if (i > 0) text += '\n';
    text += paragraphs[i];
  }
  std::string bytes = replace_all(text, "\n", "\r\n");
  write_file(txtfile, bytes);
  return bytes;
}

}  // namespace tavimo
