#include "app/core/docx/plain_document.hpp"

#include <memory>
#include <stdexcept>
#include <utility>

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

// The markup, and the stored text beside it where it is wanted.
struct BothSink {
  MarkupSink markup;
  std::string* stored = nullptr;

  void text(std::string_view piece) {
    markup.text(piece);
    if (stored != nullptr) stored->append(piece);
  }
  void tab() {
    markup.tab();
    if (stored != nullptr) *stored += '\t';
  }
  void line_break() {
    markup.line_break();
    if (stored != nullptr) *stored += '\n';
  }
  void end_run() { markup.end_run(); }
};

}  // namespace

struct PlainDocument::Open {
  explicit Open(StreamedDocument& document) : sink{MarkupSink{document}}, splitter(sink) {}
  BothSink sink;
  RunSplitter<BothSink> splitter;
  std::size_t start = 0;  // of the paragraph's markup in the body
};

PlainDocument::PlainDocument(Compression where)
    : document_(head(), NEW_SECTION, NEW_STYLES, where) {}

PlainDocument::~PlainDocument() = default;

void PlainDocument::add_paragraph(std::string_view text) {
  if (!is_valid_utf8(text)) throw std::invalid_argument("paragraph text is not valid UTF-8");
  open_paragraph();
  add_checked(text, nullptr);
  close_paragraph();
}

void PlainDocument::open_paragraph() {
  if (document_.ended()) throw DocxError("the document is saved and takes no more paragraphs");
  if (open_) throw std::logic_error("a paragraph is open already");
  open_ = std::make_unique<Open>(document_);
  open_->start = document_.body().size();
  document_.body() += "<w:p>";
}

void PlainDocument::add_text(std::string_view piece, std::string* stored) {
  if (!is_valid_utf8(piece)) throw std::invalid_argument("paragraph text is not valid UTF-8");
  add_checked(piece, stored);
}

void PlainDocument::add_checked(std::string_view piece, std::string* stored) {
  if (!open_) throw std::logic_error("no paragraph is open");
  open_->sink.stored = stored;
  open_->splitter.add(piece);
  open_->sink.stored = nullptr;
}

void PlainDocument::close_paragraph(std::string* stored) {
  if (!open_) throw std::logic_error("no paragraph is open");
  const std::unique_ptr<Open> open = std::move(open_);
  open->sink.stored = stored;
  open->splitter.finish();
  MarkupSink& sink = open->sink.markup;
  sink.end_run();
  if (sink.any) {
    document_.body() += "</w:p>";
  } else {
    // An element without children is written empty; nothing was handed to
    // the compressor since it opened.
    document_.body().resize(open->start);
    document_.body() += "<w:p/>";
  }
  document_.flush_if_full();
}

void PlainDocument::save(const std::filesystem::path& path) {
  if (open_) throw std::logic_error("a paragraph is still open");
  document_.save(path);
}

std::string PlainDocument::stored_text(std::string_view text) {
  std::string stored;
  stored.reserve(text.size());
  TextSink sink{stored};
  split_paragraph(text, sink);
  return stored;
}

}  // namespace tavimo::docx
