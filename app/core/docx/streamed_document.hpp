#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/core/docx/package.hpp"

// What every new Word document of ours is made of, whatever its paragraphs
// hold: the main part written straight out as markup and compressed as it
// grows, and the package's fixed parts around it. The Word layer's own; each
// kind of document (PlainDocument, RubyDocument) writes its body into one.
namespace tavimo::docx {

class StreamedDocument {
 public:
  // `head` is the main part up to the body's content, `section` the body's
  // section properties, written last, and `styles` the whole style part;
  // `where` the markup is compressed, and as what `content`.
  StreamedDocument(std::string_view head, std::string_view section, std::string_view styles,
                   Compression where = Compression::here, Content content = Content::text);

  // The body's markup not yet compressed: the document's writer appends to
  // it, and may take back what it appended, then calls flush_if_full().
  [[nodiscard]] std::string& body() { return body_; }
  // Hands the markup to the compressor once there is enough of it.
  void flush_if_full();

  // Whether save() has ended the body: nothing more goes into it.
  [[nodiscard]] bool ended() const { return part_.finished(); }
  // Bytes of markup written so far, compressed or not.
  [[nodiscard]] std::uint64_t markup_size() const { return part_.size() + body_.size(); }

  // Ends the body: writes its end and finishes compressing it, so that only
  // the writing is left for save(). Throws DocxError.
  void end();
  // Ends the body and writes the package beside `path`, flushed to disk, so
  // that save(path) is only the rename that puts it in place. Throws
  // DocxError.
  void prepare(const std::filesystem::path& path);

  // Ends the body the first time, then writes the package to `path`,
  // replacing the file; a failed save leaves what was there before. Throws
  // DocxError.
  void save(const std::filesystem::path& path);

 private:
  DeflatedPart part_;
  std::optional<PreparedPackage> prepared_;
  std::string body_;
  std::string section_;
  std::string styles_;
};

}  // namespace tavimo::docx
