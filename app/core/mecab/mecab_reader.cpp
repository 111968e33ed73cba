/*
 * Builds what the stretch pipeline needs to read with MeCab: a rule that cuts the text and a
 * function that makes converters. One builder takes a loaded dictionary and captures it for
 * converters on threads. The other captures just a folder, and its converters get the dictionary
 * from a mutex-guarded cache within their own process.
 */
#include "app/core/mecab/mecab_reader.hpp"

#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace tavimo {

std::shared_ptr<const MecabDictionary> shared_mecab_dictionary(
    const std::filesystem::path& folder) {
  static std::mutex mutex;
  static std::map<std::filesystem::path, std::shared_ptr<const MecabDictionary>> loaded;
  // Held while a dictionary loads, so that jobs that start together load it
  // once.
  const std::lock_guard lock(mutex);
  // Paths compare by their spelling, so two spellings of one folder load two dictionaries.
  const auto found = loaded.find(folder);
  if (found != loaded.end()) return found->second;
  // A throw here leaves the map untouched, so the next call tries again.
  std::shared_ptr<const MecabDictionary> dictionary = MecabDictionary::load(folder);
  loaded.emplace(folder, dictionary);
  return dictionary;
}

namespace {

CutRule mecab_cut(std::size_t stretch) {
  // Captured by value, since the rule outlives this call.
  return [stretch](std::string_view text, std::span<const FixedReading> fixed) {
    return mecab_stretches(text, fixed, stretch);
  };
}

}  // namespace

ReaderParts mecab_reader_parts(std::shared_ptr<const MecabDictionary> dictionary,
                               std::size_t stretch, MakeConverter unread) {
  // Checked before the move below, so a null fails here and not when a converter is made.
  if (!dictionary) throw std::invalid_argument("a MeCab reader needs a dictionary");
  return {mecab_cut(stretch),
          [dictionary = std::move(dictionary), unread = std::move(unread)] {
            return make_mecab_converter(dictionary, unread);
          },
          SideBySide::threads, FixedHandOver::to_converter};
}

ReaderParts mecab_reader(const KanaReaderSetup& setup, MakeConverter unread) {
  // Settled once, here; the dictionary itself is not loaded until a converter is made.
  const std::filesystem::path folder =
      setup.dictionary.empty() ? default_mecab_folder() : setup.dictionary;
  return {mecab_cut(MECAB_STRETCH),
          [folder, unread = std::move(unread)] {
            return make_mecab_converter(shared_mecab_dictionary(folder), unread);
          },
          SideBySide::workers, FixedHandOver::to_converter, true};
}

}  // namespace tavimo
