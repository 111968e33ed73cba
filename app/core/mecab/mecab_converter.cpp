// The kana converter over MeCab and IPAdic; the only file that includes
// mecab.h.
//
// Facts about MeCab 0.996 that shape this file:
//  - A node's length is an unsigned short and a lattice takes memory for
//    every byte of its sentence, so the text goes in pieces of a few KiB, cut
//    after the end of a sentence where there is one.
//  - Before a word MeCab skips the characters of its SPACE class (ASCII
//    space, tab, line feed, vertical tab) without a node; whatever lies
//    between two nodes is put back as it stood. Control characters never
//    reach it: they go around it as marks.
//  - A reading fixed beforehand goes in as a feature constraint: the stretch
//    becomes one node and the words around it are read with it in place. The
//    request type stays one-best: MECAB_PARTIAL would make MeCab parse the
//    sentence as lines of "surface\tfeature" and drop the constraints. A
//    constrained stretch never follows a space within a piece: MeCab then
//    finds no word where it looks and stops the whole program (CHECK_DIE).
//  - Given a sentence and its length, MeCab still reads it with strlen where
//    a search comes up empty, so every piece goes in as a NUL-terminated copy.
//  - Tagger::parse is const and safe from several threads; a lattice belongs
//    to one.

#include "app/core/mecab/mecab_converter.hpp"

#include <mecab.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "app/core/numbers/numbers.hpp"
#include "app/core/text/japanese.hpp"
#include "app/core/text/utf8.hpp"

namespace tavimo {

struct MecabDictionary::Model {
  std::unique_ptr<MeCab::Model> model;
};

struct MecabConverter::Tagger {
  std::unique_ptr<MeCab::Tagger> tagger;
  std::unique_ptr<MeCab::Lattice> lattice;
};

namespace {

// MeCab keeps its last error in one buffer for the whole process, and does
// not say that making models, taggers and lattices is safe from several
// threads at once; they are made rarely, so they take turns.
std::mutex& making_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Bytes given to MeCab at once, at most (a fixed stretch may add to it).
constexpr std::size_t PIECE = 4096;
// A fixed stretch longer than this, or one that holds what MeCab skips as
// space, is read on its own instead of as a constraint.
constexpr std::size_t LONGEST_CONSTRAINT = 1024;
// A constraint's feature: any part of speech; the dictionary's, where it has
// the stretch as one word.
constexpr const char* ANY_FEATURE = "*";

// IPAdic's features: part of speech (four fields), conjugation type and form,
// base form, reading, pronunciation. Unknown words have the first seven.
struct Features {
  std::array<std::string_view, 9> field{};
  std::size_t count = 0;

