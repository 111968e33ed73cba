#pragma once

namespace tavimo {

// The user's lasting choices beside the window's own controls: which reader
// gives the kana (where the voice comes from is the speech part's, in
// speech/voice_choice.hpp). The window keeps them across runs;
// tavimo-convert takes them as options.

// Which reader gives a job the kana of its text; a job's request names one.
enum class KanaReaderChoice {
  kakasi,  // KAKASI, in this process or in kana worker processes
  mecab,   // MeCab with its IPAdic dictionary, on threads of this process
};

}  // namespace tavimo
