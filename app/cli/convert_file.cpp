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
                        std::stop_token stop) {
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
      // --voice named, whatever the request's choice says.
      SpeechProgress parts;
      if (progress) {
        parts = [progress](std::size_t done, std::size_t total) {
          progress("speech " + std::to_string(done) + "/" + std::to_string(total));
        };
      }
      channels.speech =
          [make = job.voice->make(std::move(parts)), sound = job.results_dir / SOUND_MP3](
              const std::string& text, const VoiceChoice&, std::stop_token speech_stop) {
            try {
              make(text)->save(sound, std::move(speech_stop));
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
