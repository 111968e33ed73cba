#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/core/docx/package.hpp"

// A new Word document of paragraphs whose words may carry a ruby (Word's
// phonetic guide, w:ruby) above them. Written straight out as markup and
// compressed as it goes, rather than built as a Document, because a study
// sheet of a long text holds millions of rubies: a tree of them, or even
// their markup, would take many times the memory of the text.
namespace tavimo::docx {

class RubyDocument {
 public:
  RubyDocument();

  // Starts a new paragraph; text added before the first call goes into a
  // first paragraph of its own.
  void begin_paragraph();
  // Text without ruby. Tabs become Word tabs; other characters XML cannot hold
  // are left out, and line ends have no place inside a paragraph.
  void add_text(std::string_view text);
  // `base` with `ruby` above it, the ruby at half the size of the base. An
  // empty ruby writes the base as plain text.
  void add_ruby(std::string_view base, std::string_view ruby);

  // Writes the package to `path`, replacing the file; a failed save leaves
  // what was there before. Ends the document: it takes nothing more after.
  // Throws DocxError.
  void save(const std::filesystem::path& path);

  // Bytes of markup so far, compressed or not.
  [[nodiscard]] std::uint64_t markup_size() const { return part_.size() + body_.size(); }

 private:
  void open_paragraph();

  void flush_if_full();

  DeflatedPart part_;
  std::string body_;  // markup not yet compressed
  bool in_paragraph_ = false;
};

}  // namespace tavimo::docx
