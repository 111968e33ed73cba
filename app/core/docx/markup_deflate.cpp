#include "app/core/docx/markup_deflate.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace tavimo::docx {
namespace {

// Deflate's window, and its shortest and longest match; a match found by
// its hash is four bytes at least.
constexpr std::size_t WINDOW = 32768;
constexpr std::size_t MIN_MATCH = 4;
constexpr std::size_t MAX_MATCH = 258;
constexpr unsigned HASH_BITS = 15;
// Tokens of one block: its own codes fit what it holds, and the codes cost
// some hundred bytes a block.
constexpr std::size_t BLOCK_TOKENS = std::size_t{1} << 16;

constexpr std::size_t LITERALS = 286;  // and lengths; the end of a block is 256
constexpr std::size_t DISTANCES = 30;
constexpr std::size_t CODE_LENGTHS = 19;
constexpr unsigned END_OF_BLOCK = 256;

constexpr std::array<std::uint16_t, 29> LENGTH_BASE{3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                    15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                    67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> LENGTH_EXTRA{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> DISTANCE_BASE{
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> DISTANCE_EXTRA{0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                      4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                      9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a block's header gives the code lengths' own lengths.
constexpr std::array<std::uint8_t, CODE_LENGTHS> CODE_LENGTH_ORDER{
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Which length code and which distance code a match takes.
struct CodeTables {
  std::array<std::uint8_t, MAX_MATCH + 1> length_code{};
  std::array<std::uint8_t, 512> distance_code{};  // by distance - 1, then by (distance - 1) >> 7

  CodeTables() {
    for (std::size_t code = 0; code < LENGTH_BASE.size(); ++code) {
      const std::size_t end = code + 1 < LENGTH_BASE.size() ? LENGTH_BASE[code + 1] : MAX_MATCH + 1;
      for (std::size_t length = LENGTH_BASE[code]; length < end; ++length)
        length_code[length] = static_cast<std::uint8_t>(code);
    }
    // 258 has a code of its own, which the run of 227 to 257 must not take.
    length_code[MAX_MATCH] = static_cast<std::uint8_t>(LENGTH_BASE.size() - 1);
    for (std::size_t code = 0; code < DISTANCE_BASE.size(); ++code) {
      const std::size_t end =
          code + 1 < DISTANCE_BASE.size() ? DISTANCE_BASE[code + 1] : WINDOW + 1;
      for (std::size_t distance = DISTANCE_BASE[code]; distance < end; ++distance) {
        if (distance <= 256) distance_code[distance - 1] = static_cast<std::uint8_t>(code);
        if (distance > 256 && ((distance - 1) & 0x7F) == 0)
          distance_code[256 + ((distance - 1) >> 7)] = static_cast<std::uint8_t>(code);
      }
    }
  }

  [[nodiscard]] unsigned distance(std::size_t d) const {
    return d <= 256 ? distance_code[d - 1] : distance_code[256 + ((d - 1) >> 7)];
  }
};

const CodeTables& tables() {
  static const CodeTables instance;
  return instance;
}

std::uint32_t load32(const char* p) {
  std::uint32_t v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint64_t load64(const char* p) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint32_t hash_of(std::uint32_t four) { return (four * 0x9E3779B1U) >> (32 - HASH_BITS); }

// How many of the bytes at `a` and `b` agree, up to `most`.
std::size_t agreeing(const char* a, const char* b, std::size_t most) {
  std::size_t n = 0;
  while (n + 8 <= most) {
    const std::uint64_t diff = load64(a + n) ^ load64(b + n);
    if (diff != 0) return n + static_cast<std::size_t>(std::countr_zero(diff) / 8);
    n += 8;
  }
  while (n < most && a[n] == b[n]) ++n;
  return n;
}

// Code lengths of at most `most` bits for symbols of these frequencies, the
// shorter for the more frequent: a Huffman code, its longest codes made
// shorter where they are too long. At least two symbols get a code, so that
// the code is complete whatever the block holds.
void code_lengths(const std::uint32_t* frequency, std::size_t symbols, unsigned most,
                  std::uint8_t* lengths) {
  std::fill(lengths, lengths + symbols, 0);
  std::vector<std::pair<std::uint32_t, std::uint16_t>> used;  // frequency, symbol
  for (std::size_t s = 0; s < symbols; ++s)
    if (frequency[s] != 0) used.emplace_back(frequency[s], static_cast<std::uint16_t>(s));
  for (std::uint16_t s = 0; used.size() < 2; ++s)
    if (frequency[s] == 0) used.emplace_back(0, s);
  std::sort(used.begin(), used.end());
  // The tree by the two-queue method: the leaves in order, then the inner
  // nodes as they are made, which come in order too.
  const std::size_t leaves = used.size();
  std::vector<std::uint64_t> weight(2 * leaves - 1);
  std::vector<std::size_t> parent(2 * leaves - 1, 0);
  for (std::size_t i = 0; i < leaves; ++i) weight[i] = used[i].first;
  std::size_t next_leaf = 0;
  std::size_t next_inner = leaves;
  const auto take = [&](std::size_t made) {
    if (next_leaf < leaves && (next_inner >= made || weight[next_leaf] <= weight[next_inner]))
      return next_leaf++;
    return next_inner++;
  };
  for (std::size_t made = leaves; made < 2 * leaves - 1; ++made) {
    const std::size_t a = take(made);
    const std::size_t b = take(made);
    weight[made] = weight[a] + weight[b];
    parent[a] = parent[b] = made;
  }
  std::vector<unsigned> depth(2 * leaves - 1, 0);
  std::vector<std::size_t> count(2 * leaves, 0);  // codes of each length
  for (std::size_t node = 2 * leaves - 2; node-- > 0;) depth[node] = depth[parent[node]] + 1;
  for (std::size_t i = 0; i < leaves; ++i) ++count[depth[i]];
  // Too long codes become `most` long, and shorter codes are lengthened
  // until the lengths make a complete code again.
  std::vector<std::size_t> per_length(most + 1, 0);
  for (std::size_t length = 1; length < count.size(); ++length)
    per_length[std::min<std::size_t>(length, most)] += count[length];
  std::uint64_t total = 0;
  for (unsigned length = 1; length <= most; ++length)
    total += static_cast<std::uint64_t>(per_length[length]) << (most - length);
  while (total != (std::uint64_t{1} << most)) {
    --per_length[most];
    for (unsigned length = most - 1; length > 0; --length) {
      if (per_length[length] != 0) {
        --per_length[length];
        per_length[length + 1] += 2;
        break;
      }
    }
    --total;
  }
  // The most frequent symbols get the shortest codes.
  std::size_t next = leaves;
  for (unsigned length = 1; length <= most; ++length)
    for (std::size_t k = 0; k < per_length[length]; ++k)
      lengths[used[--next].second] = static_cast<std::uint8_t>(length);
}

// The canonical codes of these lengths, bit-reversed, as deflate sends a
// Huffman code from its first bit on.
void canonical_codes(const std::uint8_t* lengths, std::size_t symbols, std::uint16_t* codes) {
  std::array<std::uint16_t, 16> count{};
  for (std::size_t s = 0; s < symbols; ++s) ++count[lengths[s]];
  count[0] = 0;
  std::array<std::uint16_t, 16> next{};
  std::uint16_t code = 0;
  for (std::size_t length = 1; length < 16; ++length) {
    code = static_cast<std::uint16_t>((code + count[length - 1]) << 1);
    next[length] = code;
  }
  for (std::size_t s = 0; s < symbols; ++s) {
    const unsigned length = lengths[s];
    if (length == 0) continue;
    std::uint16_t c = next[length]++;
    std::uint16_t reversed = 0;
    for (unsigned bit = 0; bit < length; ++bit, c >>= 1)
      reversed = static_cast<std::uint16_t>((reversed << 1) | (c & 1));
    codes[s] = reversed;
  }
}

// A symbol of the code lengths' run-length code, with its extra bits.
struct RunSymbol {
  std::uint8_t symbol = 0;
  std::uint8_t extra = 0;
};

// The lengths of both codes as the header sends them: a run of zeros, or of
// one length repeated, in one symbol.
std::vector<RunSymbol> run_length_coded(const std::vector<std::uint8_t>& lengths) {
  std::vector<RunSymbol> out;
  for (std::size_t i = 0; i < lengths.size();) {
    const std::uint8_t length = lengths[i];
    std::size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == length) ++run;
    i += run;
    if (length == 0) {
      for (; run >= 11; run -= std::min<std::size_t>(run, 138))
        out.push_back({18, static_cast<std::uint8_t>(std::min<std::size_t>(run, 138) - 11)});
      if (run >= 3) {
        out.push_back({17, static_cast<std::uint8_t>(run - 3)});
        run = 0;
      }
      for (; run > 0; --run) out.push_back({0, 0});
      continue;
    }
    out.push_back({length, 0});
    --run;
    for (; run >= 3; run -= std::min<std::size_t>(run, 6))
      out.push_back({16, static_cast<std::uint8_t>(std::min<std::size_t>(run, 6) - 3)});
    for (; run > 0; --run) out.push_back({length, 0});
  }
  return out;
}

// Bits appended to a stream from its first bit on, into room made for them
// beforehand: whole bytes go out four at a time, and the bits of an unfinished
// byte stay in `buffer`. A local value, so that the compiler keeps it in
// registers: stores through a char pointer could alias a member.
struct BitWriter {
  std::uint64_t buffer = 0;
  unsigned count = 0;
  char* cursor = nullptr;

  // At most 32 bits at once.
  void put(std::uint32_t bits, unsigned n) {
    buffer |= static_cast<std::uint64_t>(bits) << count;
    count += n;
    if (count >= 32) {
      for (int i = 0; i < 4; ++i) {
        *cursor++ = static_cast<char>(buffer & 0xFF);
        buffer >>= 8;
      }
      count -= 32;
    }
  }
};

// The most a block's header takes: its kind, its sizes, the lengths of the
// run-length code and each of the 316 lengths with its extra bits.
constexpr std::size_t HEADER_ROOM =
    (3 + 14 + CODE_LENGTHS * 3 + (LITERALS + DISTANCES) * 14) / 8 + 8;
// The most a token takes: a length code and a distance code, each of 15
// bits, with 5 and 13 extra bits.
constexpr std::size_t TOKEN_ROOM = 6;

}  // namespace

MarkupDeflater::MarkupDeflater() : heads_(std::size_t{1} << HASH_BITS, 0) {
  tokens_.reserve(BLOCK_TOKENS);
}

void MarkupDeflater::add(std::string_view data, std::string& out) {
  const std::size_t begin = history_.size();
  history_.append(data);
  const char* const bytes = history_.data();
  const std::size_t end = history_.size();
  for (std::size_t at = begin; at < end;) {
    const std::size_t left = std::min(end - at, MAX_MATCH);
    std::size_t length = 0;
    std::size_t distance = 0;
    if (left >= MIN_MATCH) {
      const std::uint32_t four = load32(bytes + at);
      const auto here = static_cast<std::uint32_t>(history_start_ + at);
      // A tag that runs on at the distance of the one before it.
      if (last_distance_ != 0 && last_distance_ <= at &&
          load32(bytes + at - last_distance_) == four) {
        distance = last_distance_;
        length = agreeing(bytes + at, bytes + at - distance, left);
      }
      std::uint32_t& head = heads_[hash_of(four)];
      const std::uint32_t back = here - head;
      head = here;
      if (length < MIN_MATCH && back != 0 && back <= WINDOW && back <= at &&
          load32(bytes + at - back) == four) {
        distance = back;
        length = agreeing(bytes + at, bytes + at - distance, left);
      }
    }
    if (length >= MIN_MATCH) {
      tokens_.push_back({static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(distance)});
      last_distance_ = static_cast<std::uint32_t>(distance);
      at += length;
    } else {
      tokens_.push_back({static_cast<unsigned char>(bytes[at]), 0});
      ++at;
    }
    if (tokens_.size() >= BLOCK_TOKENS) emit_block(false, out);
  }
  if (history_.size() > WINDOW) {
    const std::size_t dropped = history_.size() - WINDOW;
    history_.erase(0, dropped);
    history_start_ += dropped;
  }
}

void MarkupDeflater::finish(std::string& out) {
  if (finished_) return;
  emit_block(true, out);
  flush_bits(out);
  finished_ = true;
}

void MarkupDeflater::flush_bits(std::string& out) {
  for (; bit_count_ > 0; bit_count_ = bit_count_ > 8 ? bit_count_ - 8 : 0) {
    out += static_cast<char>(bit_buffer_ & 0xFF);
    bit_buffer_ >>= 8;
  }
  bit_buffer_ = 0;
}

void MarkupDeflater::emit_block(bool last, std::string& out) {
  const CodeTables& t = tables();
  std::array<std::uint32_t, LITERALS> literal_count{};
  std::array<std::uint32_t, DISTANCES> distance_count{};
  for (const Token& token : tokens_) {
    if (token.distance == 0) {
      ++literal_count[token.length_or_literal];
    } else {
      ++literal_count[257 + t.length_code[token.length_or_literal]];
      ++distance_count[t.distance(token.distance)];
    }
  }
  ++literal_count[END_OF_BLOCK];
  std::array<std::uint8_t, LITERALS> literal_lengths{};
  std::array<std::uint8_t, DISTANCES> distance_lengths{};
  code_lengths(literal_count.data(), LITERALS, 15, literal_lengths.data());
  code_lengths(distance_count.data(), DISTANCES, 15, distance_lengths.data());
  std::size_t literals = LITERALS;
  while (literals > 257 && literal_lengths[literals - 1] == 0) --literals;
  std::size_t distances = DISTANCES;
  while (distances > 1 && distance_lengths[distances - 1] == 0) --distances;

  std::vector<std::uint8_t> both(literal_lengths.begin(), literal_lengths.begin() + literals);
  both.insert(both.end(), distance_lengths.begin(), distance_lengths.begin() + distances);
  const std::vector<RunSymbol> runs = run_length_coded(both);
  std::array<std::uint32_t, CODE_LENGTHS> run_count{};
  for (const RunSymbol& run : runs) ++run_count[run.symbol];
  std::array<std::uint8_t, CODE_LENGTHS> run_lengths{};
  code_lengths(run_count.data(), CODE_LENGTHS, 7, run_lengths.data());
  std::size_t sent = CODE_LENGTHS;
  while (sent > 4 && run_lengths[CODE_LENGTH_ORDER[sent - 1]] == 0) --sent;

  std::array<std::uint16_t, LITERALS> literal_codes{};
  std::array<std::uint16_t, DISTANCES> distance_codes{};
  std::array<std::uint16_t, CODE_LENGTHS> run_codes{};
  canonical_codes(literal_lengths.data(), LITERALS, literal_codes.data());
  canonical_codes(distance_lengths.data(), DISTANCES, distance_codes.data());
  canonical_codes(run_lengths.data(), CODE_LENGTHS, run_codes.data());

  const std::size_t written = out.size();
  out.resize(written + HEADER_ROOM + TOKEN_ROOM * (tokens_.size() + 1));
  BitWriter bits{bit_buffer_, bit_count_, out.data() + written};
  // The header: whether the block is the last, its kind (dynamic codes),
  // and its codes.
  bits.put(last ? 1 : 0, 1);
  bits.put(2, 2);
  bits.put(static_cast<std::uint32_t>(literals - 257), 5);
  bits.put(static_cast<std::uint32_t>(distances - 1), 5);
  bits.put(static_cast<std::uint32_t>(sent - 4), 4);
  for (std::size_t i = 0; i < sent; ++i) bits.put(run_lengths[CODE_LENGTH_ORDER[i]], 3);
  for (const RunSymbol& run : runs) {
    bits.put(run_codes[run.symbol], run_lengths[run.symbol]);
    if (run.symbol == 16) bits.put(run.extra, 2);
    if (run.symbol == 17) bits.put(run.extra, 3);
    if (run.symbol == 18) bits.put(run.extra, 7);
  }
  for (const Token& token : tokens_) {
    if (token.distance == 0) {
      bits.put(literal_codes[token.length_or_literal], literal_lengths[token.length_or_literal]);
      continue;
    }
    // Each code with its extra bits in one go: at most 20 and 28 bits.
    const unsigned length = token.length_or_literal;
    const unsigned lc = t.length_code[length];
    const unsigned length_bits = literal_lengths[257 + lc];
    bits.put(literal_codes[257 + lc] | ((length - LENGTH_BASE[lc]) << length_bits),
             length_bits + LENGTH_EXTRA[lc]);
    const unsigned distance = token.distance;
    const unsigned dc = t.distance(distance);
    const unsigned distance_bits = distance_lengths[dc];
    bits.put(distance_codes[dc] | ((distance - DISTANCE_BASE[dc]) << distance_bits),
             distance_bits + DISTANCE_EXTRA[dc]);
  }
  bits.put(literal_codes[END_OF_BLOCK], literal_lengths[END_OF_BLOCK]);
  out.resize(static_cast<std::size_t>(bits.cursor - out.data()));
  bit_buffer_ = bits.buffer;
  bit_count_ = bits.count;
  tokens_.clear();
}

}  // namespace tavimo::docx
