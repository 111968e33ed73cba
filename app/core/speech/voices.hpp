#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "app/core/app_state.hpp"
#include "app/core/log/diagnostics.hpp"
#include "app/core/speech/local_voice.hpp"
#include "app/core/speech/speech_stage.hpp"
#include "wendrel/speech_client.hpp"

namespace tavimo {

// Told, on the thread that saves, each time a part of the text's audio has
// been written: the parts written so far and the number of parts. What it
// throws fails the save.
using SpeechProgress = std::function<void(std::size_t done, std::size_t total)>;

// The program's own variable for the Google voice's base address (a test
// server, say); when set and not empty it is given to the client as its
// address, over the library's WENDREL_GOOGLE_TTS_ENDPOINT.
inline constexpr std::string_view GOOGLE_ENDPOINT_ENV = "TAVIMO_GOOGLE_TTS_ENDPOINT";

// How many parts of a text the voices ask for at once when
// WENDREL_MAX_PARALLEL does not say (it is unset or empty): a long text's
// audio arrives about four times sooner from a slow service.
inline constexpr int SPEECH_PARTS_IN_FLIGHT = 4;

// Any client of the speech library as the stage's SpeechClient: one adapter
// for every voice.
template <wendrel::SpeechClient Client>
class LibraryVoice final : public SpeechClient {
 public:
  explicit LibraryVoice(Client client) : client_(std::move(client)) {}
  void save(const std::filesystem::path& file, std::stop_token stop) const override {
    client_.save(file, std::move(stop));
  }
  // Whether the client cuts its text into any part to read.
  [[nodiscard]] bool says_something() const override {
    if constexpr (requires { client_.parts(); }) {
      return !client_.parts().empty();
    } else if constexpr (requires { client_._tokenize(client_.text()); }) {
      return !client_._tokenize(client_.text()).empty();
    } else {
      return true;
    }
  }
  // The library's client, as it was made.
  [[nodiscard]] const Client& client() const { return client_; }

 private:
  Client client_;
};

// The factory of a voice whose client `make(text)` builds; what `make`
// throws (a text the client refuses) passes to the stage.
//   SpeechClientFactory papago = library_voice([](const std::string& text) {
//     return wendrel::Wendrel(text, "ko");
//   });
template <typename Make>
[[nodiscard]] SpeechClientFactory library_voice(Make make) {
  return [make = std::move(make)](const std::string& text) -> std::unique_ptr<SpeechClient> {
    using Client = std::decay_t<decltype(make(text))>;
    return std::make_unique<LibraryVoice<Client>>(make(text));
  };
}

// The settings the program gives every voice's client: SPEECH_PARTS_IN_FLIGHT
// parts in flight unless WENDREL_MAX_PARALLEL is set and not empty (then the
// library takes it, and refuses a bad value when the client is made), and
// `progress`.
[[nodiscard]] wendrel::TransferSettings program_transfer(SpeechProgress progress = {});

// The Papago voice: a wendrel::Wendrel client for the text in Korean, every
// other setting at the library's default (speaker kyuri, normal speed).
// `progress`, when set, is told of each part as it is written.
[[nodiscard]] SpeechClientFactory papago_voice(SpeechProgress progress = {});

// The Google voice: a wendrel::GoogleTts client for the text in Korean, at the
// base address in force when the stage asks for it (TAVIMO_GOOGLE_TTS_ENDPOINT,
// else the library's default); `progress` as above.
[[nodiscard]] SpeechClientFactory google_voice(SpeechProgress progress = {});

// What the program's voices are made with, the same for every voice of a
// front end.
struct VoiceSetup {
  // Told of each part as it is written.
  SpeechProgress progress = {};
  // Hears what a voice's helper printed on its standard error (espeak-ng's
  // complaints about its data), made safe for one line. None: dropped.
  Diagnostics diagnostics = {};
  // How the voice on this machine runs: its helper program and espeak-ng's
  // data folder (the defaults when empty).
  LocalVoiceSetup local = {};
};

// The voice on this machine, which needs no network: a wendrel::LocalTts for
// the text in Korean, espeak-ng's female variant for SpeakerGender::female
// and its male one otherwise, run in its helper process (LocalVoiceClient),
// from espeak-ng's data in `setup.local.data_folder` (empty: the system's).
// Its audio is whole at the path or not there at all; missing or damaged
// voice data fails the save with a wendrel::LocalTtsError that names what is
// wrong, and so does a helper that crashes on it. `setup.progress` as above.
[[nodiscard]] SpeechClientFactory local_voice(SpeakerGender gender, VoiceSetup setup = {});

// One voice of the program, a row of its table: the one place that says
// which voices there are, how the window picks each and how tavimo-convert
// names it. The window's speech stage and tavimo-convert both choose from it.
struct Voice {
  // Its name for tavimo-convert's --voice; empty: the command line has none.
  std::string_view name;
  // The window's choices that pick it: the ⚙ menu's 音声, the 男/女 buttons.
  VoiceSource source;
  SpeakerGender gender;
  // What it is, in English, for the usage text.
  std::string_view label;
  // The factory of its clients, made with what the front end gives every
  // voice.
  SpeechClientFactory (*make)(const VoiceSetup& setup);
};

// The table (in voices.cpp), in the order tavimo-convert's usage names the
// voices. Online, 女 is Naver Papago's voice ("papago") and 男 Google
// Translate's ("google"); on this machine, 男 and 女 are espeak-ng's male
// ("offline") and female variants.
[[nodiscard]] std::span<const Voice> voice_table();

// The voice named `name` on the command line; nullptr for a name that no
// voice has (the empty name included).
[[nodiscard]] const Voice* voice_row(std::string_view name);

// The voices the window offers: one for every row of the table, made with
// `setup`.
[[nodiscard]] SpeechVoices program_voices(const VoiceSetup& setup = {});

// Those of them that come from `source`: the online voices alone, say.
[[nodiscard]] SpeechVoices voices_from(VoiceSource source, const VoiceSetup& setup = {});

}  // namespace tavimo
