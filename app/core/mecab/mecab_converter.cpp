// The kana converter over MeCab and a dictionary of IPAdic's layout (Open
// JTalk's, or IPAdic itself); the only file that includes mecab.h.
//
// Facts about MeCab 0.996 that shape this file:
//  - A node's length is an unsigned short and a lattice takes memory for
//    every byte of its sentence, which it keeps for the next (some 4 MB for
//    4 KiB of text), so the text goes in pieces of a KiB or so, cut after the
//    end of a sentence where there is one.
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
#include <cstdint>
#include <functional>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "app/core/mecab/compounds.hpp"
#include "app/core/mecab/context_rules.hpp"
#include "app/core/mecab/ipadic_words.hpp"
#include "app/core/mecab/mecab_stretches.hpp"
#include "app/core/mecab/phrases.hpp"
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

using namespace mecab;

// MeCab keeps its last error in one buffer for the whole process, and does
// not say that making models, taggers and lattices is safe from several
// threads at once; they are made rarely, so they take turns.
std::mutex& making_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Whether a word's features are laid out as the converter reads them: a word
// of IPAdic's, or of Open JTalk's dictionary, which adds its accent and
// chain rule (see Features); the reading is the eighth field of both.
bool has_known_layout(std::string_view feature) {
  const Features features = split_features(feature);
  if (features[7] != "トウキョウ") return false;
  return features.count == IPADIC_FIELDS ||
         (features.count == ACCENT_FIELDS && !accent_parts(features[9]).empty());
}

// A stretch read as settled keeps the dictionary's word, and so its accent,
// where the dictionary reads it so too: an author's ruby over 箸 that says
// はし is said as 箸; one that says something else has no accent known.
void keep_accent(Morpheme& settled, std::string_view surface, const char* feature) {
  if (settled.number) return;
  const Morpheme word = morpheme_of(surface, split_features(feature));
  if (word.reading == settled.reading) settled.features = word.features;
}

// A constraint's feature: any part of speech; the dictionary's, where it has
// the stretch as one word.
constexpr const char* ANY_FEATURE = "*";

bool has_kanji(std::string_view text) {
  return !all_of(text, [](char32_t c) { return script_of(c) != Script::kanji; });
}

// Gives the converter for unread kanji, or none.
using UnreadConverter = std::function<KanaConverter*()>;

