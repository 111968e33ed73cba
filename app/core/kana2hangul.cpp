#include "app/core/kana2hangul.hpp"

#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>

#include "app/core/hangul_table.hpp"

namespace tavimo {
namespace {

// Every character of every key lies in U+3000..U+30FF, which UTF-8 writes as
// E3 80..83 xx; such a character is named by its last two bytes.
constexpr unsigned char LEAD = 0xE3;
constexpr std::size_t CHAR_BYTES = 3;
constexpr std::size_t CHAR_SLOTS = 4 * 64;

[[nodiscard]] int char_slot(const unsigned char* p) {
  if (p[0] != LEAD || p[1] < 0x80 || p[1] > 0x83 || p[2] < 0x80 || p[2] > 0xBF) return -1;
  return (p[1] - 0x80) * 64 + (p[2] - 0x80);
}

// A replacement of at most two characters; len 0 means "no rule".
struct Replacement {
  std::array<char, 2 * CHAR_BYTES> bytes{};
  std::uint8_t len = 0;
};

// The keys, read as a trie of depth three. Only a few characters ever stand
// second or third in a key (ゃ ゅ ょ ぃ ん っ, U+3000, 、), so those levels keep
// small dense arrays indexed through `follower_`.
class Trie {
 public:
  static constexpr int FOLLOWERS = 8;

  Trie() {
    follower_.fill(-1);
    for (const HangulRule& rule : HANGUL_TABLE) add(rule);
  }

  // Replaces the longest key at `p` (with `n` bytes left); returns the bytes
  // consumed, or 0 when no key begins at `p`. Writes the replacement to `out`,
  // which has room for a whole Replacement::bytes.
  std::size_t match(const unsigned char* p, std::size_t n, char*& out) const {
    if (n < CHAR_BYTES) return 0;
    const int first = char_slot(p);
    if (first < 0) return 0;
    const Node& node = nodes_[first];
    const Replacement* best = &node.alone;
    std::size_t used = CHAR_BYTES;
    if (node.has_followers && n >= 2 * CHAR_BYTES) {
      if (const int second = follower(p + CHAR_BYTES); second >= 0) {
        const auto& pair = node.pair[second];
        if (pair.alone.len != 0) {
          best = &pair.alone;
          used = 2 * CHAR_BYTES;
        }
        if (n >= 3 * CHAR_BYTES) {
          if (const int third = follower(p + 2 * CHAR_BYTES);
              third >= 0 && pair.triple[third].len != 0) {
            best = &pair.triple[third];
            used = 3 * CHAR_BYTES;
          }
        }
      }
    }
    if (best->len == 0) return 0;
    std::memcpy(out, best->bytes.data(), best->bytes.size());
    out += best->len;
    return used;
  }

 private:
  struct Pair {
    Replacement alone;
    std::array<Replacement, FOLLOWERS> triple;
  };
  struct Node {
    Replacement alone;
    bool has_followers = false;
    std::array<Pair, FOLLOWERS> pair;
  };

  [[nodiscard]] int follower(const unsigned char* p) const {
    const int slot = char_slot(p);
    return slot < 0 ? -1 : follower_[slot];
  }

  int follower_slot(const unsigned char* p) {
    const int slot = char_slot(p);
    assert(slot >= 0);
    if (follower_[slot] < 0) {
      assert(followers_used_ < FOLLOWERS);
      follower_[slot] = static_cast<std::int8_t>(followers_used_++);
    }
    return follower_[slot];
  }

  void add(const HangulRule& rule) {
    const auto* key = reinterpret_cast<const unsigned char*>(rule.key.data());
    assert(rule.key.size() % CHAR_BYTES == 0 && rule.key.size() <= 3 * CHAR_BYTES);
    assert(rule.replacement.size() <= 2 * CHAR_BYTES);
    Replacement repl;
    std::memcpy(repl.bytes.data(), rule.replacement.data(), rule.replacement.size());
    repl.len = static_cast<std::uint8_t>(rule.replacement.size());

    Node& node = nodes_[char_slot(key)];
    switch (rule.key.size() / CHAR_BYTES) {
      case 1:
        node.alone = repl;
        break;
      case 2:
        node.has_followers = true;
        node.pair[follower_slot(key + CHAR_BYTES)].alone = repl;
        break;
      default:
        node.has_followers = true;
        node.pair[follower_slot(key + CHAR_BYTES)].triple[follower_slot(key + 2 * CHAR_BYTES)] =
            repl;
        break;
    }
  }

  std::array<Node, CHAR_SLOTS> nodes_{};
  std::array<std::int8_t, CHAR_SLOTS> follower_{};
  int followers_used_ = 0;
};

const Trie& trie() {
  static const auto instance = std::make_unique<const Trie>();
  return *instance;
}

}  // namespace

std::string kana2hangul(std::string_view text) {
  const Trie& keys = trie();
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();

  // A replacement is never longer than its key, so the result fits in the
  // input's length; the slack lets match() copy whole fixed-size buffers.
  std::string result(n + 2 * CHAR_BYTES, '\0');
  char* out = result.data();

  std::size_t i = 0;
  while (i < n) {
    // Everything up to the next E3 byte is copied in one go: no key starts there.
    const void* lead = std::memchr(in + i, LEAD, n - i);
    const std::size_t stop = lead ? static_cast<std::size_t>(static_cast<const unsigned char*>(lead) - in) : n;
    std::memcpy(out, in + i, stop - i);
    out += stop - i;
    i = stop;
    while (i < n && in[i] == LEAD) {
      if (const std::size_t used = keys.match(in + i, n - i, out)) {
        i += used;
      } else {
        *out++ = static_cast<char>(in[i++]);
      }
    }
  }
  result.resize(static_cast<std::size_t>(out - result.data()));
  return result;
}

}  // namespace tavimo
