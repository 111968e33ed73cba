#include "app/core/docx/plain_document.hpp"

#include <stdexcept>

#include "app/core/docx/document.hpp"
#include "app/core/docx/new_package.hpp"
#include "app/core/docx/paragraph_runs.hpp"
#include "app/core/text/utf8.hpp"

namespace tavimo::docx {
namespace {

// The main part's head without the line end after the declaration, as the
// program's earlier tree of the document wrote it: hiragana.docx and
// hangul.docx keep their bytes.
[[nodiscard]] const std::string& head() {
  static const std::string markup = [] {
    std::string s(NEW_DOCUMENT_HEAD);
    if (const std::size_t line_end = s.find("\r\n"); line_end != std::string::npos)
      s.erase(line_end, 2);
    return s;
  }();
  return markup;
}

// A paragraph's text as a reader reads its runs back.
struct TextSink {
  std::string& out;
  void text(std::string_view piece) { out.append(piece); }
  void tab() { out += '\t'; }
  void line_break() { out += '\n'; }
  void end_run() {}
};

// The runs' markup, handed to the compressor as it grows: a long paragraph
// is never held whole.
struct MarkupSink {
  StreamedDocument& doc;
  bool any = false;
  bool run_open = false;

  std::string& open_run() {
    if (!run_open) doc.body() += "<w:r>";
    run_open = any = true;
    return doc.body();
  }
  void text(std::string_view piece) {
    append_text_element(open_run(), piece);
    doc.flush_if_full();
  }
  void tab() {
    open_run() += "<w:tab/>";
    doc.flush_if_full();
  }
  void line_break() {
    open_run() += "<w:br/>";
    doc.flush_if_full();
  }
  void end_run() {
    if (run_open) doc.body() += "</w:r>";
    run_open = false;
  }
};

}  // namespace

PlainDocument::PlainDocument() : document_(head(), NEW_SECTION, NEW_STYLES) {}

void PlainDocument::add_paragraph(std::string_view text) {
  if (!is_valid_utf8(text)) throw std::invalid_argument("paragraph text is not valid UTF-8");
  if (document_.ended()) throw DocxError("the document is saved and takes no more paragraphs");
  std::string& body = document_.body();
  const std::size_t start = body.size();
  body += "<w:p>";
  MarkupSink sink{document_};
  split_paragraph(text, sink);
  sink.end_run();
  if (sink.any) {
    document_.body() += "</w:p>";
  } else {
    // An element without children is written empty.
    document_.body().resize(start);
    document_.body() += "<w:p/>";
  }
  document_.flush_if_full();
}

void PlainDocument::save(const std::filesystem::path& path) { document_.save(path); }

std::string PlainDocument::stored_text(std::string_view text) {
  std::string stored;
  stored.reserve(text.size());
  TextSink sink{stored};
  split_paragraph(text, sink);
  return stored;
}

}  // namespace tavimo::docx
