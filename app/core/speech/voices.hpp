#pragma once

#include "app/core/speech/speech_stage.hpp"

namespace tavimo {

// The Papago voice: a wendrel::Wendrel client for the text in Korean, every
// other setting at the library's default (speaker kyuri, normal speed).
[[nodiscard]] SpeechClientFactory papago_voice();

// The Google voice: a wendrel::GoogleTts client for the text in Korean, at the
// base address in force when the stage asks for it.
[[nodiscard]] SpeechClientFactory google_voice();

// The two online voices the window offers: Papago for "女", Google otherwise.
[[nodiscard]] SpeechVoices online_voices();

}  // namespace tavimo
