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
  std::string text = std::move(listing);
  for (const CleanupRule& rule : CLEANUP_RULES) {
    // Most rules find nothing in most texts: then there is nothing to copy.
    if (find(text, rule.pattern, anchor_of(rule.pattern), 0) == std::string_view::npos) continue;
    text = replace_all(text, rule.pattern, rule.replacement);
  }
  return text;
}

}  // namespace tavimo
