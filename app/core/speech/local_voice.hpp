#pragma once

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>

#include "app/core/app_state.hpp"
#include "app/core/log/diagnostics.hpp"
#include "app/core/speech/speech_stage.hpp"
#include "wendrel/local_tts.hpp"
#include "wendrel/transfer.hpp"

namespace tavimo {

// How long the voice on this machine may go without a word (some audio, a
// part done) before it is given up: espeak-ng speaks a part in a fraction of
// a second, so only a voice lost on its data is ever this slow.
inline constexpr std::chrono::milliseconds VOICE_ANSWER_WITHIN{30'000};

// Where the voice's helper, tavimo-voice, is: beside the running program
// (the build tree), or in <prefix>/lib/tavimo when the program is installed
// in <prefix>/bin.
[[nodiscard]] std::filesystem::path default_voice_program();

// How the voice on this machine runs.
struct LocalVoiceSetup {
  // The helper; default_voice_program() when empty.
  std::filesystem::path program = {};
  // espeak-ng's data folder; the system's when empty.
  std::filesystem::path data_folder = {};
  std::chrono::milliseconds answer_within = VOICE_ANSWER_WITHIN;
};

// The voice on this machine for one text: wendrel::LocalTts, run in a
// helper process of its own (tavimo-voice) for each save, so that espeak-ng
// on damaged data can end only the helper. The text is checked here, as
// LocalTts checks it, when the client is made (std::invalid_argument), and
// cut as the voice cuts it, to know whether it says anything.
//
// save() writes the audio as the helper sends it, whole or not at all:
// sound.mp3 takes its place only once the helper says the audio is whole.
// The helper's failures come back as the library's (LocalTtsError for the
// voice data and espeak-ng, with the library's message); a helper that ends
// without a word (a crash), cannot start or goes quiet for `answer_within`
// is a LocalTtsError that says so. A stop request ends the helper at once
// and throws wendrel::Cancelled. What the helper printed on its standard
// error (espeak-ng's complaints about its data, which may hold any bytes)
// goes to `diagnostics`, a bounded number of lines, each made safe for one
// line (escaped_line).
class LocalVoiceClient final : public SpeechClient {
 public:
  LocalVoiceClient(std::string text, wendrel::VoiceGender gender, LocalVoiceSetup setup,
                   wendrel::TransferSettings transfer = {}, Diagnostics diagnostics = {});

  void save(const std::filesystem::path& file, std::stop_token stop) const override;
  [[nodiscard]] bool says_something() const override;

  // The library's client in this process, which checked the text and knows
  // what it reads; it never speaks here.
  [[nodiscard]] const wendrel::LocalTts& library_client() const { return tts_; }

 private:
  const wendrel::LocalTts tts_;
  // Whether the text is cut into any part to read: asked once, as cutting a
  // long text takes a while.
  const bool says_something_;
  const LocalVoiceSetup setup_;
  const Diagnostics diagnostics_;
};

}  // namespace tavimo
