#include "app/core/docx/markup_deflate.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/tests/support/raw_inflate.hpp"

namespace tavimo::docx {
namespace {

// The stream as zlib reads it; fails the test when it is not one whole stream.
std::string inflated(const std::string& stream) {
  const std::optional<std::string> content = test::raw_inflated(stream);
  EXPECT_TRUE(content) << "the stream is not one whole deflate stream";
  return content.value_or("");
}

// `data` compressed in pieces of `piece` bytes.
std::string deflated(std::string_view data, std::size_t piece) {
  MarkupDeflater deflater;
  std::string out;
  for (std::size_t at = 0; at < data.size(); at += piece) deflater.add(data.substr(at, piece), out);
  deflater.finish(out);
  return out;
}

// A study sheet's markup: the same tags around every word, some runs of
// them longer than a match may be, a little text between.
std::string sheet_markup(std::size_t size) {
  const std::string ruby_open =
      "<w:r><w:ruby><w:rubyPr><w:rubyAlign w:val=\"center\"/><w:hps w:val=\"16\"/>"
      "<w:hpsRaise w:val=\"24\"/><w:hpsBaseText w:val=\"24\"/><w:lid w:val=\"ja-JP\"/>"
      "</w:rubyPr><w:rt><w:r><w:rPr><w:sz w:val=\"16\"/></w:rPr><w:t>";
  const char* words[] = {"漢字", "東京", "行った", "ひらがな", "学生", "です"};
  std::string markup;
  for (std::uint32_t i = 0; markup.size() < size; ++i) {
    if (i % 7 == 0) markup += "<w:p>";
    markup +=
        ruby_open + " 칸지" + std::to_string(i % 13) + " </w:t></w:r></w:rt><w:rubyBase><w:r><w:t>";
    markup += words[i % 6];
    markup += "</w:t></w:r></w:rubyBase></w:ruby></w:r>";
    if (i % 7 == 6) markup += "</w:p>";
  }
  return markup;
}

// Bytes of very unequal frequencies, as a Fibonacci sequence has them: a
// plain Huffman code of them would be longer than deflate allows.
std::string skewed(std::size_t size) {
  std::vector<std::uint64_t> weights{1, 1};
  while (weights.size() < 30)
    weights.push_back(weights[weights.size() - 1] + weights[weights.size() - 2]);
  std::uint64_t total = 0;
  for (const std::uint64_t w : weights) total += w;
  std::string out;
  std::uint64_t state = 88172645463325252ULL;
  while (out.size() < size) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::uint64_t pick = state % total;
    std::size_t symbol = 0;
    while (pick >= weights[symbol]) pick -= weights[symbol++];
    out += static_cast<char>('A' + symbol);
  }
  return out;
}

std::string noise(std::size_t size) {
  std::string out;
  std::uint32_t state = 12345;
  while (out.size() < size) {
    state = state * 1103515245U + 12345U;
    out += static_cast<char>(state >> 24);
  }
  return out;
}

// Whatever the content and however it is cut into pieces, the stream holds
// it all and nothing more: matches across pieces, overlapping their own
// bytes, longer than one match, and blocks of every size.
TEST(MarkupDeflater, TheStreamHoldsTheContentWhateverThePieces) {
  struct Case {
    const char* name;
    std::string data;
  };
  std::string kana;
  for (int i = 0; i < 20'000; ++i) kana += "ひらがなとカタカナと漢字の" + std::to_string(i);
  const Case cases[] = {
      {"empty", ""},
      {"one byte", "a"},
      {"a repeat", "abcabcabc"},
      {"one byte over and over", std::string(100'000, 'x')},
      {"study sheet", sheet_markup(3'000'000)},
      {"noise over two blocks", noise(150'000)},
      {"skewed", skewed(400'000)},
      {"kana text", kana},
  };
  for (const Case& c : cases) {
    for (const std::size_t piece : {std::size_t{1} << 20, std::size_t{4096}, std::size_t{7}}) {
      if (piece < 4096 && c.data.size() > 200'000) continue;  // a few thousand pieces are enough
      EXPECT_TRUE(inflated(deflated(c.data, piece)) == c.data)
          << c.name << " in pieces of " << piece;
    }
  }
}

// The tags around each word are taken whole: a sheet's markup comes to a
// small part of its size, as a general compressor makes it.
TEST(MarkupDeflater, MarkupComesToASmallPartOfItsSize) {
  const std::string markup = sheet_markup(2'000'000);
  EXPECT_LT(deflated(markup, std::size_t{1} << 20).size(), markup.size() / 50);
}

}  // namespace
}  // namespace tavimo::docx
