#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/accent/numerals.hpp"

// The pitch accent of a text (Tokyo standard) from the words of a dictionary
// in IPAdic's layout with Open JTalk's accent fields: the words put together
// into accent phrases (a content word with the particles and endings after
// it; compounds of nouns, prefixes and suffixes; a number with its counter)
// and the nucleus of each found by the dictionary's chain rules
// (chain_rules.hpp) and by rules of Tokyo speech the dictionary does not
// write. Plain values: no dictionary is opened here.
namespace tavimo::accent {

// A word as the dictionary describes it, every field a view that outlives
// the call it is given to; a field the dictionary lacks is empty.
struct Word {
  std::string_view surface;         // as it stands in the text: 箸, 1473年
  std::string_view reading;         // hiragana, as it stands in the text's reading
  std::string_view part_of_speech;  // 名詞, 動詞, 助詞, 記号...
  std::string_view detail;          // 自立, 非自立, 接尾, サ変接続, 格助詞...
  std::string_view detail2;         // 助数詞, 人名, 引用...
  std::string_view conjugation;     // 五段・カ行イ音便, 特殊・ナイ...
  std::string_view form;            // 基本形, 連用タ接続...
  std::string_view base;            // the base form: 行く, ない
  std::string_view pronunciation;   // katakana, ー for a long vowel, ':' between parts
  std::string_view accent;          // type/morae part by part: 1/2, 3/4:0/3
  std::string_view chain_rule;      // C3, 動詞%F2@1/形容詞%F4@-2
  bool number = false;              // a number with its counter, read by the numeral rules
};

// Writes the accent of a text's segments, one segment at a time. Keeps its
// buffers from one segment to the next; one marker is used by one thread.
class Marker {
 public:
  // Appends to `out` the readings of `words`, the words of one segment, with
  // one ASCII space before each accent phrase (the first begins with the
  // segment) and "ꜜ" right after the mora where the pitch of a phrase falls.
  // Words without a mora (marks) stand as they are, outside any phrase.
  //   Marker().mark({箸 (1/2), を}, out)  // out == " はꜜしを"
  void mark(std::span<const Word> words, std::string& out);

 private:
  struct Mora {
    std::uint32_t begin = 0;  // bytes of its word's reading
    std::uint32_t end = 0;
    bool special = false;  // ん, っ, ー or a lengthened vowel: holds no nucleus
  };
  struct Phrase {
    std::size_t first = 0;  // its first mora, of the segment
    std::size_t morae = 0;
    int nucleus = 0;  // 0 for a flat phrase
  };
  struct Part {
    int morae = 0;
    int nucleus = 0;
  };
  class Chain;

  void add_morae(const Word& word);
  void write(std::span<const Word> words, std::string& out) const;

  std::vector<Mora> morae_;
  std::vector<std::size_t> first_;  // each word's first mora, and the end
  std::vector<Phrase> phrases_;
  std::vector<Part> parts_;
  std::vector<NumberPhrase> numbers_;
};

}  // namespace tavimo::accent
