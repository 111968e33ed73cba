#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/core/docx/streamed_document.hpp"

// A new Word document of plain paragraphs, A4 in Word's default style,
// written straight out as markup and compressed as it goes. A tree of a long
// text cut by many tabs would take some two hundred bytes for each tab; this
// takes what the compressed markup takes.
namespace tavimo::docx {

class PlainDocument {
 public:
  PlainDocument();

  // Appends a paragraph holding `text`, in runs as split_paragraph cuts them.
  // Throws std::invalid_argument when `text` is not valid UTF-8, and
  // DocxError after save().
  void add_paragraph(std::string_view text);

  // Writes the package to `path`, replacing the file; a failed save leaves
  // what was there before. Ends the document: it takes nothing more after,
  // but may be saved again. Throws DocxError.
  void save(const std::filesystem::path& path);

  // The text a reader finds in a paragraph written from valid UTF-8 `text`:
  // what XML cannot hold left out, every line end one "\n".
  //   stored_text("a\r\nb\x01") == "a\nb"
  [[nodiscard]] static std::string stored_text(std::string_view text);

 private:
  StreamedDocument document_;
};

}  // namespace tavimo::docx
