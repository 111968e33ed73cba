#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/docx/streamed_document.hpp"

// A new Word document of paragraphs whose words may carry a ruby (Word's
// phonetic guide, w:ruby) above them. Written straight out as markup and
// compressed as it goes, rather than built as a Document, because a study
// sheet of a long text holds millions of rubies: a tree of them, or even
// their markup, would take many times the memory of the text.
//
// Word processors lay out a paragraph whole, and one that holds a book's
// worth of rubies does not open in them. So a paragraph holds at most
// MAX_PARAGRAPH characters of base text, and a longer one is cut into
// several, each as long as it may be: after its last sentence end (。 ！ ？ . ! ?,
// with any closing brackets and spaces that follow it) when that lies in the
// paragraph's second half, else after its last mark or space, else at the
// limit. A ruby's base is never cut.
namespace tavimo::docx {

class RubyDocument {
 public:
  // Characters (code points) of base text that one paragraph holds at most.
  static constexpr std::size_t MAX_PARAGRAPH = 1000;

  // `where` its markup is compressed.
  explicit RubyDocument(Compression where = Compression::here);

  // Starts a new paragraph; text added before the first call goes into a
  // first paragraph of its own.
  void begin_paragraph();
  // Text without ruby. Tabs become Word tabs; other characters XML cannot hold
  // are left out, and line ends have no place inside a paragraph. Throws
  // std::invalid_argument when `text` is not valid UTF-8.
  void add_text(std::string_view text);
  // `base` with `ruby` above it, the ruby at two thirds of the base's size. An
  // empty ruby, or a base longer than a paragraph may be, writes the base as
  // plain text. Throws std::invalid_argument when either is not valid UTF-8.
  void add_ruby(std::string_view base, std::string_view ruby);

  // Ends the document: it takes nothing more after, and its markup is
  // compressed whole, so that only the writing is left for save(). Throws
  // DocxError.
  void end();
  // Ends the document and writes it beside `path`, so that save(path) only
  // puts it in place. Throws DocxError.
  void prepare(const std::filesystem::path& path);

  // Writes the package to `path`, replacing the file; a failed save leaves
  // what was there before. Ends the document first. Throws DocxError.
  void save(const std::filesystem::path& path);

  // Bytes of markup written so far, compressed or not.
  [[nodiscard]] std::uint64_t markup_size() const { return document_.markup_size(); }

 private:
  // A stretch of the open paragraph: plain text when `ruby` is empty.
  struct Piece {
    std::string base;
    std::string ruby;
  };

  void open_paragraph();
  void append_plain(std::string_view text, std::size_t length);
  // Writes the open paragraph up to its best cut; what follows the cut stays
  // open as the start of the next paragraph.
  void cut();
  // Writes the open paragraph's pieces and drops them.
  void write_paragraph();

  StreamedDocument document_;
  std::vector<Piece> pieces_;  // the open paragraph, not written yet
  std::size_t length_ = 0;     // its characters
  bool in_paragraph_ = false;
};

}  // namespace tavimo::docx
