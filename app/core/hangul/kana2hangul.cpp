#include "app/core/hangul/kana2hangul.hpp"

#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/core/hangul/hangul_table.hpp"
#include "app/core/text/utf8.hpp"

namespace tavimo {
namespace {

// Every character of every key lies in U+3000..U+30FF, which UTF-8 writes as
// E3 80..83 xx; such a character is named by its last two bytes.
constexpr unsigned char LEAD = 0xE3;
constexpr std::size_t CHAR_BYTES = 3;
constexpr std::size_t CHAR_SLOTS = 4 * 64;

[[nodiscard]] int char_slot(const unsigned char* p) {
  if (p[0] != LEAD || (p[1] & 0xFC) != 0x80 || (p[2] & 0xC0) != 0x80) return -1;
  return ((p[1] & 0x03) << 6) | (p[2] & 0x3F);
}

// A replacement of at most two characters (the particles keep their mark);
// len 0 means "no rule". Eight bytes, so it is copied as one word.
struct Replacement {
  std::array<char, 7> bytes{};
  std::uint8_t len = 0;
};
static_assert(sizeof(Replacement) == 8);

// The keys, read as a trie of depth three. Only a few characters ever stand
// second or third in a key (ゃ ゅ ょ ぃ ん っ, U+3000, 、), so the tables stay
// small enough to live in the first-level cache.
class Trie {
 public:
  static constexpr std::size_t FOLLOWERS = 8;

  Trie() {
    first_.fill(0);
    follower_.fill(NONE);
    nodes_.emplace_back();  // index 0: "no key begins with this character"
    pairs_.emplace_back();
    for (const HangulRule& rule : HANGUL_TABLE) add(rule);
  }

  // Writes the transliteration of in[0, n) to `out`, which has room for n
  // bytes and one more Replacement. Returns where it stopped reading and the
  // end of what it wrote: at the end, or with `whole` false before the last
  // key's worth of bytes, where what follows may yet lengthen a key.
  std::pair<const unsigned char*, char*> run(const unsigned char* in, std::size_t n, char* out,
                                             bool whole) const {
    const unsigned char* const end = in + n;
    while (in < end) {
      // Everything up to the next E3 byte is copied in one go: no key starts there.
      const auto* lead = static_cast<const unsigned char*>(
          std::memchr(in, LEAD, static_cast<std::size_t>(end - in)));
      if (lead == nullptr) lead = end;
      std::memcpy(out, in, static_cast<std::size_t>(lead - in));
      out += lead - in;
      in = lead;
      while (in < end && *in == LEAD) {
        const Replacement* best = nullptr;
        const auto left = static_cast<std::size_t>(end - in);
        if (!whole && left < 3 * CHAR_BYTES) return {in, out};
        const std::size_t used = key_at(in, left, best);
        if (used == 0) {
          *out++ = static_cast<char>(*in++);
        } else {
          std::memcpy(out, best, sizeof(Replacement));
          out += best->len;
          in += used;
        }
      }
    }
    return {in, out};
  }

  // The bytes of the longest key that begins at `in`, which has `left`
  // bytes, or 0; `best` is then its replacement.
  std::size_t key_at(const unsigned char* in, std::size_t left, const Replacement*& best) const {
    if (left >= 3 * CHAR_BYTES) return longest(in, best, std::true_type{});
    if (left >= CHAR_BYTES) return longest(in, best, std::false_type{}, left);
    return 0;
  }

 private:
  // The longest key at `p`, or 0. With `Room` true the caller promises three
  // characters' worth of bytes; otherwise `n` says how many there are.
  template <bool Room>
  std::size_t longest(const unsigned char* p, const Replacement*& best, std::bool_constant<Room>,
                      std::size_t n = 3 * CHAR_BYTES) const {
    const int first = char_slot(p);
    if (first < 0) return 0;
    const Node& node = nodes_[first_[static_cast<std::size_t>(first)]];
    best = &node.alone;
    std::size_t used = CHAR_BYTES;
    if (Room || n >= 2 * CHAR_BYTES) {
      const std::uint8_t second = follower(p + CHAR_BYTES);
      if (second != NONE && node.pair[second] != 0) {
        const Pair& pair = pairs_[node.pair[second]];
        if (pair.alone.len != 0) {
          best = &pair.alone;
          used = 2 * CHAR_BYTES;
        }
        if (Room || n >= 3 * CHAR_BYTES) {
          const std::uint8_t third = follower(p + 2 * CHAR_BYTES);
          if (third != NONE && pair.triple[third].len != 0) {
            best = &pair.triple[third];
            used = 3 * CHAR_BYTES;
          }
        }
      }
    }
    return best->len == 0 ? 0 : used;
  }

  static constexpr std::uint8_t NONE = 0xFF;

