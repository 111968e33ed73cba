#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/core/text/utf8.hpp"

// How a paragraph's text becomes runs and how a run's text is written, for
// every Word document the program makes (PlainDocument, RubyDocument): one
// rule, so that all of them hold text the same way and a reader finds in
// them the text they were given. The Word layer's own.
namespace tavimo::docx {

// The most text one run of ours holds. Readers built on libxml2 refuse a
// text node of more than 10 MB, so a long paragraph is written as several
// runs; Word itself keeps runs far shorter.
inline constexpr std::size_t MAX_RUN_TEXT = std::size_t{64} << 10;

// The bytes of the character at `pos` of valid UTF-8 `text` when no w:t
// holds it, else 0: U+FFFE and U+FFFF, which XML cannot hold, and every byte
// below 0x20, which XML cannot hold either but for tab and line ends, and
// those are w:tab and w:br in a run or have no place in it. They have no
// visible form, and writing them would make a document no reader opens.
[[nodiscard]] inline std::size_t left_out_size(std::string_view text, std::size_t pos) {
  const auto b = static_cast<unsigned char>(text[pos]);
  if (b < 0x20) return 1;
  const bool noncharacter = b == 0xEF && text.size() - pos >= 3 &&
                            static_cast<unsigned char>(text[pos + 1]) == 0xBF &&
                            (static_cast<unsigned char>(text[pos + 2]) & 0xFE) == 0xBE;
  return noncharacter ? 3 : 0;
}

// Whether a w:t holding `piece` needs xml:space="preserve": Word drops
// spaces at the ends of a text without it. Pieces hold no tab or line end,
// so a space is the only white space they can have; most hold none, and the
// attribute would be most of the markup of a text cut by many tabs.
[[nodiscard]] inline bool needs_preserve(std::string_view piece) {
  return piece.find(' ') != std::string_view::npos;
}

// Appends a w:t holding `piece`, valid UTF-8 without tabs: what no w:t holds
// left out (left_out_size), & < > escaped. Nothing when none of it is left.
//   append_text_element(out, "a<b ") appends <w:t xml:space="preserve">a&lt;b </w:t>
inline void append_text_element(std::string& out, std::string_view piece) {
  const std::size_t start = out.size();
  out += needs_preserve(piece) ? R"(<w:t xml:space="preserve">)" : "<w:t>";
  const std::size_t content = out.size();
  std::size_t copied = 0;
  for (std::size_t i = 0; i < piece.size();) {
    const auto b = static_cast<unsigned char>(piece[i]);
    // Most bytes of Japanese text are above '>' and only 0xEF may begin a
    // character left out: one comparison for them.
    if (b > '>' && b != 0xEF) {
      ++i;
      continue;
    }
    const std::size_t skip = b == '&' || b == '<' || b == '>' ? 1 : left_out_size(piece, i);
    if (skip == 0) {
      ++i;
      continue;
    }
    out.append(piece.substr(copied, i - copied));
    if (b == '&') out += "&amp;";
    if (b == '<') out += "&lt;";
    if (b == '>') out += "&gt;";
    i += skip;
    copied = i;
  }
  out.append(piece.substr(copied));
  if (out.size() == content) {
    out.resize(start);
  } else {
    out += "</w:t>";
  }
}

// Hands a paragraph's text, valid UTF-8, to `sink` as the content of its
// runs, in order:
//   sink.text(piece)    a w:t holding `piece` (never empty, no tab or line end)
//   sink.tab()          a w:tab
//   sink.line_break()   a w:br: for "\n", "\r" and "\r\n" alike
//   sink.end_run()      the run is full; what follows opens a new one
// A run holds at most MAX_RUN_TEXT bytes of text, a tab or break counted as
// one, and is cut between characters, never inside one. What no w:t holds
// (left_out_size) but tabs and line ends is left out.
//
// The text may come in pieces, each of whole characters: the sink is handed
// what it is handed for the pieces joined, a w:t that runs on from one piece
// into the next included, so a long paragraph is never held whole.
template <typename Sink>
class RunSplitter {
 public:
  explicit RunSplitter(Sink& sink) : sink_(sink) {}

  void add(std::string_view text) {
    std::size_t pos = 0;
    if (break_pending_) {
      // A "\r" ended the last piece: with a "\n" here, the two are one break.
      break_pending_ = false;
      sink_.line_break();
      ++run_text_;
      if (text.starts_with('\n')) pos = 1;
    }
    // The text of the next w:t is `pending_` followed by text[span, pos);
    // `pending_` is only needed once a character has been left out or a
    // piece has ended, so the usual text reaches the sink without a copy.
    std::size_t span = pos;
    // Only bytes below 0x20 and the lead byte of U+FFFE and U+FFFF need a look.
    while (pos < text.size()) {
      const auto b = static_cast<unsigned char>(text[pos]);
      if (!is_continuation_byte(b) &&
          run_text_ + pending_.size() + (pos - span) + utf8_length(b) > MAX_RUN_TEXT) {
        flush(text.substr(span, pos - span));
        span = pos;
        sink_.end_run();
        run_text_ = 0;
        continue;
      }
      if (b >= 0x20 && b != 0xEF) {
        ++pos;
        continue;
      }
      std::size_t skip = left_out_size(text, pos);
      if (skip == 0) {
        ++pos;
        continue;
      }
      if (b == '\r' && pos + 1 == text.size()) {
        flush(text.substr(span, pos - span));
        break_pending_ = true;
        return;
      }
      if (b == '\r' && text[pos + 1] == '\n') skip = 2;
      if (b == '\t' || b == '\n' || b == '\r') {
        flush(text.substr(span, pos - span));
        if (b == '\t') {
          sink_.tab();
        } else {
          sink_.line_break();
        }
        ++run_text_;
      } else {
        pending_.append(text.substr(span, pos - span));
      }
      pos += skip;
      span = pos;
    }
    pending_.append(text.substr(span));
  }

  // Hands over what is left of the text.
  void finish() {
    if (break_pending_) {
      break_pending_ = false;
      sink_.line_break();
      ++run_text_;
    }
    flush({});
  }

 private:
  void flush(std::string_view rest) {
    std::string_view piece = rest;
    if (!pending_.empty()) {
      pending_.append(rest);
      piece = pending_;
    }
    if (!piece.empty()) {
      sink_.text(piece);
      run_text_ += piece.size();
    }
    pending_.clear();
  }

  Sink& sink_;
  std::size_t run_text_ = 0;  // bytes in the open run
  std::string pending_;
  bool break_pending_ = false;
};

// The whole text of one paragraph at once.
template <typename Sink>
void split_paragraph(std::string_view text, Sink& sink) {
  RunSplitter<Sink> splitter(sink);
  splitter.add(text);
  splitter.finish();
}

}  // namespace tavimo::docx
