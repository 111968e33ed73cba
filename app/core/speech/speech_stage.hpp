#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/app_state.hpp"
#include "app/core/log/diagnostics.hpp"
#include "app/core/log/log_sink.hpp"
#include "app/core/own_writes.hpp"
#include "app/core/speech/speech.hpp"

namespace tavimo {

// A voice made for one text: `save` writes the MP3 audio of the whole text to
// `file`. Every failure is an exception; a stop request ends a request in
// flight with one. What a failure leaves at `file` is the voice's own affair:
// the stage removes it after a stop.
class SpeechClient {
 public:
  virtual ~SpeechClient() = default;
  virtual void save(const std::filesystem::path& file, std::stop_token stop) const = 0;
  // Whether the voice has anything to read aloud in its text: false for a
  // text of marks alone, or of kana that the voice leaves unread, which
  // makes no sound.mp3 and is no failure.
  [[nodiscard]] virtual bool says_something() const { return true; }
};

// Makes the client of one voice for a text; throws when the client refuses
// the text (an empty one, for instance).
using SpeechClientFactory = std::function<std::unique_ptr<SpeechClient>(const std::string& text)>;

// One voice the window can choose: the choices that pick it and the factory
// of its client.
struct WindowVoice {
  VoiceSource source;
  SpeakerGender gender;
  SpeechClientFactory make;
};

// The voices the user can choose between, made from the table of voices
// (program_voices() in voices.hpp) or, in tests, from fakes.
using SpeechVoices = std::vector<WindowVoice>;

// The voice among `voices` that the window's choices pick: the first of that
// source and gender; nullptr when there is none.
[[nodiscard]] const WindowVoice* chosen_voice(const SpeechVoices& voices, VoiceSource source,
                                              SpeakerGender gender);

// Shown, as one insert, before the service is asked.
inline constexpr std::string_view SPEECH_BANNER =
    "++++++++++++++++++++++++++++++++++++++++++++\n"
    "+　音声を生成しています……　　　　　　　　+\n"
    "+　しばらくお待ちください……　　　　　　　+\n"
    "+　これには時間がかかる場合があります……　+\n"
    "++++++++++++++++++++++++++++++++++++++++++++\n"
    "\n";

// Why there is no sound.mp3 for a text whose voice has nothing to read in
// it (marks alone, say): no failure, and no error block, only a word to the
// diagnostics.
inline constexpr std::string_view NOTHING_TO_SAY = "the text has nothing to read aloud";

// Shown, as one insert, once sound.mp3 is saved.
inline constexpr std::string_view SPEECH_SUCCESS = "\n　+音声が生成されました。\n\n";

// What the speech stage needs from the program around it.
struct SpeechStageContext {
  AppState* state = nullptr;
  // sound.mp3 is written here.
  std::filesystem::path save_dir;
  SpeechVoices voices;
  LogSink log;
  // Plays sound.mp3; called on the job's thread when auto mode wants it.
  std::function<void()> play_sound;
  // Where the stage records its write of sound.mp3 as the program's own; none:
  // it is recorded nowhere.
  OwnWrites* own_writes = nullptr;
  // Told why sound.mp3 was not made, which the error block does not say
  // (a missing voice of this machine, a service's answer). None: dropped.
  Diagnostics diagnostics = {};
};

// The speech stage for one Hangul text, on the calling (job's) thread: the
// voice `voice` picks among the context's reads the text into
// save_dir/sound.mp3, the outcome goes to the
// log, and with auto mode on the new audio is played. No failure of any
// voice leaves this function; its reason goes to the diagnostics. A text in
// which the voice has nothing to read aloud makes no sound.mp3 and adds
// nothing to the log; the diagnostics say why (NOTHING_TO_SAY). A stop
// request, before or during the request, ends the stage quietly: nothing is
// shown or played and no sound.mp3 is left half written.
void run_speech_stage(const std::string& hangul_text, const VoiceChoice& voice,
                      const SpeechStageContext& context, std::stop_token stop = {});

// The stage as a job calls it.
[[nodiscard]] SpeechStage make_speech_stage(SpeechStageContext context);

}  // namespace tavimo
