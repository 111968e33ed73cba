#pragma once

#include <cstddef>
#include <functional>

#include "app/core/speech/speech_stage.hpp"

namespace tavimo {

// Told, on the thread that saves, each time a part of the text's audio has
// been written: the parts written so far and the number of parts. What it
// throws fails the save.
using SpeechProgress = std::function<void(std::size_t done, std::size_t total)>;

// The Papago voice: a wendrel::Wendrel client for the text in Korean, every
// other setting at the library's default (speaker kyuri, normal speed).
// `progress`, when set, is told of each part as it is written.
[[nodiscard]] SpeechClientFactory papago_voice(SpeechProgress progress = {});

// The Google voice: a wendrel::GoogleTts client for the text in Korean, at the
// base address in force when the stage asks for it; `progress` as above.
[[nodiscard]] SpeechClientFactory google_voice(SpeechProgress progress = {});

// The two online voices the window offers: Papago for "女", Google otherwise.
[[nodiscard]] SpeechVoices online_voices();

}  // namespace tavimo
