#pragma once

namespace tavimo {

// The window's two choices that together pick the voice that reads
// sound.mp3; the table of voices (voices.hpp) says which voice each pair is.

// Where the voice comes from: the ⚙ menu's 音声 section, kept across runs.
// Online voices need a network; the voice on this machine needs none.
enum class VoiceSource {
  online,
  local,
};

// Which of the source's voices reads: the radio buttons "男" and "女".
enum class SpeakerGender { male, female };

}  // namespace tavimo
