#pragma once

#include <string>
#include <string_view>

#include "app/core/hangul/hangul_table.hpp"
#include "app/core/hangul/kana2hangul.hpp"
#include "app/core/text/utf8.hpp"

namespace tavimo::test {

// The Hangul table applied the plain way: every rule in turn replaces all of
// its non-overlapping occurrences, left to right, in a new string. The
// reference that kana2hangul must agree with, and the baseline it is timed
// against.
inline std::string literal_kana2hangul(std::string_view text) {
  std::string current(text);
  for (const HangulRule& rule : HANGUL_TABLE) {
    std::string next;
    next.reserve(current.size());
    std::size_t from = 0;
    for (std::size_t at; (at = current.find(rule.key, from)) != std::string::npos;
         from = at + rule.key.size()) {
      next.append(current, from, at - from);
      next.append(rule.replacement);
    }
    next.append(current, from);
    current = std::move(next);
  }
  return current;
}

// `text`, valid UTF-8, with each key that hangul_keys names replaced by its
// Hangul: what kana2hangul must give. Empty when the keys go back or overlap.
inline std::string rebuilt_from_keys(std::string_view text) {
  std::string rebuilt;
  std::size_t at = 0;  // bytes
  std::size_t characters = 0;
  for (const HangulKey& key : hangul_keys(text)) {
    if (key.start < characters) return {};
    const std::size_t start = advance_code_points(text, at, key.start - characters);
    rebuilt.append(text, at, start - at);
    rebuilt += key.hangul;
    at = advance_code_points(text, start, key.length);
    characters = key.start + key.length;
  }
  rebuilt.append(text, at);
  return rebuilt;
}

}  // namespace tavimo::test
