#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/core/docx/package.hpp"

// A new Word document of plain paragraphs: the document Document::create()
// and add_paragraph() make, written straight out as markup and compressed as
// it goes. A tree of a long text cut by many tabs takes some two hundred
// bytes for each tab; this takes what the compressed markup takes.
namespace tavimo::docx {

class PlainDocument {
 public:
  PlainDocument();

  // Appends a paragraph holding `text`, in runs as Document writes them.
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
  void flush_if_full();

  DeflatedPart part_;
  std::string body_;  // markup not yet compressed
};

}  // namespace tavimo::docx
