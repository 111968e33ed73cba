#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/core/docx/package.hpp"
#include "app/core/docx/streamed_document.hpp"

// A new Word document of plain paragraphs, A4 in Word's default style,
// written straight out as markup and compressed as it goes. A tree of a long
// text cut by many tabs would take some two hundred bytes for each tab; this
// takes what the compressed markup takes.
namespace tavimo::docx {

class PlainDocument {
 public:
  // `where` its markup is compressed.
  explicit PlainDocument(Compression where = Compression::here);
  ~PlainDocument();
  PlainDocument(const PlainDocument&) = delete;
  PlainDocument& operator=(const PlainDocument&) = delete;

  // Appends a paragraph holding `text`, in runs as split_paragraph cuts them.
  // Throws std::invalid_argument when `text` is not valid UTF-8, and
  // DocxError after save().
  void add_paragraph(std::string_view text);

  // The same for a paragraph whose text comes in pieces: open_paragraph(),
  // add_text() with each piece of whole characters, close_paragraph(); the
  // paragraph is the one add_paragraph writes for the pieces joined. With
  // `stored`, add_text() also appends to it what stored_text() gives for the
  // pieces joined, so far as it is settled. Throw as add_paragraph does.
  void open_paragraph();
  void add_text(std::string_view piece, std::string* stored = nullptr);
  void close_paragraph(std::string* stored = nullptr);

  // Writes the package to `path`, replacing the file; a failed save leaves
  // what was there before. Ends the document: it takes nothing more after,
  // but may be saved again. Throws DocxError.
  void save(const std::filesystem::path& path);

  // The text a reader finds in a paragraph written from valid UTF-8 `text`:
  // what XML cannot hold left out, every line end one "\n".
  //   stored_text("a\r\nb\x01") == "a\nb"
  [[nodiscard]] static std::string stored_text(std::string_view text);

 private:
  struct Open;
  void add_checked(std::string_view piece, std::string* stored);

  StreamedDocument document_;
  std::unique_ptr<Open> open_;  // the paragraph that comes in pieces
};

}  // namespace tavimo::docx
