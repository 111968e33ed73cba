#pragma once

#include <string>
#include <string_view>

namespace tavimo {

// Writes hiragana in Hangul letters, one kana syllable at a time, with the
// rules of HANGUL_TABLE: at each position the longest key that begins there is
// replaced, and every other character comes through unchanged and in place.
// Never fails: bytes that are not valid UTF-8 pass through as they are.
//
//   kana2hangul("わたしは\u3000がくせいです。") == "와타시와\u3000가쿠세이데스。"
//   kana2hangul("ちょっと") == "촛토"
//   kana2hangul("らん") == "라은"   // no ん rule for ら: ん stands alone
[[nodiscard]] std::string kana2hangul(std::string_view text);

}  // namespace tavimo
