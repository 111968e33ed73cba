/*
 * Applies the CLEANUP_RULES to a text one after another, each as a plain substring replacement.
 */
#include "app/core/cleanup_rules.hpp"

namespace tavimo {

std::string replace_all(std::string_view text, std::string_view pattern,
                        std::string_view replacement) {
  // An empty pattern matches everywhere without advancing, so the loop would not end.
  if (pattern.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t from = 0;
  // Replacements are not searched again: "aaa" with "aa" to "b" gives "ba".
  for (std::size_t at = text.find(pattern); at != std::string_view::npos;
       at = text.find(pattern, from)) {
    out.append(text, from, at - from);
    out += replacement;
    from = at + pattern.size();
  }
  out.append(text, from);
  return out;
}

std::string apply_cleanup_rules(std::string_view listing) {
  std::string text(listing);
  // Order matters: a rule sees what earlier rules produced.
  for (const CleanupRule& rule : CLEANUP_RULES)
    text = replace_all(text, rule.pattern, rule.replacement);
  return text;
}

}  // namespace tavimo
