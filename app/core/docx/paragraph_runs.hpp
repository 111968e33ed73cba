#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/core/text/utf8.hpp"

// How a paragraph's text becomes runs, whether the runs go into a tree
// (Document) or straight out as markup (PlainDocument): one rule, so both
// write the same document and a reader finds the same text in it. The Word
// layer's own.
namespace tavimo::docx {

// The most text one run of ours holds. Readers built on libxml2 refuse a
// text node of more than 10 MB, so a long paragraph is written as several
// runs; Word itself keeps runs far shorter.
inline constexpr std::size_t MAX_RUN_TEXT = std::size_t{64} << 10;

// Hands `text`, valid UTF-8, to `sink` as the content of one paragraph's
// runs, in order:
//   sink.text(piece)    a w:t holding `piece` (never empty, no tab or line end)
//   sink.tab()          a w:tab
//   sink.line_break()   a w:br: for "\n", "\r" and "\r\n" alike
//   sink.end_run()      the run is full; what follows opens a new one
// A run holds at most MAX_RUN_TEXT bytes of text, a tab or break counted as
// one, and is cut between characters, never inside one. Characters XML
// cannot hold (bytes below 0x20 but tab and line ends, U+FFFE, U+FFFF) are
// left out: they have no visible form, and writing them would make a
// document no reader opens.
template <typename Sink>
void split_paragraph(std::string_view text, Sink& sink) {
  std::size_t run_text = 0;  // bytes in the open run
  // The text of the next w:t is `pending` followed by text[span, pos);
  // `pending` is only needed once a character has been left out, so the
  // usual text reaches the sink without a copy.
  std::string pending;
  std::size_t span = 0;
  std::size_t pos = 0;
  const auto flush = [&] {
    std::string_view piece = text.substr(span, pos - span);
    if (!pending.empty()) {
      pending.append(piece);
      piece = pending;
    }
    if (!piece.empty()) {
      sink.text(piece);
      run_text += piece.size();
    }
    pending.clear();
  };
  // Only bytes below 0x20 and the lead byte of U+FFFE and U+FFFF need a look.
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if ((b & 0xC0) != 0x80 &&
        run_text + pending.size() + (pos - span) + utf8_length(b) > MAX_RUN_TEXT) {
      flush();
      span = pos;
      sink.end_run();
      run_text = 0;
      continue;
    }
    if (b >= 0x20 && b != 0xEF) {
      ++pos;
      continue;
    }
    std::size_t skip = 0;
    if (b == 0xEF) {
      const bool noncharacter = text.size() - pos >= 3 &&
                                static_cast<unsigned char>(text[pos + 1]) == 0xBF &&
                                (static_cast<unsigned char>(text[pos + 2]) & 0xFE) == 0xBE;
      if (!noncharacter) {
        ++pos;
        continue;
      }
      skip = 3;
    } else {
      skip = b == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n' ? 2 : 1;
    }
    if (b == '\t' || b == '\n' || b == '\r') {
      flush();
      if (b == '\t') {
        sink.tab();
      } else {
        sink.line_break();
      }
      ++run_text;
    } else {
      pending.append(text.substr(span, pos - span));
    }
    pos += skip;
    span = pos;
  }
  flush();
}

// Whether a w:t holding `piece` needs xml:space="preserve": Word drops
// spaces at the ends of a text without it. Pieces hold no tab or line end,
// so a space is the only white space they can have; most hold none, and the
// attribute would be most of the markup of a text cut by many tabs.
[[nodiscard]] inline bool needs_preserve(std::string_view piece) {
  return piece.find(' ') != std::string_view::npos;
}

}  // namespace tavimo::docx
