#include "app/core/docx/ruby_document.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

#include "app/core/docx/new_package.hpp"
#include "app/core/docx/paragraph_runs.hpp"
#include "app/core/text/japanese.hpp"
#include "app/core/text/utf8.hpp"

namespace tavimo::docx {
namespace {

// One font for everything, since it must show kana, kanji and Hangul alike;
// Noto Sans CJK JP has all three and is what Debian installs for CJK text.
inline constexpr std::string_view FONT = "Noto Sans CJK JP";
// Sizes in half-points, for reading in print: the text at 12 pt, the ruby at
// 8 pt, which a printed page still shows clearly.
inline constexpr std::string_view BASE_SIZE = "24";
inline constexpr std::string_view RUBY_SIZE = "16";
// Lines one and a quarter apart (in 240ths of a line), so that a ruby keeps
// clear of the line above it, and paragraphs 8 pt apart (in twentieths of a
// point).
inline constexpr std::string_view LINE_SPACING = "300";
inline constexpr std::string_view PARAGRAPH_SPACING = "160";

[[nodiscard]] const std::string& styles() {
  static const std::string markup = [] {
    std::string s(
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        "\r\n"
        R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
        R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=")");
    s.append(FONT).append(R"(" w:hAnsi=")").append(FONT).append(R"(" w:eastAsia=")");
    s.append(FONT).append(R"(" w:cs=")").append(FONT).append(R"("/><w:sz w:val=")");
    s.append(BASE_SIZE).append(R"("/><w:szCs w:val=")").append(BASE_SIZE);
    s.append(R"("/><w:lang w:val="ja-JP" w:eastAsia="ja-JP"/></w:rPr></w:rPrDefault>)");
    s.append(R"(<w:pPrDefault><w:pPr><w:spacing w:after=")").append(PARAGRAPH_SPACING);
    s.append(R"(" w:line=")").append(LINE_SPACING);
    s.append(R"(" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults>)");
    s.append(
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
// is one Word requires. The reading's run carries its size itself: Word takes
// it from there, and so does LibreOffice, which reads no style there (with the
// size in a character style, it sets the reading at the text's size). The
// base needs nothing of its own: it has the text's size from the defaults.
[[nodiscard]] const std::string& ruby_open() {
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

void check_utf8(std::string_view text) {
  if (!is_valid_utf8(text)) throw std::invalid_argument("study sheet text is not valid UTF-8");
}

// What a paragraph may be cut after.
enum class Mark {
  none,
  sentence_end,  // a cut after it ends a sentence
  pause,         // a cut after it is between clauses or words
  follower,      // a closing bracket or a space: it stays with a mark before it
  ascii_end,     // ASCII . ! ?: a sentence end only when a space follows
};

[[nodiscard]] Mark mark_of(char32_t c) {
  switch (c) {
    case U'。':
    case U'｡':
    case U'．':
    case U'！':
    case U'？':
      return Mark::sentence_end;
    case U'、':
    case U'､':
    case U'，':
    case U'；':
    case U'：':
    case U'・':
    case U'…':
      return Mark::pause;
    case U' ':
    case U'\t':
    case U'\u3000':
      return Mark::follower;
    case U'.':
    case U'!':
    case U'?':
      return Mark::ascii_end;
    default:
      return is_closing_bracket(c) ? Mark::follower : Mark::none;
  }
}

}  // namespace

RubyDocument::RubyDocument(Compression where)
    : document_(NEW_DOCUMENT_HEAD, SECTION, styles(), where, Content::markup) {}

void RubyDocument::open_paragraph() { in_paragraph_ = true; }

void RubyDocument::begin_paragraph() {
  if (in_paragraph_) write_paragraph();
  open_paragraph();
}

void RubyDocument::append_plain(std::string_view text, std::size_t length) {
  if (pieces_.empty() || !pieces_.back().ruby.empty()) pieces_.emplace_back();
  pieces_.back().base.append(text);
  length_ += length;
}

void RubyDocument::add_text(std::string_view text) {
  check_utf8(text);
  open_paragraph();
  // Most texts fit whole; only a cut needs to find where a character ends.
  for (std::size_t length = count_code_points(text); length > 0;) {
    if (length_ >= MAX_PARAGRAPH) cut();
    const std::size_t taken = std::min(length, MAX_PARAGRAPH - length_);
    const std::size_t at = taken == length ? text.size() : advance_code_points(text, 0, taken);
    append_plain(text.substr(0, at), taken);
    text.remove_prefix(at);
    length -= taken;
  }
}

void RubyDocument::add_ruby(std::string_view base, std::string_view ruby) {
  check_utf8(base);
  check_utf8(ruby);
  const std::size_t length = count_code_points(base);
  if (ruby.empty() || length > MAX_PARAGRAPH) {
    add_text(base);
    return;
  }
  open_paragraph();
  while (length_ > 0 && length_ + length > MAX_PARAGRAPH) cut();
  pieces_.push_back(Piece{std::string(base), std::string(ruby)});
  length_ += length;
}

void RubyDocument::cut() {
  // A place to cut: after byte `offset` of pieces_[piece], with `length`
  // characters before it.
  struct Place {
    std::size_t piece = 0;
    std::size_t offset = 0;
    std::size_t length = 0;
  };
  std::optional<Place> sentence_end;  // the last one
  std::optional<Place> any;           // the last place after a mark or space
  bool after_place = false;           // the character before is the last place's
  bool ended_sentence = false;        // and that place ends a sentence
  Mark previous = Mark::none;
  std::size_t length = 0;
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    const std::string& text = pieces_[i].base;
    const bool ruby = !pieces_[i].ruby.empty();
    for (std::size_t at = 0; at < text.size();) {
      const Mark mark = mark_of(next_code_point(text, at));
      ++length;
      // Only the end of a ruby's base is a place: the base stays whole.
      const bool may_cut = !ruby || at == text.size();
      std::optional<bool> ends_sentence;
      if (mark == Mark::sentence_end || mark == Mark::pause) {
        ends_sentence = mark == Mark::sentence_end;
      } else if (mark == Mark::follower) {
        ends_sentence = after_place ? ended_sentence : previous == Mark::ascii_end;
      }
      after_place = ends_sentence.has_value() && may_cut;
      if (after_place) {
        ended_sentence = *ends_sentence;
        any = Place{i, at, length};
        if (ended_sentence) sentence_end = any;
      }
      previous = mark;
    }
  }
  const std::optional<Place> place =
      sentence_end && sentence_end->length * 2 >= MAX_PARAGRAPH ? sentence_end : any;
  if (!place) {
    write_paragraph();
    return;
  }
  // What follows the place opens the next paragraph; only plain text is cut
  // inside a piece.
  std::vector<Piece> rest;
  Piece& last = pieces_[place->piece];
  if (place->offset < last.base.size()) {
    rest.push_back(Piece{last.base.substr(place->offset), {}});
    last.base.resize(place->offset);
  }
  for (std::size_t i = place->piece + 1; i < pieces_.size(); ++i)
    rest.push_back(std::move(pieces_[i]));
  pieces_.resize(place->piece + 1);
  const std::size_t kept = length_ - place->length;
  write_paragraph();
  pieces_ = std::move(rest);
  length_ = kept;
}

void RubyDocument::write_paragraph() {
  std::string& body = document_.body();
  body += "<w:p>";
  for (const Piece& piece : pieces_) {
    if (piece.ruby.empty()) {
      const std::size_t start = body.size();
      body += "<w:r>";
      const std::size_t content = body.size();
      append_run_content(body, piece.base);
      if (body.size() == content) {
        body.resize(start);
      } else {
        body += "</w:r>";
      }
    } else {
      body += ruby_open();
      append_run_content(body, piece.ruby);
      body += RUBY_MIDDLE;
      append_run_content(body, piece.base);
      body += RUBY_CLOSE;
    }
  }
  body += "</w:p>";
  pieces_.clear();
  length_ = 0;
  document_.flush_if_full();
}

void RubyDocument::end() {
  if (!document_.ended() && in_paragraph_) write_paragraph();
  in_paragraph_ = false;
  document_.end();
}

void RubyDocument::prepare(const std::filesystem::path& path) {
  end();
  document_.prepare(path);
}

void RubyDocument::save(const std::filesystem::path& path) {
  end();
  document_.save(path);
}

}  // namespace tavimo::docx
