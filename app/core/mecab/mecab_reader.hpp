#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>

#include "app/core/mecab/mecab_converter.hpp"
#include "app/core/mecab/mecab_stretches.hpp"
#include "app/core/reading/kana_reader.hpp"
#include "app/core/reading/stretch_pipeline.hpp"

namespace tavimo {

// The program's one dictionary in `folder`: loaded the first time a reader
// asks for it, from whichever thread, and kept for every job after. A
// dictionary that cannot be loaded throws MecabError and is looked for again
// the next time, so that installing it needs no restart.
[[nodiscard]] std::shared_ptr<const MecabDictionary> shared_mecab_dictionary(
    const std::filesystem::path& folder = default_mecab_folder());

// The MeCab reader over `dictionary` for the stretch pipeline: MeCab's cut
// rule (mecab_stretches, stretches of `stretch` bytes) and a converter over
// the dictionary for each thread, read side by side on threads of the
// program, each reading the kanji the dictionary leaves unread with a
// converter of its own from `unread` (none when empty); it takes the
// author's fixed readings.
[[nodiscard]] ReaderParts mecab_reader_parts(std::shared_ptr<const MecabDictionary> dictionary,
                                             std::size_t stretch = MECAB_STRETCH,
                                             MakeConverter unread = {});

// The program's MeCab reader: the same over the dictionary in the setup's
// dictionary folder (default_mecab_folder() when it names none), read only in
// kana worker processes, each loading it when it makes its converter (which
// throws MecabError, saying why, when it cannot). A dictionary is data from
// outside: one damaged inside, past what loading can check, crashes MeCab,
// and then a worker, never the program.
[[nodiscard]] ReaderParts mecab_reader(const KanaReaderSetup& setup, MakeConverter unread = {});

}  // namespace tavimo
