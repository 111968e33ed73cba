/*
 * Builds the program's voices as factories that make a speech client for a text. The constant
 * table pairs each voice's name, source and gender with a function that calls one of the three
 * factory makers with the caller's setup. The window's lists come from walking that table, the
 * command line's choice from a search by name. A factory holds its own copy of what it needs from
 * the setup, and no client exists until the factory is called with a text.
 */
#include "app/core/speech/voices.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "wendrel/google_tts.hpp"
#include "wendrel/transfer.hpp"
#include "wendrel/tts.hpp"

namespace tavimo {
namespace {

// An empty value counts as unset. The name is copied because getenv needs a terminated string,
// which a string_view does not promise, and the value because a later change to the environment
// may invalidate getenv's pointer.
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
  // The captured function is const inside the lambda, so each call passes on a copy and the
  // factory can be called again for the next text.
  return library_voice([progress = std::move(progress)](const std::string& text) {
    return wendrel::Wendrel(text, "ko", "com", "normal", "f", true,
                            wendrel::default_pre_processor_funcs(),
                            wendrel::default_tokenizer_func(), program_transfer(progress));
  });
}

SpeechClientFactory google_voice(SpeechProgress progress) {
  return library_voice([progress = std::move(progress)](const std::string& text) {
    // The variable is read at each call, so a change to it reaches the next client without a new
    // factory.
    return wendrel::GoogleTts(text, "ko", variable(GOOGLE_ENDPOINT_ENV),
                              program_transfer(progress));
  });
}

SpeechClientFactory local_voice(SpeakerGender gender, VoiceSetup setup) {
  const wendrel::VoiceGender variant =
      gender == SpeakerGender::female ? wendrel::VoiceGender::FEMALE : wendrel::VoiceGender::MALE;
  return [variant, setup = std::move(setup)](const std::string& text) {
    // Nothing is fetched: of the transfer settings only the progress counts.
    wendrel::TransferSettings settings;
    settings.progress = setup.progress;
    return std::make_unique<LocalVoiceClient>(text, variant, setup.local, std::move(settings),
                                              setup.diagnostics);
  };
}

namespace {

// A new voice is one more row; the window and the command line find it here.
constexpr Voice VOICES[] = {
    {"papago", VoiceSource::online, SpeakerGender::female, "Naver Papago's voice",
     [](const VoiceSetup& setup) { return papago_voice(setup.progress); }},
    {"google", VoiceSource::online, SpeakerGender::male, "Google Translate's voice",
     [](const VoiceSetup& setup) { return google_voice(setup.progress); }},
    {"offline", VoiceSource::local, SpeakerGender::male, "espeak-ng's male voice",
     [](const VoiceSetup& setup) { return local_voice(SpeakerGender::male, setup); }},
    {"", VoiceSource::local, SpeakerGender::female, "espeak-ng's female voice",
     [](const VoiceSetup& setup) { return local_voice(SpeakerGender::female, setup); }},
};

// Without `only` every row is taken. The result keeps the table's order.
SpeechVoices window_voices(const std::optional<VoiceSource>& only, const VoiceSetup& setup) {
  SpeechVoices voices;
  for (const Voice& voice : VOICES)
    if (!only || voice.source == *only)
      voices.push_back({voice.source, voice.gender, voice.make(setup)});
  return voices;
}

}  // namespace

// The table has static storage, so the span and the pointers from voice_row stay valid while the
// program runs.
std::span<const Voice> voice_table() { return VOICES; }

const Voice* voice_row(std::string_view name) {
  // One row has an empty name and would match here, though the command line must not reach it.
  if (name.empty()) return nullptr;
  for (const Voice& voice : VOICES)
    if (voice.name == name) return &voice;
  return nullptr;
}

SpeechVoices program_voices(const VoiceSetup& setup) { return window_voices(std::nullopt, setup); }

SpeechVoices voices_from(VoiceSource source, const VoiceSetup& setup) {
  return window_voices(source, setup);
}

}  // namespace tavimo
