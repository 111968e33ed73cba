/*
 * Makes the factories that turn a text into a speech client, one for each kind of voice. A factory
 * keeps the progress callback and builds a new client on each call, so the environment variables
 * are read then and not when the factory is made. The online voices go through `library_voice` and
 * share `program_transfer`; the local one fills in its own settings.
 */
#include "app/core/speech/voices.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "wendrel/google_tts.hpp"
#include "wendrel/local_tts.hpp"
#include "wendrel/transfer.hpp"
#include "wendrel/tts.hpp"

namespace tavimo {
namespace {

// A variable that is set but empty counts as unset. The name is copied because getenv needs a
// terminated string, which a string_view does not promise, and the value because a later change to
// the environment may overwrite it.
std::optional<std::string> variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace

wendrel::TransferSettings program_transfer(SpeechProgress progress) {
  wendrel::TransferSettings settings;
  // The variable stays the user's way to choose; only without it does the
  // program ask for more than the library's one part at a time.
  if (!variable(wendrel::MAX_PARALLEL_ENV)) settings.max_parallel = SPEECH_PARTS_IN_FLIGHT;
  settings.progress = std::move(progress);
  return settings;
}

SpeechClientFactory papago_voice(SpeechProgress progress) {
  // The captured `progress` is const here, so each client gets a copy and the factory can be
  // called again.
  return library_voice([progress = std::move(progress)](const std::string& text) {
    return wendrel::Wendrel(text, "ko", "com", "normal", "f", true,
                            wendrel::default_pre_processor_funcs(),
                            wendrel::default_tokenizer_func(), program_transfer(progress));
  });
}

SpeechClientFactory google_voice(SpeechProgress progress) {
  return library_voice([progress = std::move(progress)](const std::string& text) {
    return wendrel::GoogleTts(text, "ko", variable(GOOGLE_ENDPOINT_ENV),
                              program_transfer(progress));
  });
}

LocalVoiceFactory local_voice(SpeechProgress progress, std::filesystem::path data_folder) {
  return [progress = std::move(progress), data_folder = std::move(data_folder)](
             const std::string& text, SpeakerGender gender) -> std::unique_ptr<SpeechClient> {
    const wendrel::VoiceGender variant =
        gender == SpeakerGender::female ? wendrel::VoiceGender::FEMALE : wendrel::VoiceGender::MALE;
    // Nothing is fetched: of the transfer settings only the progress counts.
    wendrel::TransferSettings settings;
    settings.progress = progress;
    // The adapter is named directly because `library_voice` passes on only the text, and this
    // factory also needs the gender.
    return std::make_unique<LibraryVoice<wendrel::LocalTts>>(
        wendrel::LocalTts(text, "ko", wendrel::LocalVoice(variant, data_folder), settings));
  };
}

SpeechVoices online_voices() { return SpeechVoices{papago_voice(), google_voice(), {}}; }

SpeechVoices program_voices() {
  SpeechVoices voices = online_voices();
  voices.local = local_voice();
  return voices;
}

}  // namespace tavimo
