#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Raw deflate (RFC 1951) made for the program's own markup, one stream of
// content given a piece at a time. A study sheet's markup is the same few
// hundred bytes of tags around every word, with a few bytes of text between
// them: a general compressor looks at every byte of the tags to find again
// what it found a word before. This one looks for a match only where a
// match may begin, and then takes it whole: at the distance of the match
// before it (a tag that runs on where the last one ran), or at the last
// place where the same four bytes began. What it finds is then coded with
// Huffman codes of its own for each block, as deflate's dynamic blocks are.
namespace tavimo::docx {

class MarkupDeflater {
 public:
  MarkupDeflater();

  // Compresses `data`, which follows what came before it in the stream, and
  // appends what is settled of the stream to `out`.
  //   MarkupDeflater d; d.add("ab", out); d.add("ab", out); d.finish(out);
  //   inflate(out) == "abab"
  void add(std::string_view data, std::string& out);
  // Ends the stream with its final block and appends the rest of it.
  void finish(std::string& out);

 private:
  // A literal (distance 0) or a match of `length` bytes `distance` back.
  struct Token {
    std::uint16_t length_or_literal = 0;
    std::uint16_t distance = 0;
  };

  void emit_block(bool last, std::string& out);
  void flush_bits(std::string& out);

  std::string history_;  // the last window's worth of content, then the piece being read
  std::uint64_t history_start_ = 0;   // where history_ begins in the content
  std::vector<std::uint32_t> heads_;  // for each hash of four bytes, the last place it began
  std::uint32_t last_distance_ = 0;
  std::vector<Token> tokens_;  // of the block not yet written
  std::uint64_t bit_buffer_ = 0;
  unsigned bit_count_ = 0;
  bool finished_ = false;
};

}  // namespace tavimo::docx
