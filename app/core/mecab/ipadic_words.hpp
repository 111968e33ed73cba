#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/text/utf8.hpp"

// What the MeCab converter makes of a word of a dictionary in IPAdic's
// layout (Open JTalk's, or IPAdic itself): its features, its reading in
// hiragana, its accent and what it does in its phrase; and the characters
// that decide where the converter cuts and what MeCab never sees. Inside
// mecab/ only.
namespace tavimo::mecab {

// IPAdic's features: part of speech (four fields), conjugation type and form,
// base form, reading, pronunciation. Open JTalk's dictionary adds the accent
// (accent type/morae) and the chain rule, which says how the accent of the
// word joins the word before. Unknown words have the first seven. A word the
// dictionary holds in parts (ありがとうございます) gives base form, reading,
// pronunciation and accent part by part, apart by ':'; some pronunciations
// of Open JTalk's carry a mark ’ of its own (デス’), which is no kana.
inline constexpr std::size_t IPADIC_FIELDS = 9;
inline constexpr std::size_t ACCENT_FIELDS = 11;

struct Features {
  std::array<std::string_view, ACCENT_FIELDS> field{};
  std::size_t count = 0;

  [[nodiscard]] std::string_view operator[](std::size_t i) const {
    return i < count ? field[i] : std::string_view();
  }
};

// A node's feature string split into its fields.
//   split_features("名詞,固有名詞,地域,一般,*,*,東京,トウキョウ,トーキョー,0/4,C2")[9] == "0/4"
[[nodiscard]] Features split_features(std::string_view csv);

// One part of an accent field: the mora after which the pitch falls (0 for
// a word that does not fall) and the number of morae.
struct AccentPart {
  int type = 0;
  int morae = 0;

  bool operator==(const AccentPart&) const = default;
};

// An accent field taken apart, part by part; empty for one that is not of
// that form, such as a mark's "*/*".
//   accent_parts("3/4:0/3") == {{3, 4}, {0, 3}}
[[nodiscard]] std::vector<AccentPart> accent_parts(std::string_view field);

// What Open JTalk's dictionary says of a word's pitch accent, as it says it,
// for the accent step, which reads the same analysis; all empty for IPAdic,
// for words the dictionary does not know and for what MeCab passed over.
// Views into the loaded dictionary, which outlives every morpheme.
struct WordAccent {
  std::string_view pronunciation;  // katakana, ー for a long vowel, ’ and ':' kept (デス’)
  std::string_view accent;         // accent type/morae, part by part (1/2, 3/4:0/3)
  std::string_view chain_rule;     // C3, 動詞%F5/名詞%F1, *
};

// What a word does in its phrase.
enum class Role : std::uint8_t {
  mark,     // marks, spaces, characters without a reading: a segment of their own
  content,  // starts a phrase
  attach,   // particles, endings, suffixes: belongs to the phrase before
  prefix,   // starts a phrase that the next word continues
};

// A word's part of speech (the first field), and the second field, as far
// as the rules of context ask: which kind of noun, particle or verb.
enum class Pos : std::uint8_t {
  other,
  noun,
  verb,
  adjective,
  adverb,
  adnominal,  // 連体詞: この, その, ある
  particle,
  auxiliary,  // 助動詞
  prefix,
  mark,
};

enum class Sub : std::uint8_t {
  other,
  general,             // 一般
  proper,              // 固有名詞
  pronoun,             // 代名詞
  sahen,               // サ変接続: 勉強(する)
  adjectival,          // 形容動詞語幹: 静か(な)
  adverbial,           // 副詞可能: 今日, 後
  suffix,              // 接尾: 〜者, 〜方
  dependent,           // 非自立: 方, こと; a verb's いる in 〜ている
  independent,         // 自立
  numeral,             // 数
  case_particle,       // 格助詞: が, を, に, へ
  binding,             // 係助詞: は, も
  final,               // 終助詞: ね, よ
  conjunctive,         // 接続助詞: て, ば
  attributive,         // 連体化: の
  adverbial_particle,  // 副助詞: だけ, まで
};

struct Morpheme {
  std::size_t begin = 0;  // bytes of the text
  std::size_t end = 0;
  std::string reading;
  Role role = Role::content;
  bool noun = false;       // a noun after a noun continues its phrase (東京大学)
  bool sahen = false;      // する after it belongs to it (勉強する)
  bool suru = false;       // する, できる
  bool closes = false;     // the particles は and へ: the phrase ends after them
  bool sounds_wa = false;  // its last は or へ sounds わ or え (こんにちは)
  bool numeral = false;    // a kanji numeral (三, 百)
  bool place = false;      // the name of a place (日本, 東京)
  std::string_view verb;   // a verb's base form (降りる), a view as `features` is
  bool forced = false;     // its reading was settled beforehand
  bool number = false;     // a number read with its counter
  Pos pos = Pos::other;
  Sub sub = Sub::other;
  bool counter = false;  // a counter after a number (人 in 三人)
  bool person = false;   // a person's name, or a suffix of one (さん)
  bool stem = false;     // a verb's or adjective's 連用形 (読み, 働き)
  WordAccent accent;
  // The word's features as MeCab gave them: views into the loaded
  // dictionary (MeCab's node->feature), which outlives every morpheme; none
  // for marks and for stretches read as settled beforehand.
  Features features;
};

// A word as MeCab found it, `surface` with its features: its reading in
// hiragana, with the readings the dictionary gets wrong more often than
// right mended, its accent and its role. Its place in the text is left to
// the caller.
[[nodiscard]] Morpheme morpheme_of(std::string_view surface, const Features& features);

// The characters from `begin` to `end` of `text` that MeCab passed over or
// never saw, as a mark.
[[nodiscard]] Morpheme mark_of(std::string_view text, std::size_t begin, std::size_t end);

// Control characters, which never reach MeCab: they go around it as marks.
[[nodiscard]] constexpr bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// What MeCab skips before a word without a node.
[[nodiscard]] constexpr bool is_mecab_space(char32_t c) { return c == U' ' || is_control(c); }

// Where MeCab is given a sentence to read, and where a phrase ends before a
// word.
[[nodiscard]] constexpr bool ends_sentence(char32_t c) {
  return c == U'。' || c == U'．' || c == U'！' || c == U'？' || c == U'!' || c == U'?' ||
         c == U'」' || c == U'』' || c == U'\u3000';
}

// The first character of a word that no phrase before a sentence end takes.
[[nodiscard]] bool starts_word(char32_t c);

// Whether every code point of `text` satisfies `predicate`.
template <typename Predicate>
[[nodiscard]] bool all_of(std::string_view text, Predicate predicate) {
  for (std::size_t at = 0; at < text.size();)
    if (!predicate(next_code_point(text, at))) return false;
  return true;
}

}  // namespace tavimo::mecab
