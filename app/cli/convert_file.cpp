#include "app/cli/convert_file.hpp"

#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

#include "app/core/paths.hpp"
#include "app/core/speech/voices.hpp"

namespace tavimo::cli {

JobOutcome convert_file(const FileJob& job, const JobProgress& progress,
                        const Diagnostics& diagnostics, const KanaReaderSetup& kana,
                        const LocalVoiceSetup& local_voice, std::stop_token stop) {
  try {
    JobRequest request;
    request.input = utf8_from_path(std::filesystem::absolute(path_from_utf8(job.file)));
    request.working_dir = job.working_dir;
    request.results_dir = job.results_dir;
    request.reader = job.reader;
    request.readings_file = job.readings;
    request.cores = job.cores;

    JobChannels channels;
    channels.diagnostics = diagnostics;
    channels.progress = progress;
    channels.kana = kana;
    if (job.voice != nullptr) {
      // The window's stage keeps every failure in its log; here the reason
      // has to reach the user, so the voice is asked directly. It is the one
      // --voice named, which the request's choice names too.
      request.voice = {job.voice->source, job.voice->gender};
      VoiceSetup voices;
      voices.diagnostics = diagnostics;
      voices.local = local_voice;
      if (progress) {
        voices.progress = [progress](std::size_t done, std::size_t total) {
          progress("speech " + std::to_string(done) + "/" + std::to_string(total));
        };
      }
      channels.speech = [make = job.voice->make(voices), sound = job.results_dir / SOUND_MP3,
                         diagnostics](const std::string& text, const VoiceChoice&,
                                      std::stop_token speech_stop) {
        try {
          const std::unique_ptr<SpeechClient> client = make(text);
          // Nothing to read aloud is no failure: the documents stand, with
          // no sound.mp3 beside them.
          if (!client->says_something()) {
            if (diagnostics)
              diagnostics(std::string(SOUND_MP3) + " was not made: " + std::string(NOTHING_TO_SAY));
            return;
          }
          client->save(sound, std::move(speech_stop));
        } catch (const std::exception& error) {
          throw std::runtime_error(std::string("speech: ") + error.what());
        }
      };
    }
    JobOutcome outcome = run_conversion_job(request, channels, stop);
    if (stop.stop_requested()) return {false, "interrupted"};
    return outcome;
  } catch (const std::exception& error) {
    return {false, error.what()};
  }
}

}  // namespace tavimo::cli
