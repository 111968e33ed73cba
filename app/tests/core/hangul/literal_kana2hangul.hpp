#pragma once

#include <string>
#include <string_view>

#include "app/core/hangul/hangul_table.hpp"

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

}  // namespace tavimo::test
