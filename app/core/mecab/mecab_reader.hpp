#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>

#include "app/core/kakasi/kana_reader.hpp"
#include "app/core/mecab/mecab_converter.hpp"

namespace tavimo {

// The program's one dictionary in `folder`: loaded the first time a reader
// asks for it, from whichever thread, and kept for every job after. A
// dictionary that cannot be loaded throws MecabError and is looked for again
// the next time, so that installing it needs no restart.
[[nodiscard]] std::shared_ptr<const MecabDictionary> shared_mecab_dictionary(
    const std::filesystem::path& folder = IPADIC_UTF8_FOLDER);

// The MeCab reader over `dictionary`. It cuts the text by MeCab's cut rule
// (mecab_stretches, stretches of `stretch` bytes) and takes the author's
// fixed readings. With `cores` of two or more it reads that many stretches
// side by side, on threads of its own with a converter each, at most twice
// as many out at once, and hands them over in order; with one it reads on
// the calling thread.
[[nodiscard]] std::unique_ptr<KanaReader> make_mecab_reader(
    std::shared_ptr<const MecabDictionary> dictionary, unsigned cores,
    std::size_t stretch = MECAB_STRETCH);

}  // namespace tavimo
