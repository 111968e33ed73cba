/*
 * Turns one job's Hangul text into sound.mp3 and reports how that went. A run picks a voice, makes
 * its client, asks whether there is anything to read and saves, keeping the result in two flags
 * and a reason; log, diagnostics and playback are decided from these afterwards. A stop seen after
 * the save outranks both success and failure. A run that is not stopped ends by turning a "play"
 * flag in the shared AppState to "stop".
 */
#include "app/core/speech/speech_stage.hpp"

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/core/log/log_frames.hpp"
#include "app/core/paths.hpp"

namespace tavimo {
namespace {

void show_speech_failed(const LogSink& log) {
  show_error_block(log, error_dash_line(),
                   {
                       "　何らかの理由で、音声ファイルは生成されま",
                       "　せんでした。インターネットに繋がっている",
                       "　か確認してください。変換が正常に行われて",
                       "　いれば、変換結果は下記に表示されているは",
                       "　ずです。差分モードを仕様している場合は変",
                       "　更があったか確認してください。",
                   });
}

// The client of the voice the job was started with.
[[nodiscard]] std::unique_ptr<SpeechClient> chosen_client(const std::string& text,
                                                          const VoiceChoice& choice,
                                                          const SpeechVoices& voices) {
  const WindowVoice* voice = chosen_voice(voices, choice.source, choice.gender);
  // An entry with an empty factory counts as no voice: calling it would throw
  // std::bad_function_call, which doesn't say which source is lacking.
  if (voice == nullptr || !voice->make) {
    throw std::logic_error(choice.source == VoiceSource::local
                               ? "this program has no voice on this machine"
                               : "this program has no online voice");
  }
  return voice->make(text);
}

void tell_why(const SpeechStageContext& context, std::string_view why) {
  if (context.diagnostics)
    context.diagnostics(std::string(SOUND_MP3) + " was not made: " + std::string(why));
}

}  // namespace

// The result points into `voices`, so it is good only while that vector lives unchanged.
const WindowVoice* chosen_voice(const SpeechVoices& voices, VoiceSource source,
                                SpeakerGender gender) {
  for (const WindowVoice& voice : voices)
    if (voice.source == source && voice.gender == gender) return &voice;
  return nullptr;
}

void run_speech_stage(const std::string& hangul_text, const VoiceChoice& voice,
                      const SpeechStageContext& context, std::stop_token stop) {
  if (stop.stop_requested()) return;
  AppState& state = *context.state;
  const std::filesystem::path sound = context.save_dir / SOUND_MP3;
  const auto say = [&](std::string_view text) {
    if (context.log) context.log(std::string(text));
  };
  // Both flags still false after the try block means failure, with `why` holding the reason.
  bool saved = false;
  bool nothing_to_say = false;
  // The voices are outside code talking to outside services: whatever they
  // throw, the job still has to report it and go on to the play flag.
  std::string why;
  try {
    const std::unique_ptr<SpeechClient> client = chosen_client(hangul_text, voice, context.voices);
    if (!client) throw std::logic_error("the voice made no client");
    nothing_to_say = !client->says_something();
    if (!nothing_to_say) {
      say(SPEECH_BANNER);
      // Lives until this block ends, so it spans the whole of save(), even one that throws.
      const OwnWrites::Writing writing(context.own_writes, sound);
      client->save(sound, stop);
      saved = true;
    }
  } catch (const std::exception& error) {
    why = error.what();
  } catch (...) {
    why = "the voice failed with an error of unknown kind";
  }
  if (stop.stop_requested()) {
    // The program is closing; a cancelled request must not leave a cut-off
    // sound.mp3 behind, whatever the voice did about it.
    std::error_code ignored;
    // Audio saved whole before the stop was noticed is kept. The error_code overload keeps a
    // failed removal from throwing out of the stage.
    if (!saved) std::filesystem::remove(sound, ignored);
    return;
  }
  if (nothing_to_say) {
    // The documents are the whole result; the log keeps to them.
    tell_why(context, NOTHING_TO_SAY);
  } else if (saved) {
    say(SPEECH_SUCCESS);
  } else {
    show_speech_failed(context.log);
    tell_why(context, why);
  }

  // An empty var_check() counts as auto mode off.
  const auto auto_mode = state.var_check();
  if (!nothing_to_say && auto_mode && *auto_mode && state.var_btn1() == "play" &&
      context.play_sound) {
    context.play_sound();
  }
  // Comes after playback, because the condition above needs the flag to be "play" still.
  if (state.var_btn1() == "play") state.set_var_btn1("stop");
}

SpeechStage make_speech_stage(SpeechStageContext context) {
  // The closure owns the context, but `state` and `own_writes` are plain pointers whose targets
  // must outlive the stage.
  return [context = std::move(context)](const std::string& hangul_text, const VoiceChoice& voice,
                                        std::stop_token stop) {
    run_speech_stage(hangul_text, voice, context, std::move(stop));
  };
}

}  // namespace tavimo