  [[nodiscard]] std::string_view operator[](std::size_t i) const {
    return i < count ? field[i] : std::string_view();
  }
};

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

bool is_hiragana(char32_t c) {
  return (c >= 0x3041 && c <= 0x3096) || (c >= 0x309D && c <= 0x309F) || c == U'ー';
}

bool is_katakana(char32_t c) {
  return (c >= 0x30A1 && c <= 0x30FF) || (c >= 0xFF66 && c <= 0xFF9F);
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// What MeCab skips before a word without a node.
bool is_mecab_space(char32_t c) { return c == U' ' || is_control(c); }

// Katakana as hiragana, as KAKASI writes them: half-width ones made
// full-width first, ヴ as う゛, ヵ and ヶ as か, ー kept. Everything else as it
// is, the half-width marks ｡｢｣､･ included.
void append_hiragana(std::string& out, std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = next_code_point(text, at);
    if (c >= 0xFF66 && c <= 0xFF9F) {
      c = widen_half_width_kana(c, text, at);
    }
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

std::string hiragana_of(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_hiragana(out, text);
  return out;
}

bool is_kanji_numeral(char32_t c) {
  constexpr std::u32string_view NUMERALS = U"〇一二三四五六七八九十百千万億兆零";
  return NUMERALS.find(c) != std::u32string_view::npos;
}

template <typename Predicate>
bool all_of(std::string_view text, Predicate predicate) {
  for (std::size_t at = 0; at < text.size();)
    if (!predicate(next_code_point(text, at))) return false;
  return true;
}

// Where the `count`th code point after `from` begins, or the end of `text`.
std::size_t advance(std::string_view text, std::size_t from, std::size_t count) {
  while (count > 0 && from < text.size()) {
    from += utf8_length(static_cast<unsigned char>(text[from]));
    --count;
  }
  return from;
}

// A stretch whose reading is settled before MeCab reads the text around it.
struct Forced {
  std::size_t begin = 0;  // bytes of the text
  std::size_t end = 0;
  std::string reading;
  bool apart = false;      // read on its own, not as a constraint
  bool number = false;     // a number with its counter, not the author's
  std::size_t source = 0;  // which of the fixed readings given it is
};

// What a word does in its phrase.
enum class Role : std::uint8_t {
  mark,     // marks, spaces, characters without a reading: a segment of their own
  content,  // starts a phrase
  attach,   // particles, endings, suffixes: belongs to the phrase before
  prefix,   // starts a phrase that the next word continues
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
  std::string verb;        // a verb's base form (降りる)
  bool forced = false;     // its reading was settled beforehand
  bool number = false;     // a number read with its counter
};

bool ends_in_ha_or_he(std::string_view reading) {
  return reading.ends_with("は") || reading.ends_with("へ");
}

// A word as MeCab found it: its reading in hiragana and its role.
Morpheme morpheme_of(std::string_view surface, const Features& f) {
  Morpheme m;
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

  if (m.role == Role::mark) {
    m.reading = surface;
  } else if (all_of(surface, is_hiragana)) {
    // Kana read as written: the particle は stays は.
    m.reading = surface;
  } else if (all_of(surface, [](char32_t c) { return is_katakana(c) || c == U'ー'; }) ||
             f.count < 8 || f[7] == "*") {
    // Loan words as spelled; unknown words keep what has no kana reading.
    m.reading = hiragana_of(surface);
  } else {
    m.reading = hiragana_of(f[7]);
  }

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

  const std::string_view pronunciation = f[8];
  m.sounds_wa = (m.reading.ends_with("は") && pronunciation.ends_with("ワ")) ||
                (m.reading.ends_with("へ") && pronunciation.ends_with("エ"));
  return m;
}

// Where MeCab is given a sentence to read, and where a phrase ends before a
// word.
bool ends_sentence(char32_t c) {
  return c == U'。' || c == U'．' || c == U'！' || c == U'？' || c == U'!' || c == U'?' ||
         c == U'」' || c == U'』' || c == U'\u3000';
}

// The first character of a word that no phrase before a sentence end takes.
bool starts_word(char32_t c) {
  const Script script = script_of(c);
  return script == Script::hiragana || script == Script::katakana || script == Script::kanji ||
         (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

// Puts the morphemes together into phrases, in order, as they come.
class Phrases {
 public:
  Phrases(std::string_view text, std::vector<KanaSegment>& out) : text_(text), out_(out) {}

  void add(Morpheme m) {
    // No phrase runs on from a sentence end into a word, not even where
    // MeCab took the mark for a word that the next would join (a half-width
    // ! or ?, or 。 in an unknown word after a word joiner). A fixed
    // reading keeps what follows, as everywhere.
    if (open_.active && !last_.forced && after_sentence_end(m.begin)) finish();
    if (held_) {
      // A phrase ended in a は or へ of its own word (母, 歯): what follows
      // joins it, so that the listing does not end a segment there and take
      // it for the particle. Before 、 or the ideographic space the Hangul
      // table reads it so anyway.
      held_ = false;
      const std::string_view first = text_.substr(m.begin, m.end - m.begin);
      if (!first.starts_with("、") && !first.starts_with("\u3000")) {
        extend(m);
        open_.marks = m.role == Role::mark;
        open_.closed = m.closes;
        return;
      }
      emit();
    }
    const bool mark = m.role == Role::mark;
    if (mark ? open_.active && open_.marks : !starts_phrase(m)) {
      extend(m);
    } else {
      close();
      if (held_) {
        add(std::move(m));
        return;
      }
      start(m, mark);
    }
    if (m.closes) open_.closed = true;
  }

  void finish() {
    close();
    held_ = false;
    emit();
  }

 private:
  struct Open {
    bool active = false;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string reading;
    bool marks = false;   // a run of marks
    bool closed = false;  // ended by the particle は or へ
  };

  [[nodiscard]] bool after_sentence_end(std::size_t at) const {
    if (at == 0 || at >= text_.size() || !ends_sentence(code_point_before(text_, at))) return false;
    return starts_word(next_code_point(text_, at));
  }

  [[nodiscard]] bool starts_phrase(const Morpheme& m) const {
    if (!open_.active || open_.marks || open_.closed) return true;
    switch (m.role) {
      case Role::attach:
        return false;
      case Role::prefix:
        return last_.role != Role::prefix;
      case Role::content:
        if (last_.role == Role::prefix) return false;
        if (m.noun && last_.noun) return false;
        if (m.suru && last_.sahen) return false;
        return true;
      case Role::mark:
        break;
    }
    return true;
  }

  void start(const Morpheme& m, bool marks) {
    open_ = Open{true, m.begin, m.end, m.reading, marks, false};
    last_ = Last{m.role, m.noun, m.sahen, m.closes, m.sounds_wa, m.forced};
  }

  void extend(const Morpheme& m) {
    open_.end = m.end;
    open_.reading += m.reading;
    last_ = Last{m.role, m.noun, m.sahen, m.closes, m.sounds_wa, m.forced};
  }

  // Ends the open phrase; one that ends in a は or へ of its own word waits
  // for what follows.
  void close() {
    if (!open_.active) return;
    if (!open_.marks && !last_.closes && !last_.sounds_wa && ends_in_ha_or_he(open_.reading)) {
      held_ = true;
      return;
    }
    emit();
  }

  void emit() {
    if (!open_.active) return;
    out_.push_back({std::string(text_.substr(open_.begin, open_.end - open_.begin)),
                    std::move(open_.reading), true});
    open_ = Open{};
  }

  // What the phrase's last morpheme tells about the next.
  struct Last {
    Role role = Role::content;
    bool noun = false;
    bool sahen = false;
    bool closes = false;
    bool sounds_wa = false;
    bool forced = false;
  };

  std::string_view text_;
  std::vector<KanaSegment>& out_;
  Open open_;
  Last last_;
  bool held_ = false;  // open_ has ended, but waits for the next morpheme
};

// Morphemes for the characters from `begin` to `end` that MeCab passed over
// or never saw.
Morpheme mark_of(std::string_view text, std::size_t begin, std::size_t end) {
  Morpheme m;
  m.begin = begin;
  m.end = end;
  m.reading = text.substr(begin, end - begin);
  m.role = Role::mark;
  return m;
}

Morpheme forced_of(const Forced& forced) {
  Morpheme m;
  m.begin = forced.begin;
  m.end = forced.end;
  m.reading = forced.reading;
  m.role = Role::content;
  m.noun = true;
  m.forced = true;
  m.number = forced.number;
  return m;
}

// Kana that 何 is read なん before: the t, d and n rows but に.
bool takes_nan(std::string_view next_reading) {
  constexpr std::array<std::string_view, 14> FIRST{"た", "ち", "つ", "て", "と", "だ", "ぢ",
                                                   "づ", "で", "ど", "な", "ぬ", "ね", "の"};
  return std::any_of(FIRST.begin(), FIRST.end(),
                     [&](std::string_view kana) { return next_reading.starts_with(kana); });
}

// Where the piece that begins at `at` ends, the fixed stretches from
// `next_fixed` on not yet read: before a control character or a stretch read
// apart, at the end of the last sentence that fits, else at the last pause or
// character that fits; never inside a fixed stretch.
std::size_t piece_end(std::string_view text, std::span<const Forced> fixed, std::size_t next_fixed,
                      std::size_t at) {
  std::size_t sentence = 0;
  std::size_t pause = 0;
  std::size_t boundary = 0;
  std::size_t pos = at;
  while (pos < text.size()) {
    if (next_fixed < fixed.size() && fixed[next_fixed].begin == pos) {
      const Forced& stretch = fixed[next_fixed];
      if (stretch.apart) return pos;                    // never at `at`: it is read first
      if (pos > at && stretch.end - at > PIECE) break;  // it goes into the next piece
      pos = stretch.end;
      ++next_fixed;
      boundary = pos;
      continue;
    }
    if (pos - at >= PIECE) break;
    std::size_t next = pos;
    const char32_t c = next_code_point(text, next);
    if (is_control(c)) return pos;  // never at `at`: it is taken first
    pos = next;
    boundary = pos;
    if (ends_sentence(c)) sentence = pos;
    if (c == U'、' || c == U'，' || c == U',' || c == U' ') pause = pos;
  }
  if (pos >= text.size()) return text.size();
  return sentence != 0 ? sentence : pause != 0 ? pause : boundary;
}

// What a reading of the text does next from `at`: read a fixed stretch
// apart, pass a run of control characters as a mark, or have MeCab read a
// piece. A reading goes from step to step; where the steps of two readings
// meet, they go on alike.
struct Step {
  enum class Kind : std::uint8_t { apart, controls, piece };
  Kind kind = Kind::piece;
  std::size_t end = 0;
  std::size_t fixed_end = 0;  // the fixed stretches before it are read by then
};

Step next_step(std::string_view text, std::span<const Forced> fixed, std::size_t next_fixed,
               std::size_t at) {
  if (next_fixed < fixed.size() && fixed[next_fixed].begin == at && fixed[next_fixed].apart)
    return {Step::Kind::apart, fixed[next_fixed].end, next_fixed + 1};
  std::size_t next = at;
  if (is_control(next_code_point(text, next))) {
    // Up to the next fixed stretch at most, which then comes first.
    const std::size_t stop = next_fixed < fixed.size() ? fixed[next_fixed].begin : text.size();
    while (next < stop) {
      std::size_t after = next;
      if (!is_control(next_code_point(text, after))) break;
      next = after;
    }
    return {Step::Kind::controls, next, next_fixed};
  }
  const std::size_t end = piece_end(text, fixed, next_fixed, at);
  while (next_fixed < fixed.size() && fixed[next_fixed].end <= end) ++next_fixed;
  return {Step::Kind::piece, end, next_fixed};
}

// Whether a stretch may end at `at`, the end of a step: after a sentence
// end, a closing bracket or a line's ideographic space, unless a fixed
// stretch ends there, and before a word. MeCab reads the same pieces on
// either side whether or not the text is cut there, and the phrase before
// ends there in any case (see Phrases::add), so the text reads alike cut or
// whole.
bool is_cut(std::string_view text, std::size_t at, std::span<const Forced> fixed,
            std::size_t fixed_end) {
  if (fixed_end > 0 && fixed[fixed_end - 1].end == at) return false;
  return ends_sentence(code_point_before(text, at)) && starts_word(next_code_point(text, at));
}

// One call of segments(): the text, cut into pieces for MeCab and read.
class Reading {
 public:
  Reading(std::string_view text, MeCab::Tagger& tagger, MeCab::Lattice& lattice,
          std::vector<Forced> fixed)
      : text_(text), tagger_(tagger), lattice_(lattice), fixed_(std::move(fixed)) {}

  std::vector<KanaSegment> run() {
    std::vector<KanaSegment> out;
    Phrases phrases(text_, out);
    std::size_t next_fixed = 0;
    for (std::size_t at = 0; at < text_.size();) {
      const Step step = next_step(text_, fixed_, next_fixed, at);
      switch (step.kind) {
        case Step::Kind::apart:
          phrases.add(forced_of(fixed_[next_fixed]));
          break;
        case Step::Kind::controls:
          phrases.add(mark_of(text_, at, step.end));
          break;
        case Step::Kind::piece: {
          std::vector<Forced> forced(fixed_.begin() + static_cast<std::ptrdiff_t>(next_fixed),
                                     fixed_.begin() + static_cast<std::ptrdiff_t>(step.fixed_end));
          for (Morpheme& m : read_piece(at, step.end, std::move(forced))) phrases.add(std::move(m));
          break;
        }
      }
      next_fixed = step.fixed_end;
      at = step.end;
    }
    phrases.finish();
    return out;
  }

 private:
  // The numbers of the piece, in bytes of the text, where no fixed stretch
  // is.
  std::vector<Forced> with_numbers(std::size_t begin, std::string_view piece,
                                   std::vector<Forced> fixed) const {
    std::vector<Forced> out;
    std::size_t cp = 0;
    std::size_t byte = 0;
    const auto byte_at = [&](std::size_t code_point) {
      byte = advance(piece, byte, code_point - cp);
      cp = code_point;
      return begin + byte;
    };
    std::size_t next_fixed = 0;
    for (FixedReading& number : read_numbers(piece)) {
      Forced forced{byte_at(number.start), byte_at(number.start + number.length),
                    std::move(number.reading), false, true};
      while (next_fixed < fixed.size() && fixed[next_fixed].end <= forced.begin)
        out.push_back(std::move(fixed[next_fixed++]));
      if (next_fixed < fixed.size() && fixed[next_fixed].begin < forced.end) continue;
      out.push_back(std::move(forced));
    }
    while (next_fixed < fixed.size()) out.push_back(std::move(fixed[next_fixed++]));
    return out;
  }

  // The morphemes of the piece from `begin` to `end`, with the stretches in
  // `fixed` read as given.
  std::vector<Morpheme> read_piece(std::size_t begin, std::size_t end, std::vector<Forced> fixed) {
    const std::vector<Forced> forced =
        with_numbers(begin, text_.substr(begin, end - begin), std::move(fixed));
    std::vector<Morpheme> out;
    // A stretch after a space starts a sentence of its own (see the top of
    // the file).
    std::size_t from = begin;
    std::size_t first = 0;
    for (std::size_t i = 0; i <= forced.size(); ++i) {
      if (i < forced.size() &&
          (forced[i].begin == from || !is_mecab_space(code_point_before(text_, forced[i].begin))))
        continue;
      const std::size_t to = i < forced.size() ? forced[i].begin : end;
      read_sentence(from, to, std::span(forced).subspan(first, i - first), out);
      from = to;
      first = i;
    }
    apply_context(out, end);
    return out;
  }

  // Appends the morphemes from `begin` to `end`, with the stretches in
  // `forced` read as given.
  void read_sentence(std::size_t begin, std::size_t end, std::span<const Forced> forced,
                     std::vector<Morpheme>& out) {
    const std::size_t before = out.size();
    if (parse(begin, end, forced, out)) return;
    // MeCab did not keep a stretch whole: each is read on its own and the
    // text between them without it.
    out.resize(before);
    std::size_t at = begin;
    for (const Forced& stretch : forced) {
      if (stretch.begin > at) parse(at, stretch.begin, {}, out);
      out.push_back(forced_of(stretch));
      at = stretch.end;
    }
    if (at < end) parse(at, end, {}, out);
  }

  // Appends MeCab's words from `begin` to `end`; false when a stretch of
  // `forced` did not come back as one word.
  bool parse(std::size_t begin, std::size_t end, std::span<const Forced> forced,
             std::vector<Morpheme>& out) {
    const std::string_view piece = text_.substr(begin, end - begin);
    sentence_.assign(piece);  // ends in NUL, which MeCab reads up to
    lattice_.set_sentence(sentence_.c_str(), sentence_.size());
    for (const Forced& stretch : forced)
      lattice_.set_feature_constraint(stretch.begin - begin, stretch.end - begin, ANY_FEATURE);
    if (!tagger_.parse(&lattice_)) {
      const char* why = lattice_.what();
      throw std::runtime_error(std::string("MeCab could not read the text: ") +
                               (why != nullptr ? why : "no reason given"));
    }
    const char* sentence = lattice_.sentence();
    std::size_t done = 0;
    std::size_t next_forced = 0;
    std::size_t kept = 0;
    for (const MeCab::Node* node = lattice_.bos_node(); node != nullptr; node = node->next) {
      if (node->stat == MECAB_BOS_NODE) continue;
      if (node->stat == MECAB_EOS_NODE) break;
      const auto at = static_cast<std::size_t>(node->surface - sentence);
      const std::size_t after = at + node->length;
      if (at < done || after > piece.size()) throw std::logic_error("MeCab's words overlap");
      if (at > done) out.push_back(mark_of(text_, begin + done, begin + at));
      while (next_forced < forced.size() && forced[next_forced].end <= begin + at) ++next_forced;
      if (next_forced < forced.size() && forced[next_forced].begin == begin + at &&
          forced[next_forced].end == begin + after) {
        out.push_back(forced_of(forced[next_forced]));
        ++kept;
      } else {
        Morpheme m = morpheme_of(piece.substr(at, node->length),
                                 split_features(node->feature != nullptr ? node->feature : ""));
        m.begin = begin + at;
        m.end = begin + after;
        out.push_back(std::move(m));
      }
      done = after;
    }
    if (done < piece.size()) out.push_back(mark_of(text_, begin + done, begin + piece.size()));
    return kept == forced.size();
  }

  // The readings that depend on the words around: kanji numerals with their
  // counters (三本 さんぼん), 何 (なんにん, なにが, なんの).
  void apply_context(std::vector<Morpheme>& ms, std::size_t piece_end) const {
    for (std::size_t i = 0; i < ms.size(); ++i) {
      Morpheme& m = ms[i];
      if (m.forced) continue;
      const std::string_view surface = text_.substr(m.begin, m.end - m.begin);
      if (m.numeral || surface == "何") {
        std::size_t last = i;
        while (last + 1 < ms.size() && ms[last + 1].numeral && !ms[last + 1].forced) ++last;
        if (read_numeral(ms, i, last, piece_end)) continue;
      }
      if (surface == "何") {
        m.reading = i + 1 < ms.size() && takes_nan(ms[i + 1].reading) ? "なん" : "なに";
      } else if (surface == "中" && i > 0 && ms[i - 1].end == m.begin) {
        if (const char* read = reading_of_naka(ms[i - 1])) m.reading = read;
      } else if (surface == "降り" && m.verb == "降りる" && after_subject(ms, i, WEATHER)) {
        m.reading = "ふり";  // 雨が降りそう: rain falls (降る), it does not get off (降りる)
      } else if (m.verb == "空く" && m.reading.starts_with("あ") && after_subject(ms, i, BELLY)) {
        m.reading.replace(0, std::string_view("あ").size(), "す");  // お腹が空いた: すいた
      }
    }
  }

  static constexpr std::array<std::string_view, 10> WEATHER{
      "雨", "雪", "大雨", "小雨", "大雪", "霧雨", "にわか雨", "雹", "霰", "みぞれ"};
  static constexpr std::array<std::string_view, 4> BELLY{"腹", "お腹", "おなか", "小腹"};

  // Whether ms[i] follows one of `subjects` and the particle が, も or は.
  template <std::size_t N>
  [[nodiscard]] bool after_subject(const std::vector<Morpheme>& ms, std::size_t i,
                                   const std::array<std::string_view, N>& subjects) const {
    if (i < 2 || ms[i - 1].role != Role::attach) return false;
    const std::string_view particle =
        text_.substr(ms[i - 1].begin, ms[i - 1].end - ms[i - 1].begin);
    if (particle != "が" && particle != "も" && particle != "は") return false;
    const std::string_view subject = text_.substr(ms[i - 2].begin, ms[i - 2].end - ms[i - 2].begin);
    return std::find(subjects.begin(), subjects.end(), subject) != subjects.end();
  }

  // 中 after a noun: じゅう, all through, after a place, the body or a whole
  // day or year (日本中, 体中, 一日中, 今日中); ちゅう, during, after an
  // activity or a week or month (授業中, 今週中, 午前中). Elsewhere the
  // dictionary's choice stands.
  [[nodiscard]] const char* reading_of_naka(const Morpheme& before) const {
    static constexpr std::array<std::string_view, 14> WHOLE{"今日", "今年", "一日", "一年", "年",
                                                            "世界", "体",   "家",   "町",   "国",
                                                            "部屋", "学校", "会社", "村"};
    static constexpr std::array<std::string_view, 10> DURING{
        "今週", "今月", "来週", "来月", "先週", "先月", "午前", "午後", "期間", "年度"};
    const std::string_view word = text_.substr(before.begin, before.end - before.begin);
    const auto among = [&](const auto& words) {
      return std::find(words.begin(), words.end(), word) != words.end();
    };
    if (before.number || before.place || among(WHOLE)) return "じゅう";
    if (before.sahen || among(DURING)) return "ちゅう";
    return nullptr;
  }

  // Reads the numeral of ms[first..last] with its counter and makes them one
  // morpheme.
  bool read_numeral(std::vector<Morpheme>& ms, std::size_t first, std::size_t last,
                    std::size_t piece_end) const {
    const std::size_t numeral_end = ms[last].end;
    const std::string_view numeral = text_.substr(ms[first].begin, numeral_end - ms[first].begin);
    const std::string_view after =
        text_.substr(numeral_end, advance(text_, numeral_end, 8) - numeral_end)
            .substr(0, piece_end - numeral_end);
    const char32_t before = code_point_before(text_, ms[first].begin);
    std::optional<NumeralReading> read = read_kanji_numeral(numeral, after, before);
    if (!read) return false;
    std::size_t end = last;
    if (read->counter_length > 0) {
      // The counter must be whole words of MeCab's.
      const std::size_t counter_end = advance(text_, numeral_end, read->counter_length);
      while (end + 1 < ms.size() && ms[end].end < counter_end && !ms[end + 1].forced &&
             ms[end + 1].role != Role::mark)
        ++end;
      if (ms[end].end != counter_end) {
        read = read_kanji_numeral(numeral, {}, before);
        if (!read) return false;
        end = last;
      }
    }
    ms[first].end = ms[end].end;
    ms[first].reading = std::move(read->reading);
    ms[first].role = Role::content;
    ms[first].noun = true;
    ms[first].numeral = false;
    ms[first].number = true;
    ms[first].closes = false;
    ms[first].sounds_wa = false;
    ms.erase(ms.begin() + static_cast<std::ptrdiff_t>(first + 1),
             ms.begin() + static_cast<std::ptrdiff_t>(end + 1));
    return true;
  }

  std::string_view text_;
  MeCab::Tagger& tagger_;
  MeCab::Lattice& lattice_;
  std::vector<Forced> fixed_;
  std::string sentence_;  // what MeCab reads
};

// Moves `byte` on by `count` code points of `text`; false when the text ends
// first.
bool move_on(std::string_view text, std::size_t& byte, std::size_t count) {
  for (; count > 0; --count) {
    if (byte >= text.size()) return false;
    byte += utf8_length(static_cast<unsigned char>(text[byte]));
  }
  return true;
}

// The fixed readings in bytes of `text`, in order; checked, their readings
// made hiragana, and those with nothing to read left out.
std::vector<Forced> settled_readings(std::string_view text, std::span<const FixedReading> fixed) {
  std::vector<const FixedReading*> order;
  order.reserve(fixed.size());
  for (const FixedReading& reading : fixed) {
    if (reading.length == 0) throw std::invalid_argument("a fixed reading covers no text");
    if (!is_valid_utf8(reading.reading))
      throw std::invalid_argument("a fixed reading is not valid UTF-8");
    order.push_back(&reading);
  }
  std::stable_sort(order.begin(), order.end(), [](const FixedReading* a, const FixedReading* b) {
    return a->start < b->start;
  });
  std::vector<Forced> out;
  std::size_t cp = 0;  // the code point at `byte`
  std::size_t byte = 0;
  for (const FixedReading* reading : order) {
    if (reading->start < cp) throw std::invalid_argument("fixed readings overlap");
    Forced forced;
    forced.source = static_cast<std::size_t>(reading - fixed.data());
    if (!move_on(text, byte, reading->start - cp))
      throw std::invalid_argument("a fixed reading reaches past the end of the text");
    forced.begin = byte;
    if (!move_on(text, byte, reading->length))
      throw std::invalid_argument("a fixed reading reaches past the end of the text");
    forced.end = byte;
    cp = reading->start + reading->length;
    const std::string hiragana = hiragana_of(reading->reading);
    for (std::size_t at = 0; at < hiragana.size();) {
      const char32_t c = next_code_point(hiragana, at);
      if (!is_control(c)) append_utf8(forced.reading, c);
    }
    if (forced.reading.empty()) continue;
    const std::string_view stretch = text.substr(forced.begin, forced.end - forced.begin);
    forced.apart = stretch.size() > LONGEST_CONSTRAINT ||
                   !all_of(stretch, [](char32_t c) { return !is_mecab_space(c); });
    out.push_back(std::move(forced));
  }
  return out;
}

}  // namespace

std::vector<MecabStretch> mecab_stretches(std::string_view text,
                                          std::span<const FixedReading> fixed, std::size_t length) {
  if (!is_valid_utf8(text)) throw std::invalid_argument("the text is not valid UTF-8");
  const std::vector<Forced> forced = settled_readings(text, fixed);
  std::vector<MecabStretch> out;
  std::size_t begin = 0;        // of the open stretch
  std::size_t begin_cp = 0;     // the code point at `begin`
  std::size_t first_fixed = 0;  // the open stretch's first fixed stretch
  const auto close = [&](std::size_t end, std::size_t fixed_end) {
    MecabStretch stretch{begin, end, {}};
    for (std::size_t i = first_fixed; i < fixed_end; ++i) {
      FixedReading reading = fixed[forced[i].source];
      reading.start -= begin_cp;
      stretch.fixed.push_back(std::move(reading));
    }
    for (std::size_t at = begin; at < end; at += utf8_length(static_cast<unsigned char>(text[at])))
      ++begin_cp;
    out.push_back(std::move(stretch));
    begin = end;
    first_fixed = fixed_end;
  };
  std::size_t next_fixed = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Step step = next_step(text, forced, next_fixed, at);
    at = step.end;
    next_fixed = step.fixed_end;
    if (at >= text.size() || at - begin < length) continue;
    if (is_cut(text, at, forced, next_fixed) || at - begin >= length + MECAB_SEARCH)
      close(at, next_fixed);
  }
  if (begin < text.size()) close(text.size(), forced.size());
  return out;
}

MecabDictionary::MecabDictionary(std::filesystem::path folder, std::unique_ptr<Model> model)
    : folder_(std::move(folder)), model_(std::move(model)) {}

MecabDictionary::~MecabDictionary() = default;

std::shared_ptr<const MecabDictionary> MecabDictionary::load(const std::filesystem::path& folder) {
  const std::string shown = folder.string();
  std::error_code error;
  if (!std::filesystem::is_regular_file(folder / "sys.dic", error)) {
    throw MecabError("no MeCab dictionary in " + shown +
                     " (Debian's package mecab-ipadic-utf8 installs it)");
  }
  // An empty settings file: MeCab reads nothing of ~/.mecabrc, $MECABRC or
  // /etc/mecabrc, which could add a user dictionary or point elsewhere.
  std::string argv0 = "mecab";
  std::string settings_option = "-r";
  std::string settings = "/dev/null";
  std::string folder_option = "-d";
  std::string dictionary = shown;
  char* argv[] = {argv0.data(), settings_option.data(), settings.data(), folder_option.data(),
                  dictionary.data()};
  auto model = std::make_unique<Model>();
  std::unique_ptr<MeCab::Tagger> tagger;
  std::unique_ptr<MeCab::Lattice> lattice;
  {
    const std::lock_guard lock(making_mutex());
    model->model.reset(MeCab::createModel(static_cast<int>(std::size(argv)), argv));
    if (!model->model) {
      const char* why = MeCab::getLastError();
      throw MecabError("cannot load the MeCab dictionary in " + shown + ": " +
                       (why != nullptr && *why != '\0' ? why : "no reason given"));
    }
    tagger.reset(model->model->createTagger());
    lattice.reset(model->model->createLattice());
  }
  const MeCab::DictionaryInfo* info = model->model->dictionary_info();
  const std::string charset =
      ascii_lower(info != nullptr && info->charset != nullptr ? info->charset : "");
  if (charset != "utf-8" && charset != "utf8") {
    throw MecabError("the MeCab dictionary in " + shown + " is in " +
                     (charset.empty() ? std::string("an unknown encoding") : charset) +
                     ", not UTF-8");
  }
  // IPAdic's layout: the reading is the eighth feature.
  if (!tagger || !lattice) throw MecabError("cannot use the MeCab dictionary in " + shown);
  constexpr std::string_view PROBE = "東京";
  lattice->set_sentence(PROBE.data(), PROBE.size());
  const MeCab::Node* node = tagger->parse(lattice.get()) ? lattice->bos_node()->next : nullptr;
  if (node == nullptr || node->feature == nullptr ||
      split_features(node->feature)[7] != "トウキョウ") {
    throw MecabError("the MeCab dictionary in " + shown + " is not IPAdic");
  }
  return std::shared_ptr<const MecabDictionary>(new MecabDictionary(folder, std::move(model)));
}

MecabConverter::MecabConverter(std::shared_ptr<const MecabDictionary> dictionary)
    : dictionary_(std::move(dictionary)), tagger_(std::make_unique<Tagger>()) {
  if (!dictionary_) throw std::invalid_argument("a MeCab converter needs a dictionary");
  MecabDictionary::Model& model = *dictionary_->model_;
  const std::lock_guard lock(making_mutex());
  tagger_->tagger.reset(model.model->createTagger());
  tagger_->lattice.reset(model.model->createLattice());
  if (!tagger_->tagger || !tagger_->lattice) {
    const char* why = MeCab::getLastError();
    throw MecabError(std::string("cannot start MeCab: ") +
                     (why != nullptr && *why != '\0' ? why : "no reason given"));
  }
}

MecabConverter::~MecabConverter() = default;

std::vector<std::string> MecabConverter::readings(std::string_view text) {
  std::vector<std::string> out;
  for (KanaSegment& segment : segments(text))
    if (!segment.reading.empty()) out.push_back(std::move(segment.reading));
  return out;
}

std::vector<KanaSegment> MecabConverter::segments(std::string_view text) {
  return segments(text, {});
}

std::vector<KanaSegment> MecabConverter::segments(std::string_view text,
                                                  std::span<const FixedReading> fixed) {
  if (!is_valid_utf8(text)) throw std::invalid_argument("the text is not valid UTF-8");
  return Reading(text, *tagger_->tagger, *tagger_->lattice, settled_readings(text, fixed)).run();
}

std::unique_ptr<MecabConverter> make_mecab_converter(
    std::shared_ptr<const MecabDictionary> dictionary) {
  return std::make_unique<MecabConverter>(std::move(dictionary));
}

}  // namespace tavimo
