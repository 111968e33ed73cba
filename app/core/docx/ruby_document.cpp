#include "app/core/docx/ruby_document.hpp"

#include <vector>

#include "app/core/docx/new_package.hpp"
#include "app/core/docx/package.hpp"

namespace tavimo::docx {
namespace {

// One font for everything, since it must show kana, kanji and Hangul alike;
// Noto Sans CJK JP has all three and is what Debian installs for CJK text.
inline constexpr std::string_view FONT = "Noto Sans CJK JP";
// Sizes in half-points: the base at 11 pt, the ruby at half of it.
inline constexpr std::string_view BASE_SIZE = "22";
inline constexpr std::string_view RUBY_SIZE = "11";

// Markup goes to the compressor in pieces of about this size.
inline constexpr std::size_t FLUSH_SIZE = std::size_t{1} << 20;

const std::string& styles() {
  static const std::string markup = [] {
    std::string s(
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        "\r\n"
        R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
        R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=")");
    s.append(FONT).append(R"(" w:hAnsi=")").append(FONT).append(R"(" w:eastAsia=")");
    s.append(FONT).append(R"(" w:cs=")").append(FONT).append(R"("/><w:sz w:val=")");
    s.append(BASE_SIZE).append(R"("/><w:szCs w:val=")").append(BASE_SIZE);
    s.append(
        R"("/><w:lang w:val="ja-JP" w:eastAsia="ja-JP"/></w:rPr></w:rPrDefault>)"
        R"(<w:pPrDefault><w:pPr><w:spacing w:after="120"/></w:pPr></w:pPrDefault></w:docDefaults>)"
        R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>)"
        R"(</w:styles>)");
    return s;
  }();
  return markup;
}

inline constexpr std::string_view SECTION =
    R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/>)"
    R"(<w:pgMar w:top="1701" w:right="1701" w:bottom="1701" w:left="1701" w:header="851" w:footer="992" w:gutter="0"/>)"
    R"(</w:sectPr>)";

// Everything of one ruby up to its reading's text. Each property of rubyPr
// is one Word requires; the reading's run carries its size itself, since
// Word takes it from there (LibreOffice from hps).
const std::string& ruby_open() {
  static const std::string markup = [] {
    std::string s(R"(<w:r><w:ruby><w:rubyPr><w:rubyAlign w:val="center"/><w:hps w:val=")");
    s.append(RUBY_SIZE).append(R"("/><w:hpsRaise w:val=")").append(BASE_SIZE);
    s.append(R"("/><w:hpsBaseText w:val=")").append(BASE_SIZE);
    s.append(R"("/><w:lid w:val="ja-JP"/></w:rubyPr><w:rt><w:r><w:rPr><w:sz w:val=")");
    s.append(RUBY_SIZE).append(R"("/></w:rPr>)");
    return s;
  }();
  return markup;
}
inline constexpr std::string_view RUBY_MIDDLE = R"(</w:r></w:rt><w:rubyBase><w:r>)";
inline constexpr std::string_view RUBY_CLOSE = R"(</w:r></w:rubyBase></w:ruby></w:r>)";

// Whether `c` at `i` of `text` must not be copied into a w:t as it is: bytes
// below 0x20, and U+FFFE and U+FFFF, cannot stand in XML at all; & and < and
// > are escaped. `skip` says how many bytes a character left out spans.
bool needs_care(std::string_view text, std::size_t i, std::size_t& skip) {
  const auto b = static_cast<unsigned char>(text[i]);
  skip = 1;
  if (b < 0x20 || b == '&' || b == '<' || b == '>') return true;
  if (b == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
      (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
    skip = 3;
    return true;
  }
  return false;
}

// Appends one w:t holding `piece`, which has no tab; nothing when none of it
// can stand in XML.
void append_text_element(std::string& out, std::string_view piece) {
  const std::size_t start = out.size();
  // Word drops spaces at the ends of a text unless told to keep them; most
  // texts here have none, and the attribute would be a fifth of the markup.
  out += piece.find(' ') == std::string_view::npos ? "<w:t>" : R"(<w:t xml:space="preserve">)";
  const std::size_t open_end = out.size();
  std::size_t copied = 0;
  for (std::size_t i = 0; i < piece.size();) {
    std::size_t skip = 1;
    if (!needs_care(piece, i, skip)) {
      ++i;
      continue;
    }
    out.append(piece.substr(copied, i - copied));
    switch (piece[i]) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        break;
    }
    i += skip;
    copied = i;
  }
  out.append(piece.substr(copied));
  if (out.size() == open_end) {
    out.resize(start);
  } else {
    out += "</w:t>";
  }
}

// Appends the content of one run holding `text`: w:t elements, and w:tab for
// tabs.
void append_run_content(std::string& out, std::string_view text) {
  for (std::size_t from = 0;;) {
    const std::size_t tab = text.find('\t', from);
    append_text_element(out, text.substr(from, tab - from));
    if (tab == std::string_view::npos) return;
    out += "<w:tab/>";
    from = tab + 1;
  }
}

}  // namespace

RubyDocument::RubyDocument() : part_(std::string(NEW_MAIN_PART)) { body_ += NEW_DOCUMENT_HEAD; }

void RubyDocument::flush_if_full() {
  if (body_.size() < FLUSH_SIZE) return;
  part_.append(body_);
  body_.clear();
}

void RubyDocument::open_paragraph() {
  if (!in_paragraph_) body_ += "<w:p>";
  in_paragraph_ = true;
}

void RubyDocument::begin_paragraph() {
  if (in_paragraph_) body_ += "</w:p>";
  in_paragraph_ = false;
  open_paragraph();
}

void RubyDocument::add_text(std::string_view text) {
  open_paragraph();
  if (text.empty()) return;
  body_ += "<w:r>";
  append_run_content(body_, text);
  body_ += "</w:r>";
  flush_if_full();
}

void RubyDocument::add_ruby(std::string_view base, std::string_view ruby) {
  if (ruby.empty()) {
    add_text(base);
    return;
  }
  open_paragraph();
  body_ += ruby_open();
  append_run_content(body_, ruby);
  body_ += RUBY_MIDDLE;
  append_run_content(body_, base);
  body_ += RUBY_CLOSE;
  flush_if_full();
}

void RubyDocument::save(const std::filesystem::path& path) {
  if (!part_.finished()) {
    if (in_paragraph_) body_ += "</w:p>";
    in_paragraph_ = false;
    body_ += SECTION;
    body_ += NEW_DOCUMENT_END;
    part_.append(body_);
    body_ = std::string();
    part_.finish();
  }
  const std::vector<Part> parts = new_package_parts(styles());
  save_package(path, parts, parts.size(), part_);
}

}  // namespace tavimo::docx
