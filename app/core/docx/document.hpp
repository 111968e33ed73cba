#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavimo::docx {

struct Part;

// A reading the author set above part of a paragraph (Word's phonetic guide,
// w:ruby): the text of its w:rt over the stretch of the paragraph's text that
// its w:rubyBase gives. `start` and `length` count code points of the
// paragraph's text, not bytes.
//   漢字[かんじ]です  (a ruby over 漢字)  ->  text "漢字です", {0, 2, "かんじ"}
struct Ruby {
  std::size_t start = 0;
  std::size_t length = 0;
  std::string reading;
  bool operator==(const Ruby&) const = default;
};

// A paragraph's text, as Document::paragraphs() gives it, with the readings
// set above parts of it.
struct RubyParagraph {
  std::string text;
  std::vector<Ruby> rubies;
  bool operator==(const RubyParagraph&) const = default;
};

// A Word document that cannot be read or written.
struct DocxError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An Office Open XML word-processing document, read into memory. Only the
// top-level paragraphs of the body are seen (not tables, headers, footers or
// text boxes). The program writes its own documents with PlainDocument and
// RubyDocument and never changes one it read.
class Document {
 public:
  // Reads the package at `path`, every part of it, so that a damaged part
  // anywhere fails here. Throws DocxError when it is missing, not a zip, has
  // no main document part, or that part is not well-formed XML.
  [[nodiscard]] static Document open(const std::filesystem::path& path);
  // The same for reading the text only: of the package, only the main part
  // and the relationships that name it are read.
  [[nodiscard]] static Document read(const std::filesystem::path& path);

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // The plain text of each paragraph of the body, in document order: text
  // runs, tabs as "\t", breaks as "\n"; deleted text and ruby readings left out.
  [[nodiscard]] std::vector<std::string> paragraphs() const;
  // The same paragraphs, each with every ruby of it that paragraphs() reads
  // the base of (none in deleted text), in the order their w:ruby elements
  // open; a ruby inside another's base comes after that one. A reading or a
  // base may be empty, as the author left it.
  [[nodiscard]] std::vector<RubyParagraph> ruby_paragraphs() const;
  [[nodiscard]] std::size_t paragraph_count() const;
  // The bytes all of paragraphs() would hold, found without holding them.
  [[nodiscard]] std::size_t text_size() const;

 private:
  struct Impl;
  explicit Document(std::unique_ptr<Impl> impl);
  // `parts` as read, and the name their relationships give the main part.
  [[nodiscard]] static Document open_package(const std::filesystem::path& path,
                                             std::vector<Part> parts, std::string_view main_name);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavimo::docx
