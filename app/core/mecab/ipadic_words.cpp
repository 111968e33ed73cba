#include "app/core/mecab/ipadic_words.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <utility>

#include "app/core/text/japanese.hpp"

namespace tavimo::mecab {
namespace {

// Kana that a word written in them is read as: hiragana, the iteration marks
// ゝ ゞ and the ligature ゟ (the end of the script table's kana signs, whose
// voicing marks ゛ ゜ are left out), and the long-vowel mark ー.
bool reads_as_written(char32_t c) {
  const Script script = script_of(c);
  return script == Script::hiragana || (script == Script::kana_sign && c >= U'ゝ') || c == U'ー';
}

// A character of a word spelled in katakana, which is read as spelled:
// katakana of either width with the marks that go with them, the end of the
// katakana block (・ ー ヽ ヾ ヿ, which the script table counts as other) and
// the half-width voicing marks ﾞ ﾟ.
bool spelled_in_katakana(char32_t c) {
  const Script script = script_of(c);
  return script == Script::katakana || script == Script::half_width_katakana ||
         (c >= U'・' && c <= U'ヿ') || c == U'ﾞ' || c == U'ﾟ';
}

// Punctuation and symbols: ASCII's and their full-width forms, the general
// punctuation (― …), arrows, shapes and other symbols, and the CJK marks
// (」 、 U+3000) but 々 〆 〇, which are read.
bool is_mark_character(char32_t c) {
  const auto in = [c](char32_t low, char32_t high) { return c >= low && c <= high; };
  return in(0x21, 0x2F) || in(0x3A, 0x40) || in(0x5B, 0x60) || in(0x7B, 0x7E) ||
         in(0x2000, 0x206F) || in(0x2190, 0x2BFF) || (in(0x3000, 0x303F) && !in(0x3005, 0x3007)) ||
         in(0xFF01, 0xFF0F) || in(0xFF1A, 0xFF20) || in(0xFF3B, 0xFF40) || in(0xFF5B, 0xFF65);
}

bool is_kanji_numeral(char32_t c) {
  constexpr std::u32string_view NUMERALS = U"〇一二三四五六七八九十百千万億兆零";
  return NUMERALS.find(c) != std::u32string_view::npos;
}

template <typename Kind, std::size_t N>
Kind kind_named(std::string_view name,
                const std::array<std::pair<std::string_view, Kind>, N>& names) {
  for (const auto& [known, kind] : names)
    if (known == name) return kind;
  return Kind{};
}

// The first two fields of the part of speech as the rules of context ask
// for them, and the flags of the third and of the conjugation.
void set_part_of_speech(Morpheme& m, const Features& f) {
  static constexpr std::array<std::pair<std::string_view, Pos>, 9> POS{{
      {"名詞", Pos::noun},
      {"動詞", Pos::verb},
      {"形容詞", Pos::adjective},
      {"副詞", Pos::adverb},
      {"連体詞", Pos::adnominal},
      {"助詞", Pos::particle},
      {"助動詞", Pos::auxiliary},
      {"接頭詞", Pos::prefix},
      {"記号", Pos::mark},
  }};
  static constexpr std::array<std::pair<std::string_view, Sub>, 16> SUB{{
      {"一般", Sub::general},
      {"固有名詞", Sub::proper},
      {"代名詞", Sub::pronoun},
      {"サ変接続", Sub::sahen},
      {"形容動詞語幹", Sub::adjectival},
      {"副詞可能", Sub::adverbial},
      {"接尾", Sub::suffix},
      {"非自立", Sub::dependent},
      {"自立", Sub::independent},
      {"数", Sub::numeral},
      {"格助詞", Sub::case_particle},
      {"係助詞", Sub::binding},
      {"終助詞", Sub::final},
      {"接続助詞", Sub::conjunctive},
      {"連体化", Sub::attributive},
      {"副助詞", Sub::adverbial_particle},
  }};
  m.pos = kind_named(f[0], POS);
  m.sub = kind_named(f[1], SUB);
  m.counter = f[2] == "助数詞";
  m.person = f[2] == "人名";
  m.stem = (m.pos == Pos::verb || m.pos == Pos::adjective) && f[5] == "連用形";
}

// The role and the flags that the part of speech gives a word.
void set_role(Morpheme& m, std::string_view surface, const Features& f) {
  set_part_of_speech(m, f);
  switch (m.pos) {
    case Pos::mark:
      m.role = f[1] == "アルファベット" ? Role::content : Role::mark;
      break;
    case Pos::particle:
      m.role = Role::attach;
      m.closes = surface == "は" || surface == "へ";
      break;
    case Pos::auxiliary:
      m.role = Role::attach;
      break;
    case Pos::verb:
    case Pos::adjective:
      m.role = m.sub == Sub::independent ? Role::content : Role::attach;
      if (m.pos != Pos::verb) break;
      m.suru = f[6] == "する" || f[6] == "できる" || f[6] == "出来る";
      m.verb = f[6];
      break;
    case Pos::noun:
      m.role = m.sub == Sub::suffix || m.sub == Sub::dependent ? Role::attach : Role::content;
      m.noun = true;
      m.sahen = m.sub == Sub::sahen;
      m.numeral = m.sub == Sub::numeral && all_of(surface, is_kanji_numeral);
      m.place = m.sub == Sub::proper && f[2] == "地域";
      break;
    case Pos::prefix:
      m.role = Role::prefix;
      break;
    case Pos::other:
    case Pos::adverb:
    case Pos::adnominal:
      break;
  }
}

// A reading or pronunciation of the dictionary's as kana alone: without the
// ':' between the parts of a word held in parts, and without Open JTalk's
// mark ’.
bool is_kana_alone(std::string_view field) {
  constexpr std::string_view MARK = "’";
  return field.find(':') == std::string_view::npos && field.find(MARK) == std::string_view::npos;
}

std::string kana_of(std::string_view field) {
  if (is_kana_alone(field)) return std::string(field);
  std::string out;
  out.reserve(field.size());
  for (std::size_t at = 0; at < field.size();) {
    const std::size_t from = at;
    const char32_t c = next_code_point(field, at);
    if (c != U':' && c != U'’') out.append(field.substr(from, at - from));
  }
  return out;
}

// The reading of a word, before the fixes.
std::string reading_of(std::string_view surface, const Features& f, Role role) {
  // Kana read as written: the particle は stays は.
  if (role == Role::mark || all_of(surface, reads_as_written)) return std::string(surface);
  // Loan words as spelled; unknown words keep what has no kana reading.
  if (all_of(surface, spelled_in_katakana) || f.count < 8 || f[7] == "*")
    return hiragana_of(surface);
  // Most readings are kana alone, and are not copied to be made so.
  return is_kana_alone(f[7]) ? hiragana_of(f[7]) : hiragana_of(kana_of(f[7]));
}

// Parses the digits of `text` from `at` to the next `stop` or the end;
// false when there are none, or not only digits.
bool parse_count(std::string_view text, std::size_t& at, char stop, int& out) {
  const std::size_t end = std::min(text.find(stop, at), text.size());
  if (end == at || end - at > 4) return false;
  out = 0;
  for (; at < end; ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
    out = out * 10 + (text[at] - '0');
  }
  return true;
}

// The bytes of `word` equal to `byte`, each as its top bit: the carry-free
// test of Hacker's Delight (6-1), which never takes a byte of a multi-byte
// character for an ASCII one.
std::uint64_t bytes_equal(std::uint64_t word, char byte) {
  constexpr std::uint64_t LOW7 = 0x7F7F7F7F7F7F7F7FU;
  constexpr std::uint64_t ONES = 0x0101010101010101U;
  const std::uint64_t differs = word ^ (ONES * static_cast<unsigned char>(byte));
  return ~(((differs & LOW7) + LOW7) | differs | LOW7);
}

// Which byte of a word the lowest of `found` marks, in text order.
std::size_t first_marked(std::uint64_t found) {
  const int bit = std::endian::native == std::endian::little ? std::countr_zero(found)
                                                             : std::countl_zero(found);
  return static_cast<std::size_t>(bit) / 8;
}

// Clears the mark of the byte first_marked gives.
std::uint64_t without_first(std::uint64_t found) {
  return std::endian::native == std::endian::little
             ? found & (found - 1)
             : found & ~(std::uint64_t{1} << (63 - std::countl_zero(found)));
}

// split_features where a field may be quoted: a field that begins with '"'
// runs to the next '"'.
Features split_quoted(std::string_view csv) {
  Features out;
  std::size_t at = 0;
  while (out.count < out.field.size() && at <= csv.size()) {
    std::size_t end = 0;
    if (at < csv.size() && csv[at] == '"') {
      // A quoted field holds a comma of its own.
      const std::size_t close = csv.find('"', at + 1);
      if (close == std::string_view::npos) {
        out.field[out.count++] = csv.substr(at + 1);
        break;
      }
      out.field[out.count++] = csv.substr(at + 1, close - at - 1);
      end = csv.find(',', close);
    } else {
      end = csv.find(',', at);
      out.field[out.count++] = csv.substr(at, end == std::string_view::npos ? end : end - at);
    }
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return out;
}

}  // namespace

Features split_features(std::string_view csv) {
  // Every word MeCab reads has its features split, a few bytes a field, too
  // few for a memchr call per field to pay: the commas are found eight bytes
  // at a time, in one pass.
  Features out;
  std::size_t start = 0;  // of the field in hand
  for (std::size_t at = 0; at < csv.size(); at += sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    if (at + sizeof word <= csv.size()) {
      std::memcpy(&word, csv.data() + at, sizeof word);
    } else {
      std::memcpy(&word, csv.data() + at, csv.size() - at);  // the rest stays 0, no ',' nor '"'
    }
    if (bytes_equal(word, '"') != 0) return split_quoted(csv);
    for (std::uint64_t commas = bytes_equal(word, ','); commas != 0;
         commas = without_first(commas)) {
      const std::size_t comma = at + first_marked(commas);
      out.field[out.count++] = std::string_view(csv.data() + start, comma - start);
      if (out.count == out.field.size()) return out;
      start = comma + 1;
    }
  }
  out.field[out.count++] = std::string_view(csv.data() + start, csv.size() - start);
  return out;
}

std::vector<AccentPart> accent_parts(std::string_view field) {
  std::vector<AccentPart> out;
  for (std::size_t at = 0; at <= field.size(); ++at) {
    AccentPart part;
    if (!parse_count(field, at, '/', part.type) || at == field.size()) return {};
    ++at;
    if (!parse_count(field, at, ':', part.morae)) return {};
    out.push_back(part);
  }
  return out;
}

Morpheme morpheme_of(std::string_view surface, const Features& f) {
  Morpheme m;
  set_role(m, surface, f);
  // MeCab makes one unknown word of a run of marks it does not know (――」
  // 「 with Open JTalk's dictionary): they are marks all the same, and no
  // phrase runs through them.
  if ((f.count < 8 || f[7] == "*") && all_of(surface, is_mark_character)) m.role = Role::mark;
  m.reading = reading_of(surface, f, m.role);
  const std::string_view sub = f[1];

  // Readings the dictionary gets wrong more often than right, whatever the
  // words around them.
  if (surface == "後" && m.reading == "のち") {
    m.reading = "あと";  // のち stands in writing before に (see homographs.cpp)
  } else if (surface == "辺" && m.reading == "あたり") {
    m.reading = "へん";  // あたり is written 辺り
  } else if (surface == "色" && sub == "接尾" && f[2] == "一般") {
    m.reading = "いろ";  // オレンジ色, バラ色; after a number it counts colours (三色 さんしょく)
  } else if (surface == "語" && m.reading == "かたり") {
    m.reading = "ご";  // a word; かたり, a tale, is written 語り
  } else if (surface == "黄色" && m.reading == "おうしょく") {
    m.reading = "きいろ";  // yellow; おうしょく is the colour in technical writing
  } else if (surface == "分" && m.pos == Pos::verb) {
    m.reading = "ぶん";  // その分: a part; the verb 分ける is written with its kana
  } else if (surface == "明後日" && m.reading == "みょうごにち") {
    m.reading = "あさって";  // みょうごにち is the formal word
  } else if (surface == "環" && m.reading == "たまき") {
    m.reading = "わ";  // a ring; たまき is a name
  } else if (surface == "高音" && m.reading == "たかね") {
    m.reading = "こうおん";  // a high note; たかね, a high price, is written 高値
  } else if (surface == "奴" && m.reading == "やっこ") {
    m.reading = "やつ";  // a fellow; やっこ, a footman of old, is rare
  } else if (surface.starts_with("解") && f[6] == "解る" && m.reading.starts_with("ほどけ")) {
    m.reading = "わか" + m.reading.substr(std::string_view("ほどけ").size());  // 解る is わかる
  }

  const bool ha = m.reading.ends_with("は");
  if (ha || m.reading.ends_with("へ")) m.sounds_wa = kana_of(f[8]).ends_with(ha ? "ワ" : "エ");
  if (f.count == ACCENT_FIELDS) m.accent = {f[8], f[9], f[10]};
  m.features = f;
  return m;
}

Morpheme mark_of(std::string_view text, std::size_t begin, std::size_t end) {
  Morpheme m;
  m.begin = begin;
  m.end = end;
  m.reading = text.substr(begin, end - begin);
  m.role = Role::mark;
  return m;
}

bool starts_word(char32_t c) {
  const Script script = script_of(c);
  return script == Script::hiragana || script == Script::katakana || script == Script::kanji ||
         (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

}  // namespace tavimo::mecab
