#include "app/core/docx/plain_document.hpp"

#include <stdexcept>
#include <vector>

#include "app/core/docx/document.hpp"
#include "app/core/docx/new_package.hpp"
#include "app/core/docx/paragraph_runs.hpp"
#include "app/core/text/utf8.hpp"

namespace tavimo::docx {
namespace {

// Markup goes to the compressor in pieces of about this size.
inline constexpr std::size_t FLUSH_SIZE = std::size_t{1} << 20;

// A paragraph's text as a reader reads its runs back.
struct TextSink {
  std::string& out;
  void text(std::string_view piece) { out.append(piece); }
  void tab() { out += '\t'; }
  void line_break() { out += '\n'; }
  void end_run() {}
};

}  // namespace

PlainDocument::PlainDocument() : part_(std::string(NEW_MAIN_PART)) {
  // As Document writes it: pugixml keeps nothing between the declaration and
  // the root element.
  body_ += NEW_DOCUMENT_HEAD;
  if (const std::size_t line_end = body_.find("\r\n"); line_end != std::string::npos)
    body_.erase(line_end, 2);
}

void PlainDocument::add_paragraph(std::string_view text) {
  if (!is_valid_utf8(text)) throw std::invalid_argument("paragraph text is not valid UTF-8");
  if (part_.finished()) throw DocxError("the document is saved and takes no more paragraphs");
  // The runs as pugixml writes Document's tree of them, handed to the
  // compressor as the markup grows: a long paragraph is never held whole.
  struct MarkupSink {
    PlainDocument& doc;
    bool any = false;
    bool run_open = false;

    std::string& open_run() {
      if (!run_open) doc.body_ += "<w:r>";
      run_open = any = true;
      return doc.body_;
    }
    void text(std::string_view piece) {
      std::string& out = open_run();
      out += needs_preserve(piece) ? R"(<w:t xml:space="preserve">)" : "<w:t>";
      std::size_t copied = 0;
      for (std::size_t i = 0; i < piece.size(); ++i) {
        const char c = piece[i];
        if (c != '&' && c != '<' && c != '>') continue;
        out.append(piece.substr(copied, i - copied));
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : "&gt;";
        copied = i + 1;
      }
      out.append(piece.substr(copied));
      out += "</w:t>";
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
      if (run_open) doc.body_ += "</w:r>";
      run_open = false;
    }
  };
  const std::size_t start = body_.size();
  body_ += "<w:p>";
  MarkupSink sink{*this};
  split_paragraph(text, sink);
  sink.end_run();
  if (sink.any) {
    body_ += "</w:p>";
  } else {
    // As pugixml writes an element without children.
    body_.resize(start);
    body_ += "<w:p/>";
  }
  flush_if_full();
}

void PlainDocument::flush_if_full() {
  if (body_.size() < FLUSH_SIZE) return;
  part_.append(body_);
  body_.clear();
}

void PlainDocument::save(const std::filesystem::path& path) {
  if (!part_.finished()) {
    body_ += NEW_SECTION;
    body_ += NEW_DOCUMENT_END;
    part_.append(body_);
    body_ = std::string();
    part_.finish();
  }
  const std::vector<Part> parts = new_package_parts(NEW_STYLES);
  save_package(path, parts, parts.size(), part_);
}

std::string PlainDocument::stored_text(std::string_view text) {
  std::string stored;
  stored.reserve(text.size());
  TextSink sink{stored};
  split_paragraph(text, sink);
  return stored;
}

}  // namespace tavimo::docx