// One call of segments(): the text, cut into pieces for MeCab and read.
class Reading {
 public:
  Reading(std::string_view text, MeCab::Tagger& tagger, MeCab::Lattice& lattice,
          std::vector<Forced> fixed, UnreadConverter unread)
      : text_(text),
        tagger_(tagger),
        lattice_(lattice),
        fixed_(std::move(fixed)),
        unread_(std::move(unread)) {}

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
          read_piece(at, step.end, std::move(forced));
          for (const Morpheme& m : words_) phrases.add(m);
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
      byte = advance_code_points(piece, byte, code_point - cp);
      cp = code_point;
      return begin + byte;
    };
    std::size_t next_fixed = 0;
    for (FixedReading& number : read_numbers(piece)) {
      Forced forced{byte_at(number.start), byte_at(number.start + number.length),
                    std::move(number.reading), false, true};
      while (next_fixed < fixed.size() && fixed[next_fixed].end <= forced.begin)
        out.push_back(std::move(fixed[next_fixed++]));
      if (next_fixed < fixed.size() && fixed[next_fixed].begin < forced.end) {
        if (fixed[next_fixed].begin > forced.begin) lead_into(forced, fixed[next_fixed], out);
        continue;
      }
      out.push_back(std::move(forced));
    }
    while (next_fixed < fixed.size()) out.push_back(std::move(fixed[next_fixed++]));
    return out;
  }

  // A number whose counter the author's reading `author` covers alone (the
  // ruby of 3本《さんぼん》 stands on 本): where that reading begins as the
  // number's does, it holds the number's sound and is made to cover the
  // digits too; else the digits before it are read on their own, as a number
  // without a counter. Either way no digit is left unread before it.
  void lead_into(const Forced& number, Forced& author, std::vector<Forced>& out) const {
    std::size_t at = 0;
    std::size_t number_at = 0;
    if (next_code_point(author.reading, at) == next_code_point(number.reading, number_at)) {
      author.begin = number.begin;
      return;
    }
    const std::string_view digits = text_.substr(number.begin, author.begin - number.begin);
    std::vector<FixedReading> alone = read_numbers(digits);
    if (alone.size() == 1 && alone.front().start == 0 &&
        alone.front().length == count_code_points(digits))
      out.push_back({number.begin, author.begin, std::move(alone.front().reading), false, true});
  }

  // The morphemes of the piece from `begin` to `end`, with the stretches in
  // `fixed` read as given, in words_.
  void read_piece(std::size_t begin, std::size_t end, std::vector<Forced> fixed) {
    const std::vector<Forced> forced =
        with_numbers(begin, text_.substr(begin, end - begin), std::move(fixed));
    std::vector<Morpheme>& out = words_;
    out.clear();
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
    apply_context(text_, out, end);
    for (Morpheme& m : out)
      if (!m.forced && m.role != Role::mark && has_kanji(m.reading)) read_unread(m);
  }

  // The reading of a word whose kanji the dictionary left unread, by the
  // converter for them; a kanji is kept where that reads it as nothing, and
  // the word where it fails.
  void read_unread(Morpheme& m) {
    KanaConverter* converter = unread_();
    if (converter == nullptr) return;
    std::string reading;
    try {
      for (const KanaSegment& segment : converter->segments(m.reading))
        reading += segment.reading.empty() ? segment.original : segment.reading;
    } catch (const std::runtime_error&) {
      return;  // a word's reading is not worth the whole text
    }
    m.reading = std::move(reading);
  }

  // Appends the morphemes from `begin` to `end`, with the stretches in
  // `forced` read as given; those marked whole_words only where MeCab's
  // words begin and end with them as it reads the sentence without them.
  void read_sentence(std::size_t begin, std::size_t end, std::span<const Forced> forced,
                     std::vector<Morpheme>& out) {
    if (std::none_of(forced.begin(), forced.end(), [](const Forced& f) { return f.whole_words; })) {
      read_sentence_as_given(begin, end, forced, out);
      return;
    }
    std::vector<Forced> others;
    std::copy_if(forced.begin(), forced.end(), std::back_inserter(others),
                 [](const Forced& f) { return !f.whole_words; });
    std::vector<Morpheme> words;
    read_sentence_as_given(begin, end, others, words);
    std::vector<std::size_t> edges = {begin, end};
    for (const Morpheme& m : words) edges.insert(edges.end(), {m.begin, m.end});
    std::sort(edges.begin(), edges.end());
    const auto is_edge = [&](std::size_t at) {
      return std::binary_search(edges.begin(), edges.end(), at);
    };
    std::vector<Forced> kept;
    std::copy_if(forced.begin(), forced.end(), std::back_inserter(kept), [&](const Forced& f) {
      return !f.whole_words || (is_edge(f.begin) && is_edge(f.end));
    });
    read_sentence_as_given(begin, end, kept, out);
  }

  void read_sentence_as_given(std::size_t begin, std::size_t end, std::span<const Forced> forced,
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
    prefetch_features();
    const char* sentence = lattice_.sentence();
    const std::size_t first = out.size();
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
        if (node->feature != nullptr)
          keep_accent(out.back(), piece.substr(at, node->length), node->feature);
        ++kept;
      } else {
        Morpheme m = morpheme_of(piece.substr(at, node->length), features_of(node));
        m.begin = begin + at;
        m.end = begin + after;
        out.push_back(std::move(m));
      }
      done = after;
    }
    if (done < piece.size()) out.push_back(mark_of(text_, begin + done, begin + piece.size()));
    voice_compounds_held_whole(begin, std::span(out).subspan(first));
    return kept == forced.size();
  }

  // The features of the words MeCab chose lie scattered over the
  // dictionary's mapping, mostly out of every cache; asked for all at once,
  // their loads overlap rather than each word waiting for its own.
  void prefetch_features() const {
    for (const MeCab::Node* node = lattice_.bos_node(); node != nullptr; node = node->next)
      if (node->feature != nullptr) __builtin_prefetch(node->feature);
  }

  // Voices the second of two nouns that MeCab read apart where the
  // dictionary holds the two as one word, voiced (色 + 黒, いろぐろ): a
  // lattice node that starts with the first and ends with the second.
  void voice_compounds_held_whole(std::size_t begin, std::span<Morpheme> ms) {
    for (std::size_t i = 1; i < ms.size(); ++i) {
      const Morpheme& first = ms[i - 1];
      Morpheme& second = ms[i];
      if (!joins_into_compound(first, second) || voiced(second.reading).empty()) continue;
      const std::size_t length = second.end - first.begin;
      for (const MeCab::Node* node = lattice_.begin_nodes(first.begin - begin); node != nullptr;
           node = node->bnext) {
        if (node->stat != MECAB_NOR_NODE || node->length != length || node->feature == nullptr)
          continue;
        const Morpheme whole = morpheme_of(text_.substr(first.begin, length), features_of(node));
        if (whole_voices_second(first.reading, second.reading, whole.reading)) {
          second.reading = voiced(second.reading);
          break;
        }
      }
    }
  }

  // A node's features. They lie in the dictionary, which outlives every
  // reading, so the words may keep views of them.
  static Features features_of(const MeCab::Node* node) {
    return split_features(node->feature != nullptr ? node->feature : "");
  }

  std::string_view text_;
  MeCab::Tagger& tagger_;
  MeCab::Lattice& lattice_;
  std::vector<Forced> fixed_;
  UnreadConverter unread_;
  std::string sentence_;  // what MeCab reads
  // The morphemes of the piece in hand, kept from one piece to the next so
  // that each does not grow a vector of its own.
  std::vector<Morpheme> words_;
};

}  // namespace

