#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/reading/kana_converter.hpp"
#include "app/core/text/fixed_reading.hpp"

namespace tavimo {

// The MeCab dictionary cannot be used: it is missing, unreadable, not in
// UTF-8, or of neither layout the reader knows. Never a reason to read with
// another converter instead: the user chose this one.
struct MecabError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The program's own folder for Open JTalk's dictionary: naist-jdic beside
// the executable in a build tree, <prefix>/share/tavimo/naist-jdic for a copy
// installed into <prefix>/bin, and for its helpers in <prefix>/lib/tavimo. It
// holds MeCab's settings (dicrc), which Debian's open-jtalk-mecab-naist-jdic
// lacks, and links to that package's files (see app/core/mecab/CMakeLists.txt).
//   default_mecab_folder() == "/usr/share/tavimo/naist-jdic"   // run as /usr/bin/tavimo
//   default_mecab_folder() == "/usr/share/tavimo/naist-jdic"   // as /usr/lib/tavimo/tavimo-kana
[[nodiscard]] std::filesystem::path default_mecab_folder();

// MeCab's model of a dictionary in UTF-8: Open JTalk's (mapped, about 110 MB)
// or IPAdic, whose words have no accent; loaded once and shared by every
// converter on every thread. Immutable. The words' features lie in it, so the
// words a converter finds may keep views of them while it lives.
//
//   auto dictionary = MecabDictionary::load();   // at start-up, once
//   auto converter = make_mecab_converter(dictionary);  // one per job or thread
class MecabDictionary {
 public:
  // Loads the dictionary in `folder`. MeCab's own settings files
  // (~/.mecabrc, $MECABRC, /etc/mecabrc) are not read, so nothing outside the
  // program adds a user dictionary or points it elsewhere. Throws MecabError
  // naming the folder and what is wrong.
  [[nodiscard]] static std::shared_ptr<const MecabDictionary> load(
      const std::filesystem::path& folder = default_mecab_folder());

  MecabDictionary(const MecabDictionary&) = delete;
  MecabDictionary& operator=(const MecabDictionary&) = delete;
  ~MecabDictionary();

  [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

 private:
  struct Model;
  MecabDictionary(std::filesystem::path folder, std::unique_ptr<Model> model);

  std::filesystem::path folder_;
  std::unique_ptr<Model> model_;
  friend class MecabConverter;
};

// The kana converter over MeCab. Its segments are phrases: a word with the
// particles and endings that follow it (私は, 行きました), so the particle は
// or へ ends its segment while a は inside a word does not; a run of marks and
// spaces is a segment of its own, and no phrase runs on from a sentence end
// into the word after it. Katakana are read as hiragana with ー kept,
// numbers as Japanese with their counters (3本 さんぼん); characters without a
// reading (Latin letters the dictionary does not know, emoji, Hangul,
// control characters) come through unchanged and in place. Kanji the
// dictionary does not know are read by the converter for unread kanji, when
// one is given (the program gives KAKASI's), and kept as they are where it
// reads them neither. The originals of the segments always join to the text.
//
// It takes the readings the author fixed for stretches of the text (ruby):
// each stretch is read as given, katakana made hiragana and control
// characters left out, and the text around it as usual. A stretch keeps the
// particles after it in its segment. A fixed reading with nothing left to
// read is passed over. segments() throws std::invalid_argument when a
// stretch is empty, reaches past the text or overlaps another.
//
//   segments("今日は", {{FixedReading{0, 2, "こんにち"}}})
//     == {{"今日は", "こんにちは"}}
//
// Cheap to make (the dictionary is shared); one converter is used by one
// thread at a time, and any number of them run at once.
class MecabConverter final : public KanaConverter {
 public:
  // `unread` makes the converter for unread kanji, the first time a text has
  // one; none when empty.
  explicit MecabConverter(std::shared_ptr<const MecabDictionary> dictionary,
                          MakeConverter unread = {});
  MecabConverter(const MecabConverter&) = delete;
  MecabConverter& operator=(const MecabConverter&) = delete;
  ~MecabConverter() override;

 private:
  std::vector<KanaSegment> convert(std::string_view text,
                                   std::span<const FixedReading> fixed) override;

  struct Tagger;
  std::shared_ptr<const MecabDictionary> dictionary_;
  std::unique_ptr<Tagger> tagger_;
  MakeConverter make_unread_;
  std::unique_ptr<KanaConverter> unread_;  // made when first needed
};

// A converter over `dictionary`, with `unread` for the kanji it leaves
// unread.
[[nodiscard]] std::unique_ptr<MecabConverter> make_mecab_converter(
    std::shared_ptr<const MecabDictionary> dictionary, MakeConverter unread = {});

}  // namespace tavimo
