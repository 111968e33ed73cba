#include "app/core/docx/deflate_stream.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/docx/document.hpp"

namespace tavimo::docx {
namespace {

constexpr unsigned MAX_CODE_BITS = 15;
static_assert(LEAVE_OPEN_ROOM >= sizeof(std::uint64_t),
              "a whole-word read at the end of the stream stays in the room after it");

// The extra bits after each length symbol (257..285) and distance symbol.
constexpr std::array<std::uint8_t, 29> LENGTH_EXTRA{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint8_t, 30> DISTANCE_EXTRA{0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                      4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                      9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr unsigned END_OF_BLOCK = 256;
constexpr unsigned LAST_LENGTH = 285;
// Where a table entry no code reaches points: no symbol, and no bits.
constexpr std::uint16_t NO_SYMBOL = 0xFFF;

[[noreturn]] void not_deflate(const char* why) {
  throw DocxError(std::string("not a whole deflate stream: ") + why);
}

// The stream's bits, lowest first, as deflate packs them.
class Bits {
 public:
  // `data` holds `size` bytes of stream and LEAVE_OPEN_ROOM more after them.
  Bits(const unsigned char* data, std::size_t size) : data_(data), end_(size * 8) {}

  // The next 56 bits at least; those past the end of the stream are the
  // zeros of the room after it.
  [[nodiscard]] std::uint64_t peek() const {
    if (at_ > end_) not_deflate("it ends early");
    std::uint64_t word = 0;
    std::memcpy(&word, data_ + (at_ >> 3), sizeof word);
    return word >> (at_ & 7);
  }
  unsigned take(unsigned count) {
    const auto value = static_cast<unsigned>(peek() & ((std::uint64_t{1} << count) - 1));
    at_ += count;
    return value;
  }
  void skip(std::size_t count) { at_ += count; }
  void to_byte() { at_ = (at_ + 7) & ~std::size_t{7}; }
  [[nodiscard]] std::size_t at() const { return at_; }
  [[nodiscard]] std::size_t end() const { return end_; }

 private:
  const unsigned char* data_;
  std::size_t end_;
  std::size_t at_ = 0;
};

// A canonical Huffman code as a table indexed by the code's next bits. An
// entry is a symbol << 4 | the length of its code.
class Code {
 public:
  // The code of `lengths`, one for each symbol (0: the symbol has none).
  void build(const std::uint8_t* lengths, std::size_t count) {
    std::array<int, MAX_CODE_BITS + 1> per_length{};
    unsigned longest = 1;
    for (std::size_t s = 0; s < count; ++s) {
      ++per_length[lengths[s]];
      longest = std::max<unsigned>(longest, lengths[s]);
    }
    per_length[0] = 0;
    int room = 1;
    for (unsigned l = 1; l <= MAX_CODE_BITS; ++l) {
      room = room * 2 - per_length[l];
      if (room < 0) not_deflate("a Huffman code with more codes than room");
    }
    bits_ = longest;
    // Entries that no code reaches (an incomplete code) stay NO_SYMBOL.
    table_.assign(std::size_t{1} << bits_, static_cast<std::uint16_t>(NO_SYMBOL << 4));
    std::array<unsigned, MAX_CODE_BITS + 1> next{};
    unsigned code = 0;
    for (unsigned l = 1; l <= MAX_CODE_BITS; ++l) {
      code = (code + static_cast<unsigned>(per_length[l - 1])) << 1;
      next[l] = code;
    }
    for (std::size_t s = 0; s < count; ++s) {
      const unsigned length = lengths[s];
      if (length == 0) continue;
      // A code's first bit is its highest; the stream gives it first.
      unsigned reversed = 0;
      for (unsigned c = next[length]++, i = 0; i < length; ++i, c >>= 1)
        reversed = reversed << 1 | (c & 1);
      for (std::size_t at = reversed; at < table_.size(); at += std::size_t{1} << length)
        table_[at] = static_cast<std::uint16_t>(s << 4 | length);
    }
  }

  [[nodiscard]] const std::uint16_t* table() const { return table_.data(); }
  [[nodiscard]] std::uint64_t mask() const { return (std::uint64_t{1} << bits_) - 1; }

  // The next symbol, or NO_SYMBOL.
  unsigned read(Bits& bits) const {
    const unsigned entry = table_[bits.peek() & mask()];
    bits.skip(entry & 15);
    return entry >> 4;
  }

 private:
  std::vector<std::uint16_t> table_;
  unsigned bits_ = 1;
};

struct Codes {
  Code literals;  // literals, the end of the block and lengths
  Code distances;
};

const Codes& fixed_codes() {
  static const Codes codes = [] {
    Codes built;
    std::array<std::uint8_t, 288> lengths{};
    std::fill(lengths.begin(), lengths.begin() + 144, 8);
    std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
    std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
    std::fill(lengths.begin() + 280, lengths.end(), 8);
    built.literals.build(lengths.data(), lengths.size());
    std::fill(lengths.begin(), lengths.begin() + 30, 5);
    built.distances.build(lengths.data(), 30);
    return built;
  }();
  return codes;
}

// The codes of a dynamic block, from its header.
void read_codes(Bits& bits, Codes& codes) {
  const unsigned literal_count = bits.take(5) + 257;
  const unsigned distance_count = bits.take(5) + 1;
  const unsigned length_count = bits.take(4) + 4;
  if (literal_count > LAST_LENGTH + 1 || distance_count > DISTANCE_EXTRA.size())
    not_deflate("a block with more codes than there are symbols");
  constexpr std::array<std::uint8_t, 19> ORDER{16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                               11, 4,  12, 3, 13, 2, 14, 1, 15};
  std::array<std::uint8_t, ORDER.size()> length_lengths{};
  for (unsigned i = 0; i < length_count; ++i)
    length_lengths[ORDER[i]] = static_cast<std::uint8_t>(bits.take(3));
  Code length_code;
  length_code.build(length_lengths.data(), length_lengths.size());
  std::array<std::uint8_t, LAST_LENGTH + 1 + DISTANCE_EXTRA.size()> lengths{};
  const unsigned total = literal_count + distance_count;
  for (unsigned i = 0; i < total;) {
    const unsigned symbol = length_code.read(bits);
    if (symbol < 16) {
      lengths[i++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    std::uint8_t value = 0;
    unsigned repeat = 0;
    if (symbol == 16) {
      if (i == 0) not_deflate("a repeat with nothing before it");
      value = lengths[i - 1];
      repeat = 3 + bits.take(2);
    } else if (symbol == 17) {
      repeat = 3 + bits.take(3);
    } else if (symbol == 18) {
      repeat = 11 + bits.take(7);
    } else {
      not_deflate("a code length that means nothing");
    }
    if (repeat > total - i) not_deflate("code lengths beyond the last symbol");
    std::fill_n(lengths.begin() + i, repeat, value);
    i += repeat;
  }
  if (lengths[END_OF_BLOCK] == 0) not_deflate("a block that cannot end");
  codes.literals.build(lengths.data(), literal_count);
  codes.distances.build(lengths.data() + literal_count, distance_count);
}

// Passes over the symbols of a Huffman-coded block, its end included.
void pass_symbols(Bits& bits, const Codes& codes) {
  const std::uint16_t* literals = codes.literals.table();
  const std::uint64_t literal_mask = codes.literals.mask();
  const std::uint16_t* distances = codes.distances.table();
  const std::uint64_t distance_mask = codes.distances.mask();
  for (;;) {
    // A length, its extra bits, a distance and its extra bits take at most
    // 15 + 5 + 15 + 13 bits: one word holds them all.
    std::uint64_t word = bits.peek();
    const unsigned entry = literals[word & literal_mask];
    const unsigned length = entry & 15;
    const unsigned symbol = entry >> 4;
    if (symbol < END_OF_BLOCK) {
      bits.skip(length);
      continue;
    }
    if (symbol == END_OF_BLOCK) {
      bits.skip(length);
      return;
    }
    if (symbol > LAST_LENGTH) not_deflate("a length symbol that means nothing");
    const unsigned extra = LENGTH_EXTRA[symbol - END_OF_BLOCK - 1];
    word >>= length + extra;
    const unsigned distance = distances[word & distance_mask];
    const unsigned distance_symbol = distance >> 4;
    if (distance_symbol >= DISTANCE_EXTRA.size())
      not_deflate("a distance symbol that means nothing");
    bits.skip(length + extra + (distance & 15) + DISTANCE_EXTRA[distance_symbol]);
  }
}

void pass_stored(Bits& bits) {
  bits.to_byte();
  const unsigned length = bits.take(16);
  if ((length ^ 0xFFFFu) != bits.take(16)) not_deflate("a stored block of two lengths");
  bits.skip(std::size_t{8} * length);
}

}  // namespace

std::size_t leave_open(std::span<unsigned char> buffer, std::size_t size) {
  if (buffer.size() < size || buffer.size() - size < LEAVE_OPEN_ROOM)
    throw std::invalid_argument("no room after the deflate stream");
  unsigned char* data = buffer.data();
  // Whole-word reads see zeros past the end.
  std::fill_n(data + size, LEAVE_OPEN_ROOM, 0);
  Bits bits(data, size);
  Codes dynamic;
  std::size_t header = 0;
  for (bool final = false; !final;) {
    header = bits.at();
    final = bits.take(1) != 0;
    switch (bits.take(2)) {
      case 0:
        pass_stored(bits);
        break;
      case 1:
        pass_symbols(bits, fixed_codes());
        break;
      case 2:
        read_codes(bits, dynamic);
        pass_symbols(bits, dynamic);
        break;
      default:
        not_deflate("a block of a type that does not exist");
    }
  }
  const std::size_t end = bits.at();
  if (end > bits.end()) not_deflate("it ends early");
  if ((end + 7) / 8 != size) not_deflate("bytes follow its end");
  data[header >> 3] = static_cast<unsigned char>(data[header >> 3] & ~(1u << (header & 7)));
  // The bits after the end are the empty stored block's header, all zeros,
  // and its padding to the byte; they take a byte more where they do not fit.
  if ((end & 7) != 0)
    data[end >> 3] = static_cast<unsigned char>(data[end >> 3] & ((1u << (end & 7)) - 1));
  std::size_t open = (end + 3 + 7) / 8;
  constexpr std::array<unsigned char, 4> EMPTY_LENGTHS{0x00, 0x00, 0xFF, 0xFF};
  for (const unsigned char byte : EMPTY_LENGTHS) data[open++] = byte;
  return open;
}

}  // namespace tavimo::docx
