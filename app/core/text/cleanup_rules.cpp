#include "app/core/text/cleanup_rules.hpp"

#include <cstring>

namespace tavimo {
namespace {

// In kana text nearly every byte is 0xE3 (the lead byte of U+3000..U+3FFF) or
// 0x81/0x82 (the second byte of hiragana and katakana), so a search that looks
// for the pattern's first byte stops at every character. It looks instead for
// the pattern's least common byte by that measure (a line end, the 0x80 of 、
// and 。, the last byte of a kana) and checks the rest around it.
std::size_t anchor_of(std::string_view pattern) {
  const auto commonness = [](unsigned char byte) {
    return byte == 0xE3 ? 2 : (byte == 0x81 || byte == 0x82) ? 1 : 0;
  };
  std::size_t anchor = 0;
  for (std::size_t i = 1; i < pattern.size(); ++i)
    if (commonness(static_cast<unsigned char>(pattern[i])) <
        commonness(static_cast<unsigned char>(pattern[anchor])))
      anchor = i;
  return anchor;
}

// Where `pattern` next occurs in `text` at or after `from`, or npos.
std::size_t find(std::string_view text, std::string_view pattern, std::size_t anchor,
                 std::size_t from) {
  const char wanted = pattern[anchor];
  const std::size_t last_start = text.size() < pattern.size() ? 0 : text.size() - pattern.size();
  if (text.size() < pattern.size()) return std::string_view::npos;
  while (from <= last_start) {
    const void* hit = std::memchr(text.data() + from + anchor, wanted, last_start - from + 1);
    if (hit == nullptr) return std::string_view::npos;
    const std::size_t start =
        static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) - anchor;
    if (std::memcmp(text.data() + start, pattern.data(), pattern.size()) == 0) return start;
    from = start + 1;
  }
  return std::string_view::npos;
}

}  // namespace

std::string replace_all(std::string_view text, std::string_view pattern,
                        std::string_view replacement) {
  if (pattern.empty()) return std::string(text);
  const std::size_t anchor = anchor_of(pattern);
  std::size_t at = find(text, pattern, anchor, 0);
  if (at == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t from = 0;
  for (; at != std::string_view::npos; at = find(text, pattern, anchor, from)) {
    out.append(text, from, at - from);
    out += replacement;
    from = at + pattern.size();
  }
  out.append(text, from);
  return out;
}

std::string apply_cleanup_rules(std::string listing) {
  std::string out;
  out.reserve(listing.size() + listing.size() / 8);
  append_cleaned(out, listing);
  return out;
}

void append_cleaned(std::string& out, std::string_view listing) {
  // The nine rules in one pass. Every pattern is made of three-byte
  // characters that begin with 0xE3 and of line ends, so no two matches
  // overlap and each rule's effect is local:
  //   - a line that ends in は or へ gets an ideographic space (rules 1, 2);
  //   - a run of k 、 (or 。) inside one line becomes ceil(k/2) marks, and
  //     those m marks then m/3 + m%3 (rules 3 to 6, pairs before triples);
  //   - line ends go (rule 7), after the runs were counted line by line;
  //   - every 。 and を that is left gets an ideographic space (rules 8, 9).
  constexpr std::string_view SPACE = "\u3000";
  const std::string_view text = listing;
  const auto at = [&](std::size_t i, std::string_view what) {
    return text.compare(i, what.size(), what) == 0;
  };
  std::size_t plain = 0;  // start of the bytes not yet copied
  const auto copy_plain = [&](std::size_t end) { out.append(text, plain, end - plain); };
  for (std::size_t i = 0; i < text.size();) {
    const char byte = text[i];
    if (byte == '\n') {
      copy_plain(i);
      plain = ++i;
      continue;
    }
    if (byte != '\xE3' || text.size() - i < 3) {
      ++i;
      continue;
    }
    bool ran = false;
    for (const std::string_view mark : {std::string_view("、"), std::string_view("。")}) {
      if (!at(i, mark)) continue;
      ran = true;
      copy_plain(i);
      std::size_t run = 0;
      for (; at(i, mark); i += mark.size()) ++run;
      const std::size_t paired = (run + 1) / 2;
      const std::size_t left = paired / 3 + paired % 3;
      for (std::size_t k = 0; k < left; ++k) {
        out += mark;
        if (mark == "。") out += SPACE;
      }
      plain = i;
      break;
    }
    if (ran) continue;
    if (at(i, "を")) {
      i += 3;
      copy_plain(i);
      out += SPACE;
      plain = i;
    } else if ((at(i, "は") || at(i, "へ")) && i + 3 < text.size() && text[i + 3] == '\n') {
      i += 3;
      copy_plain(i);
      out += SPACE;
      plain = i;
    } else {
      ++i;  // a stray 0xE3 in text that is not UTF-8 may start a match at the next byte
    }
  }
  copy_plain(text.size());
}

}  // namespace tavimo
