#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/accent/word_chain.hpp"
#include "app/core/mecab/ipadic_words.hpp"
#include "app/core/reading/kana_segment.hpp"

namespace tavimo::mecab {

// Puts the morphemes of a text together into phrases, in order, as they
// come: a word with the particles and endings that follow it (私は,
// 行きました), so that the particle は or へ ends its segment while a は inside
// a word does not; a run of marks and spaces is a segment of its own, and no
// phrase runs on from a sentence end into the word after it. Each segment
// gets the pitch accent of its words (accent/); an accent phrase begins
// with every segment, and may begin inside one. Inside mecab/ only.
class Phrases {
 public:
  // The segments go to `out`; `text` is what the morphemes' places count in.
  Phrases(std::string_view text, std::vector<KanaSegment>& out) : text_(text), out_(out) {}

  void add(const Morpheme& m);
  // Ends the phrase in hand: the text has ended.
  void finish();

 private:
  struct Open {
    bool active = false;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string reading;
    bool marks = false;   // a run of marks
    bool closed = false;  // ended by the particle は or へ
  };

  // What the phrase's last morpheme tells about the next.
  struct Last {
    Role role = Role::content;
    bool noun = false;
    bool sahen = false;
    bool closes = false;
    bool sounds_wa = false;
    bool forced = false;
  };

  [[nodiscard]] bool after_sentence_end(std::size_t at) const;
  [[nodiscard]] bool starts_phrase(const Morpheme& m) const;
  void start(const Morpheme& m, bool marks);
  void extend(const Morpheme& m);
  // Keeps what the accent step needs of the morpheme.
  void keep_word(const Morpheme& m);
  // Ends the open phrase; one that ends in a は or へ of its own word waits
  // for what follows.
  void close();
  void emit();

  std::string_view text_;
  std::vector<KanaSegment>& out_;
  Open open_;
  Last last_;
  bool held_ = false;  // open_ has ended, but waits for the next morpheme
  // The words of open_ for the accent step, their readings set once the
  // phrase's reading is whole.
  std::vector<accent::Word> words_;
  std::vector<std::size_t> reading_sizes_;
  accent::Marker marker_;
};

}  // namespace tavimo::mecab
