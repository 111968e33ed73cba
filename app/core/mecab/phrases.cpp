#include "app/core/mecab/phrases.hpp"

#include <utility>

#include "app/core/text/utf8.hpp"

namespace tavimo::mecab {
namespace {

bool ends_in_ha_or_he(std::string_view reading) {
  return reading.ends_with("は") || reading.ends_with("へ");
}

// What the accent step reads of a morpheme, but its reading. A stretch read
// as settled is a noun whose accent is not known.
accent::Word accent_word(std::string_view text, const Morpheme& m) {
  const Features& f = m.features;
  accent::Word w;
  w.surface = text.substr(m.begin, m.end - m.begin);
  w.part_of_speech = m.role == Role::mark ? std::string_view("記号")
                     : f.count > 0        ? f[0]
                     : m.noun             ? std::string_view("名詞")
                                          : std::string_view();
  w.detail = f[1];
  w.detail2 = f[2];
  w.conjugation = f[4];
  w.form = f[5];
  w.base = f[6];
  w.pronunciation = f[8];
  w.accent = f[9];
  w.chain_rule = f[10];
  w.number = m.number;
  return w;
}

}  // namespace

void Phrases::add(const Morpheme& m) {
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
      add(m);
      return;
    }
    start(m, mark);
  }
  if (m.closes) open_.closed = true;
}

void Phrases::finish() {
  close();
  held_ = false;
  emit();
}

bool Phrases::after_sentence_end(std::size_t at) const {
  if (at == 0 || at >= text_.size() || !ends_sentence(code_point_before(text_, at))) return false;
  return starts_word(next_code_point(text_, at));
}

bool Phrases::starts_phrase(const Morpheme& m) const {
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

void Phrases::start(const Morpheme& m, bool marks) {
  open_ = Open{true, m.begin, m.end, m.reading, marks, false};
  last_ = Last{m.role, m.noun, m.sahen, m.closes, m.sounds_wa, m.forced};
  words_.clear();
  reading_sizes_.clear();
  keep_word(m);
}

void Phrases::extend(const Morpheme& m) {
  open_.end = m.end;
  open_.reading += m.reading;
  last_ = Last{m.role, m.noun, m.sahen, m.closes, m.sounds_wa, m.forced};
  keep_word(m);
}

void Phrases::keep_word(const Morpheme& m) {
  words_.push_back(accent_word(text_, m));
  reading_sizes_.push_back(m.reading.size());
}

void Phrases::close() {
  if (!open_.active) return;
  if (!open_.marks && !last_.closes && !last_.sounds_wa && ends_in_ha_or_he(open_.reading)) {
    held_ = true;
    return;
  }
  emit();
}

void Phrases::emit() {
  if (!open_.active) return;
  std::size_t at = 0;
  for (std::size_t i = 0; i < words_.size(); ++i) {
    words_[i].reading = std::string_view(open_.reading).substr(at, reading_sizes_[i]);
    at += reading_sizes_[i];
  }
  // Marks alone are their own accent.
  std::string accent = open_.marks ? open_.reading : std::string();
  if (!open_.marks) marker_.mark(words_, accent);
  out_.push_back({std::string(text_.substr(open_.begin, open_.end - open_.begin)),
                  std::move(open_.reading), true, std::move(accent)});
  open_ = Open{};
}

}  // namespace tavimo::mecab
