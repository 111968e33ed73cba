#include "app/core/kakasi/kana_reader.hpp"

#include <algorithm>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/core/kakasi/kana_pool.hpp"
#include "app/core/mecab/mecab_reader.hpp"
#include "app/core/text/japanese.hpp"
#include "app/core/text/utf8.hpp"

namespace tavimo {
namespace {

// A kana, a kanji or an ASCII letter or digit: where KAKASI starts a new
// segment after a space or a mark.
bool is_word_character(char32_t code) {
  if ((code >= U'0' && code <= U'9') || (code >= U'A' && code <= U'Z') ||
      (code >= U'a' && code <= U'z'))
    return true;
  const Script script = script_of(code);
  return script == Script::hiragana || script == Script::katakana || script == Script::kanji;
}

// Whether KAKASI starts a new segment at an ideographic space after `code`.
bool cut_after(char32_t code) { return code != U'っ' && is_word_character(code); }

// KAKASI, or the converter that stands in for it: in this process, or in a
// pool of kana workers while they work. The stretches go out in order; those
// the pool held when it failed are read here, in order, before the rest.
// Those it held when a worker stopped answering go to new workers instead.
class KakasiReader final : public KanaReader {
 public:
  KakasiReader(const KanaReaderSetup& setup, unsigned cores, Diagnostics diagnostics)
      : setup_(setup), cores_(cores), diagnostics_(std::move(diagnostics)) {}

  // KAKASI has no way to be told a reading, so fixed readings are passed by.
  bool read(std::string_view text, std::span<const FixedReading> /*fixed*/,
            const std::stop_token& stop, const Take& take) override {
    std::unique_ptr<KanaPool> pool = needs_pool(text) ? start_pool() : nullptr;
    // The stretches the pool holds, oldest first; those to hand out again
    // before the rest; and where the next new one begins.
    std::deque<Stretch> out;
    std::deque<Stretch> again;
    std::size_t from = 0;
    // Where the stretch begins that a worker last stopped answering on.
    std::optional<std::size_t> stalled_at;
    const auto next_stretch = [&] {
      if (!again.empty()) {
        const Stretch stretch = again.front();
        again.pop_front();
        return stretch;
      }
      const Stretch stretch{from, kakasi_stretch_end(text, from)};
      from = stretch.second;
      return stretch;
    };
    while (from < text.size() || !out.empty() || !again.empty()) {
      std::vector<KanaSegment> segments;
      if (pool) {
        try {
          while ((from < text.size() || !again.empty()) && out.size() < pool->capacity()) {
            const Stretch stretch = next_stretch();
            out.push_back(stretch);
            pool->submit(text.substr(stretch.first, stretch.second - stretch.first));
          }
          std::optional<std::vector<KanaSegment>> got = pool->next(stop);
          if (!got) return false;
          segments = std::move(*got);
          out.pop_front();
        } catch (const KanaWorkerSilence& silence) {
          pool.reset();
          if (stop.stop_requested()) return false;
          // Read here, a stretch that KAKASI never finishes would hang the
          // job beyond any stop request: it goes to new workers, once.
          const std::size_t at = out.front().first;
          if (stalled_at == at) {
            throw std::runtime_error(
                "the kana workers stopped answering twice on the text from "
                "character " +
                std::to_string(code_points_before(text, at) + 1));
          }
          stalled_at = at;
          again.insert(again.begin(), out.begin(), out.end());
          out.clear();
          say(std::string(silence.what()) + "; reading on in new kana workers");
          pool = start_pool();
          continue;
        } catch (const KanaPoolFailure& failure) {
          pool.reset();
          // Workers that end because the job is being stopped are no news.
          if (stop.stop_requested()) return false;
          say("kana workers failed (" + std::string(failure.what()) +
              "); reading the rest of the text in this process");
          // What they held goes first, then what was to go to them again.
          out.insert(out.end(), again.begin(), again.end());
          again.clear();
          continue;
        }
      } else {
        Stretch stretch;
        if (out.empty()) {
          stretch = next_stretch();
        } else {
          stretch = out.front();
          out.pop_front();
        }
        segments = converter().segments(text.substr(stretch.first, stretch.second - stretch.first));
      }
      take(std::move(segments));
      if (stop.stop_requested()) return false;
    }
    return true;
  }

 private:
  // Where a stretch begins and ends, in bytes.
  using Stretch = std::pair<std::size_t, std::size_t>;

  static std::size_t code_points_before(std::string_view text, std::size_t at) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < at; ++i)
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
    return count;
  }

  // Whether `text` is read in worker processes: not with a converter of the
  // setup's, with fewer than two cores, or for a text of one stretch.
  bool needs_pool(std::string_view text) const {
    return !setup_.make_converter && cores_ >= 2 && kakasi_stretch_end(text, 0) != text.size();
  }

  // Worker processes, or none when they cannot start.
  std::unique_ptr<KanaPool> start_pool() {
    try {
      return std::make_unique<KanaPool>(
          setup_.kana_program.empty() ? default_kana_program() : setup_.kana_program, cores_,
          setup_.answer_within);
    } catch (const KanaPoolFailure& failure) {
      say("no kana workers (" + std::string(failure.what()) +
          "); reading the text in this process");
      return nullptr;
    }
  }

  KanaConverter& converter() {
    if (!converter_)
      converter_ = setup_.make_converter ? setup_.make_converter() : make_kakasi_converter();
    return *converter_;
  }

  void say(const std::string& line) const {
    if (diagnostics_) diagnostics_(line);
  }

  const KanaReaderSetup setup_;
  const unsigned cores_;
  const Diagnostics diagnostics_;
  std::unique_ptr<KanaConverter> converter_;
};

}  // namespace

std::size_t kakasi_stretch_end(std::string_view text, std::size_t from, std::size_t length) {
  if (text.size() - from <= length) return text.size();
  const std::size_t limit = std::min(text.size(), from + length + KAKASI_SEARCH);
  std::size_t start = from + length;
  while ((static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  // The first place in [start, limit) where `cut(before, code)` holds, or
  // the first character boundary from `limit` on.
  const auto first_place = [&](auto cut) {
    std::size_t at = start;
    char32_t before = code_point_before(text, at);
    while (at < limit) {
      std::size_t next = at;
      const char32_t code = next_code_point(text, next);
      if (cut(before, code)) return at;
      before = code;
      at = next;
    }
    return at;
  };
  const std::size_t space = first_place(
      [](char32_t before, char32_t code) { return code == U'\u3000' && cut_after(before); });
  if (space < limit) return space;
  return first_place([](char32_t before, char32_t code) {
    return (before == U'。' || before == U'、') && is_word_character(code);
  });
}

std::unique_ptr<KanaReader> make_kana_reader(KanaReaderChoice choice, const KanaReaderSetup& setup,
                                             unsigned cores, Diagnostics diagnostics) {
  switch (choice) {
    case KanaReaderChoice::kakasi:
      return std::make_unique<KakasiReader>(setup, cores, std::move(diagnostics));
    case KanaReaderChoice::mecab:
      try {
        const std::filesystem::path folder = setup.mecab_dictionary.empty()
                                                 ? std::filesystem::path(IPADIC_UTF8_FOLDER)
                                                 : setup.mecab_dictionary;
        return make_mecab_reader(shared_mecab_dictionary(folder), cores);
      } catch (const MecabError& error) {
        throw KanaReaderUnavailable(error.what());
      }
  }
  throw std::invalid_argument("no such kana reader");
}

}  // namespace tavimo