MecabDictionary::MecabDictionary(std::filesystem::path folder, std::unique_ptr<Model> model)
    : folder_(std::move(folder)), model_(std::move(model)) {}

MecabDictionary::~MecabDictionary() = default;

std::filesystem::path default_mecab_folder() {
  constexpr std::string_view FOLDER = "naist-jdic";
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::filesystem::path("/usr/share/tavimo") / FOLDER;
  const std::filesystem::path beside = self.parent_path() / FOLDER;
  if (std::filesystem::is_directory(beside, error)) return beside;
  // Where the install rules put it: <prefix>/share/tavimo, seen from the
  // program in <prefix>/bin or from its helpers (the kana worker, which
  // reads with it) in <prefix>/lib/tavimo.
  std::filesystem::path prefix = self.parent_path().parent_path();
  if (self.parent_path().filename() == "tavimo" && prefix.filename() == "lib")
    prefix = prefix.parent_path();
  return prefix / "share" / "tavimo" / FOLDER;
}

std::shared_ptr<const MecabDictionary> MecabDictionary::load(const std::filesystem::path& folder) {
  const std::string shown = folder.string();
  std::error_code error;
  if (!std::filesystem::is_regular_file(folder / "sys.dic", error)) {
    throw MecabError("no MeCab dictionary in " + shown +
                     " (Debian's package open-jtalk-mecab-naist-jdic installs it)");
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
  if (!tagger || !lattice) throw MecabError("cannot use the MeCab dictionary in " + shown);
  constexpr std::string_view PROBE = "東京";
  lattice->set_sentence(PROBE.data(), PROBE.size());
  const MeCab::Node* node = tagger->parse(lattice.get()) ? lattice->bos_node()->next : nullptr;
  if (node == nullptr || node->feature == nullptr || !has_known_layout(node->feature)) {
    throw MecabError("the MeCab dictionary in " + shown +
                     " is neither Open JTalk's dictionary nor IPAdic");
  }
  return std::shared_ptr<const MecabDictionary>(new MecabDictionary(folder, std::move(model)));
}

MecabConverter::MecabConverter(std::shared_ptr<const MecabDictionary> dictionary,
                               MakeConverter unread)
    : dictionary_(std::move(dictionary)),
      tagger_(std::make_unique<Tagger>()),
      make_unread_(std::move(unread)) {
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

std::vector<KanaSegment> MecabConverter::convert(std::string_view text,
                                                 std::span<const FixedReading> fixed) {
  const UnreadConverter unread = [this]() -> KanaConverter* {
    if (!unread_ && make_unread_) unread_ = make_unread_();
    return unread_.get();
  };
  return Reading(text, *tagger_->tagger, *tagger_->lattice, mecab::settled_readings(text, fixed),
                 unread)
      .run();
}

std::unique_ptr<MecabConverter> make_mecab_converter(
    std::shared_ptr<const MecabDictionary> dictionary, MakeConverter unread) {
  return std::make_unique<MecabConverter>(std::move(dictionary), std::move(unread));
}

}  // namespace tavimo
