#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/kakasi/kana_converter.hpp"
#include "app/core/text/fixed_reading.hpp"

namespace tavimo {

// The MeCab dictionary cannot be used: it is missing, unreadable, or not
// IPAdic in UTF-8. Never a reason to read with another converter instead:
// the user chose this one.
struct MecabError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Where Debian's mecab-ipadic-utf8 installs IPAdic.
inline constexpr std::string_view IPADIC_UTF8_FOLDER = "/var/lib/mecab/dic/ipadic-utf8";

// MeCab's model of IPAdic in UTF-8: the dictionary, loaded once (mapped, about
// 50 MB) and shared by every converter on every thread. Immutable.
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
      const std::filesystem::path& folder = IPADIC_UTF8_FOLDER);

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
// reading (Latin letters the dictionary does not know, emoji, Hangul, rare
// kanji, control characters) come through unchanged and in place. The
// originals of the segments always join to the text.
//
// Cheap to make (the dictionary is shared); one converter is used by one
// thread at a time, and any number of them run at once.
class MecabConverter final : public KanaConverter {
 public:
  explicit MecabConverter(std::shared_ptr<const MecabDictionary> dictionary);
  MecabConverter(const MecabConverter&) = delete;
  MecabConverter& operator=(const MecabConverter&) = delete;
  ~MecabConverter() override;

  // Throws std::invalid_argument when `text` is not valid UTF-8.
  [[nodiscard]] std::vector<std::string> readings(std::string_view text) override;
  [[nodiscard]] std::vector<KanaSegment> segments(std::string_view text) override;

  // The same, with readings the author fixed for stretches of `text` (ruby):
  // each stretch is read as given, katakana made hiragana and control
  // characters left out, and the text around it as usual. A stretch keeps the
  // particles after it in its segment. A fixed reading with nothing left to
  // read is passed over. Throws std::invalid_argument when a stretch is empty,
  // reaches past the text or overlaps another.
  //
  //   segments("今日は", {{FixedReading{0, 2, "こんにち"}}})
  //     == {{"今日は", "こんにちは"}}
  [[nodiscard]] std::vector<KanaSegment> segments(std::string_view text,
                                                  std::span<const FixedReading> fixed);

 private:
  struct Tagger;
  std::shared_ptr<const MecabDictionary> dictionary_;
  std::unique_ptr<Tagger> tagger_;
};

// A converter over `dictionary`.
[[nodiscard]] std::unique_ptr<MecabConverter> make_mecab_converter(
    std::shared_ptr<const MecabDictionary> dictionary);

// How much text a MeCab reader hands one converter at once, at least: small
// enough that the segments of the stretches it holds stay small, large
// enough that handing them over costs little.
inline constexpr std::size_t MECAB_STRETCH = 64 * 1024;
// How far past that a stretch may run while a place to cut is sought.
inline constexpr std::size_t MECAB_SEARCH = 3 * MECAB_STRETCH;

// A stretch of a text: its bytes from `begin` to `end`, and the fixed
// readings that lie in it, counted from its start.
struct MecabStretch {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<FixedReading> fixed;

  bool operator==(const MecabStretch&) const = default;
};

// MeCab's cut rule: `text` cut into stretches of at least `length` bytes
// (the last may be shorter), which a converter reads one by one into the
// segments it gives for the text in one piece. A stretch ends where the
// converter ends one of the pieces of a few KiB that it gives MeCab anyway
// (so MeCab reads the same sentences), after a sentence end, a closing
// bracket or an ideographic space and before a kana, kanji or ASCII letter
// or digit (where the converter ends a phrase in any case), and never inside or
// right after a fixed reading. Where there is no such place within
// MECAB_SEARCH bytes more, which no prose lacks, a stretch ends at the next
// of the converter's pieces all the same, so that what a reader holds stays
// bounded. Fixed readings with nothing to read are left out, as the
// converter passes them over. Throws std::invalid_argument as segments()
// does.
//
//   mecab_stretches("今日は晴れ。", {}) == {{0, 18, {}}}   // shorter than a stretch
//   mecab_stretches("", {}).empty()
[[nodiscard]] std::vector<MecabStretch> mecab_stretches(std::string_view text,
                                                        std::span<const FixedReading> fixed,
                                                        std::size_t length = MECAB_STRETCH);

}  // namespace tavimo
