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

// A Word document that cannot be read or written.
struct DocxError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An Office Open XML word-processing document, held in memory. Only the
// top-level paragraphs of the body are seen (not tables, headers, footers or
// text boxes); saving keeps every other part of the package as it was.
class Document {
 public:
  // Reads the package at `path`. Throws DocxError when it is missing, not a
  // zip, has no main document part, or that part is not well-formed XML.
  [[nodiscard]] static Document open(const std::filesystem::path& path);
  // The same for reading the text only: of the package, only the main part
  // is read and held, and the document cannot be saved.
  [[nodiscard]] static Document read(const std::filesystem::path& path);
  // A new, valid document with default settings and an empty body.
  [[nodiscard]] static Document create();

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // The plain text of each paragraph of the body, in document order: text
  // runs, tabs as "\t", breaks as "\n"; deleted text and ruby readings left out.
  [[nodiscard]] std::vector<std::string> paragraphs() const;
  [[nodiscard]] std::size_t paragraph_count() const;
  // The bytes all of paragraphs() would hold, found without holding them.
  [[nodiscard]] std::size_t text_size() const;
  // Replaces all runs of paragraph `index` by one plain run holding `text`;
  // the paragraph's properties stay.
  void set_paragraph_text(std::size_t index, std::string_view text);
  // Appends a paragraph holding `text` at the end of the body.
  void add_paragraph(std::string_view text);
  // Writes the package to `path`, replacing the file; a failed save leaves
  // what was there before.
  void save(const std::filesystem::path& path) const;

 private:
  struct Impl;
  explicit Document(std::unique_ptr<Impl> impl);
  // `parts` as read, and the name their relationships give the main part.
  [[nodiscard]] static Document open_package(const std::filesystem::path& path,
                                             std::vector<Part> parts, std::string_view main_name);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavimo::docx
