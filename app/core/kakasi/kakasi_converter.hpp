#pragma once

#include <memory>

#include "app/core/reading/kana_converter.hpp"

namespace tavimo {

// The converter over the KAKASI library. KAKASI keeps its state in globals:
// converters on several threads of a process take turns, so a text is read
// side by side in kana worker processes instead. It takes no fixed readings.
[[nodiscard]] std::unique_ptr<KanaConverter> make_kakasi_converter();

}  // namespace tavimo
