#pragma once

namespace tavimo {

// The user's lasting choices beside the window's own controls: which reader
// gives the kana (KanaReaderChoice, one of the reader table's rows, see
// readers/readers.hpp) and where the voice comes from. The window keeps them
// across runs; tavimo-convert takes them as options.

// Where sound.mp3 comes from. Online, 男 and 女 choose between the Google and
// the Papago service; locally, between the male and the female variant of
// the voice on this machine, which needs no network.
enum class VoiceSource {
  online,
  local,
};

}  // namespace tavimo
