#pragma once

namespace tavimo {

// The user's lasting choices beside the window's own controls: which reader
// gives the kana and where the voice comes from. The window keeps them across
// runs; tavimo-convert takes them as options.

// Which reader gives a job the kana of its text; a job's request names one.
enum class KanaReaderChoice {
  kakasi,  // KAKASI, in this process or in kana worker processes
  mecab,   // MeCab with its IPAdic dictionary, on threads of this process
};

// Where sound.mp3 comes from. Online, 男 and 女 choose between the Google and
// the Papago service; locally, between the male and the female variant of
// the voice on this machine, which needs no network.
enum class VoiceSource {
  online,
  local,
};

}  // namespace tavimo