  struct Pair {
    Replacement alone;
    std::array<Replacement, FOLLOWERS> triple;
  };
  struct Node {
    Replacement alone;
    std::array<std::uint8_t, FOLLOWERS> pair{};  // index into pairs_, 0 for none
  };

  [[nodiscard]] std::uint8_t follower(const unsigned char* p) const {
    const int slot = char_slot(p);
    return slot < 0 ? NONE : follower_[static_cast<std::size_t>(slot)];
  }

  std::uint8_t follower_slot(const unsigned char* p) {
    const auto slot = static_cast<std::size_t>(char_slot(p));
    if (follower_[slot] == NONE) {
      assert(followers_used_ < FOLLOWERS);
      follower_[slot] = static_cast<std::uint8_t>(followers_used_++);
    }
    return follower_[slot];
  }

  Node& node_for(const unsigned char* p) {
    const auto slot = static_cast<std::size_t>(char_slot(p));
    if (first_[slot] == 0) {
      first_[slot] = static_cast<std::uint8_t>(nodes_.size());
      nodes_.emplace_back();
    }
    return nodes_[first_[slot]];
  }

  Pair& pair_for(Node& node, std::uint8_t second) {
    if (node.pair[second] == 0) {
      node.pair[second] = static_cast<std::uint8_t>(pairs_.size());
      pairs_.emplace_back();
    }
    return pairs_[node.pair[second]];
  }

  void add(const HangulRule& rule) {
    const auto* key = reinterpret_cast<const unsigned char*>(rule.key.data());
    assert(rule.key.size() % CHAR_BYTES == 0 && rule.key.size() <= 3 * CHAR_BYTES);
    assert(rule.replacement.size() <= sizeof(Replacement::bytes));
    Replacement repl;
    std::memcpy(repl.bytes.data(), rule.replacement.data(), rule.replacement.size());
    repl.len = static_cast<std::uint8_t>(rule.replacement.size());

    Node& node = node_for(key);
    switch (rule.key.size() / CHAR_BYTES) {
      case 1:
        node.alone = repl;
        break;
      case 2:
        pair_for(node, follower_slot(key + CHAR_BYTES)).alone = repl;
        break;
      default: {
        // Look both followers up before pair_for, which may grow pairs_.
        const std::uint8_t second = follower_slot(key + CHAR_BYTES);
        const std::uint8_t third = follower_slot(key + 2 * CHAR_BYTES);
        pair_for(node, second).triple[third] = repl;
        break;
      }
    }
  }

  std::array<std::uint8_t, CHAR_SLOTS> first_{};     // character -> index into nodes_
  std::array<std::uint8_t, CHAR_SLOTS> follower_{};  // character -> follower number
  std::vector<Node> nodes_;
  std::vector<Pair> pairs_;
  std::size_t followers_used_ = 0;
};

const Trie& trie() {
  static const auto instance = std::make_unique<const Trie>();
  return *instance;
}

}  // namespace

std::string kana2hangul(std::string_view text) {
  std::string result;
  append_hangul(result, text, true);
  return result;
}

std::vector<HangulKey> hangul_keys(std::string_view text) {
  if (!is_valid_utf8(text)) throw std::invalid_argument("the text is not valid UTF-8");
  std::vector<HangulKey> keys;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t characters = 0;  // before `at`
  // The same steps as kana2hangul's: a character where no key begins is
  // passed. Every character of a key is three bytes long.
  for (std::size_t at = 0; at < text.size();) {
    const Replacement* best = nullptr;
    const std::size_t used = in[at] == LEAD ? trie().key_at(in + at, text.size() - at, best) : 0;
    if (used == 0) {
      at += utf8_length(in[at]);
      ++characters;
      continue;
    }
    keys.push_back(
        {characters, used / CHAR_BYTES, std::string_view(best->bytes.data(), best->len)});
    at += used;
    characters += used / CHAR_BYTES;
  }
  return keys;
}

std::size_t append_hangul(std::string& out, std::string_view text, bool whole) {
  // A replacement is never longer than its key, so the result fits in the
  // input's length; the slack lets the trie copy whole Replacements.
  const std::size_t start = out.size();
  out.resize(start + text.size() + sizeof(Replacement));
  const auto [read, end] = trie().run(reinterpret_cast<const unsigned char*>(text.data()),
                                      text.size(), out.data() + start, whole);
  out.resize(static_cast<std::size_t>(end - out.data()));
  return static_cast<std::size_t>(read - reinterpret_cast<const unsigned char*>(text.data()));
}

void HangulStream::add(std::string_view kana, std::string& out) {
  if (held_.empty()) {
    held_.assign(kana.substr(append_hangul(out, kana, false)));
    return;
  }
  held_.append(kana);
  const std::size_t read = append_hangul(out, held_, false);
  held_.erase(0, read);
}

void HangulStream::finish(std::string& out) {
  (void)append_hangul(out, held_, true);
  held_.clear();
}

}  // namespace tavimo
