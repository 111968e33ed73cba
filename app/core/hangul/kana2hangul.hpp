#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

// A key of the table as kana2hangul replaces it in a text: the `length`
// characters (code points) from `start` become `hangul`, which the table
// holds for as long as the program runs.
struct HangulKey {
  std::size_t start = 0;
  std::size_t length = 0;
  std::string_view hangul;
  bool operator==(const HangulKey&) const = default;
};

// Where kana2hangul(text) replaces keys, in order; what lies between them
// comes through unchanged. For those who must know which Hangul a kana
// became, say to mark a syllable. Throws std::invalid_argument when `text` is
// not valid UTF-8.
//
//   hangul_keys("ちょっと!") == {{0, 3, "촛"}, {3, 1, "토"}}
[[nodiscard]] std::vector<HangulKey> hangul_keys(std::string_view text);

// Appends kana2hangul(text) to `out`; with `whole` false, only as far as it
// is settled whatever follows `text`: it stops before the last key's worth
// of bytes (at most eight), where a key may run on into what follows.
// Returns how much of `text` it read.
std::size_t append_hangul(std::string& out, std::string_view text, bool whole);

// kana2hangul of a text given in pieces: what add() and finish() append to
// `out` is kana2hangul of the pieces joined, so a long text is never held
// whole. The pieces may be cut anywhere.
class HangulStream {
 public:
  void add(std::string_view kana, std::string& out);
  // Appends what is still held back.
  void finish(std::string& out);

 private:
  std::string held_;  // the end of the pieces so far, which a key may run on from
};

}  // namespace tavimo
