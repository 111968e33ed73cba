#include "app/core/mecab/ipadic_words.hpp"

#include <algorithm>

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

// A half-width katakana or voicing mark, which is made full-width before it
// is read; the half-width marks ｡｢｣､･ stay as they are.
bool widens(char32_t c) {
  const Script script = script_of(c);
  return script == Script::half_width_katakana || c == U'ﾞ' || c == U'ﾟ';
}

void append_hiragana(std::string& out, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = next_code_point(text, at);
    if (widens(c)) c = widen_half_width_kana(c, text, at);
    if (c == U'ヴ') {
      out += "う゛";
    } else if (c == U'ヵ' || c == U'ヶ') {
      out += "か";
    } else if ((c >= U'ァ' && c <= U'ヶ') || c == U'ヽ' || c == U'ヾ') {
      append_utf8(out, c - 0x60);
    } else {
      append_utf8(out, c);
    }
  }
}

bool is_kanji_numeral(char32_t c) {
  constexpr std::u32string_view NUMERALS = U"〇一二三四五六七八九十百千万億兆零";
  return NUMERALS.find(c) != std::u32string_view::npos;
}

// The role and the flags that the part of speech gives a word.
void set_role(Morpheme& m, std::string_view surface, const Features& f) {
  const std::string_view pos = f[0];
  const std::string_view sub = f[1];
  if (pos == "記号") {
    m.role = sub == "アルファベット" ? Role::content : Role::mark;
  } else if (pos == "助詞") {
    m.role = Role::attach;
    m.closes = surface == "は" || surface == "へ";
  } else if (pos == "助動詞") {
    m.role = Role::attach;
  } else if (pos == "動詞" || pos == "形容詞") {
    m.role = sub == "自立" ? Role::content : Role::attach;
    m.suru = pos == "動詞" && (f[6] == "する" || f[6] == "できる" || f[6] == "出来る");
    if (pos == "動詞") m.verb = f[6];
  } else if (pos == "名詞") {
    m.role = sub == "接尾" || sub == "非自立" ? Role::attach : Role::content;
    m.noun = true;
    m.sahen = sub == "サ変接続";
    m.numeral = sub == "数" && all_of(surface, is_kanji_numeral);
    m.place = sub == "固有名詞" && f[2] == "地域";
  } else if (pos == "接頭詞") {
    m.role = Role::prefix;
  }
}

// A reading or pronunciation of the dictionary's as kana alone: without the
// ':' between the parts of a word held in parts, and without Open JTalk's
// mark ’.
std::string kana_of(std::string_view field) {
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
  return hiragana_of(kana_of(f[7]));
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

}  // namespace

Features split_features(std::string_view csv) {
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
  m.reading = reading_of(surface, f, m.role);
  const std::string_view sub = f[1];

  // Readings IPAdic gets wrong more often than right.
  if (surface == "行っ" && f[6] == "行う" && f[5] == "連用タ接続") {
    m.reading = "いっ";  // 行った is far more often いった than おこなった
  } else if (surface.starts_with("日本") && m.reading.starts_with("にっぽん")) {
    m.reading.replace(0, std::string_view("にっぽん").size(), "にほん");
  } else if (surface == "後" && m.reading == "のち") {
    m.reading = "あと";
  } else if (surface == "皆" && m.reading == "みな") {
    m.reading = "みんな";
  } else if (surface == "辺" && m.reading == "あたり") {
    m.reading = "へん";  // あたり is written 辺り
  } else if (surface == "色" && sub == "接尾" && f[2] == "一般") {
    m.reading = "いろ";  // オレンジ色, バラ色; after a number it counts colours (三色 さんしょく)
  }

  const std::string pronunciation = kana_of(f[8]);
  m.sounds_wa = (m.reading.ends_with("は") && pronunciation.ends_with("ワ")) ||
                (m.reading.ends_with("へ") && pronunciation.ends_with("エ"));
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

std::string hiragana_of(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_hiragana(out, text);
  return out;
}

bool starts_word(char32_t c) {
  const Script script = script_of(c);
  return script == Script::hiragana || script == Script::katakana || script == Script::kanji ||
         (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

}  // namespace tavimo::mecab
