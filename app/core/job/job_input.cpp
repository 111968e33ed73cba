#include "app/core/job/job_input.hpp"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "app/core/docx/document.hpp"
#include "app/core/log/log_frames.hpp"
#include "app/core/paths.hpp"
#include "app/core/text/aozora_ruby.hpp"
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

// The positions of `readings`, code points of `text`, where each CR LF of it
// counts as one character, as the reader sees it once its line ends are
// ideographic spaces. No reading holds a line end: the notation stops at one.
void count_line_ends_once(std::string_view text, std::vector<FixedReading>& readings) {
  std::size_t cp = 0;
  std::size_t pairs = 0;  // CR LF before `cp`
  std::size_t at = 0;
  for (FixedReading& reading : readings) {
    while (cp < reading.start && at < text.size()) {
      if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') {
        ++pairs;
        ++cp;
        ++at;
      }
      at = advance_code_points(text, at, 1);
      ++cp;
    }
    reading.start -= pairs;
  }
}

// A paragraph's rubies as fixed readings of the joined text, from its first
// code point `from` on: those with a base and a reading, the outer one where
// one lies inside another's base.
void add_rubies(const docx::RubyParagraph& paragraph, std::size_t from,
                std::vector<FixedReading>& out) {
  std::vector<docx::Ruby> rubies;
  for (const docx::Ruby& ruby : paragraph.rubies)
    if (ruby.length > 0 && !ruby.reading.empty()) rubies.push_back(ruby);
  // They come in the order they open, so an outer one stays before the ones
  // that begin with it.
  std::stable_sort(rubies.begin(), rubies.end(),
                   [](const docx::Ruby& a, const docx::Ruby& b) { return a.start < b.start; });
  const std::size_t length = count_code_points(paragraph.text);
  std::size_t free_from = 0;
  for (docx::Ruby& ruby : rubies) {
    if (ruby.start < free_from || ruby.start + ruby.length > length) continue;
    free_from = ruby.start + ruby.length;
    out.push_back({from + ruby.start, ruby.length, std::move(ruby.reading)});
  }
}

}  // namespace

JobInput read_input(const std::string& input, const std::filesystem::path& working_copy,
                    const LogSink& log, OwnWrites* own_writes, const std::function<void()>& found,
                    AuthorReadings author) {
  // 1. The input must exist.
  const std::filesystem::path path = path_from_utf8(input);
  if (!something_exists_at(path)) {
    show_error_block(log, error_dash_line(), {NO_FILE_LINE_1, NO_FILE_LINE_2});
    throw InputRefused("no such file");
  }
  if (found) found();

  // 2, 3. The text, read as UTF-8.
  JobInput read;
  const bool rubies = author == AuthorReadings::read;
  if (input.ends_with(".docx")) {
    read.text = write_own(own_writes, working_copy, [&] {
      return docx2txt(path, working_copy, rubies ? &read.readings : nullptr);
    });
  } else {
    read.text = read_file(path, MAX_TEXT_BYTES);
  }
  if (!is_valid_utf8(read.text)) {
    // A text file's working copy is written here only to be kept: a text
    // that goes on is written there once, as the reader is given it.
    if (!input.ends_with(".docx"))
      write_own(own_writes, working_copy, [&] { write_file(working_copy, read.text); });
    show_error_block(log, error_dash_line(), {NOT_UTF8_LINE});
    throw InputRefused("the text is not UTF-8");
  }
  if (rubies && !input.ends_with(".docx")) {
    RubyText notation = parse_aozora_ruby(read.text);
    read.text = std::move(notation.text);
    read.readings = std::move(notation.readings);
    count_line_ends_once(read.text, read.readings);
  }
  return read;
}

std::string docx2txt(const std::filesystem::path& docxfile, const std::filesystem::path& txtfile,
                     std::vector<FixedReading>* rubies) {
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
  std::string text;
  if (rubies) {
    // Each paragraph break, and each break inside one, is one character of
    // the text the reader gets.
    const std::vector<docx::RubyParagraph> paragraphs = document.ruby_paragraphs();
    std::size_t from = 0;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
      if (i > 0) text += '\n';
      add_rubies(paragraphs[i], from, *rubies);
      text += paragraphs[i].text;
      from += count_code_points(paragraphs[i].text) + 1;
    }
  } else {
    const std::vector<std::string> paragraphs = document.paragraphs();
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
      if (i > 0) text += '\n';
      text += paragraphs[i];
    }
  }
  std::string bytes = replace_all(text, "\n", "\r\n");
  write_file(txtfile, bytes);
  return bytes;
}

}  // namespace tavimo
