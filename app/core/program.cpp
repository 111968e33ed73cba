#include "app/core/program.hpp"

#include <utility>

#include "app/core/paths.hpp"
#include "app/core/speech/play_sound.hpp"

namespace tavimo {

JobContext job_context(AppState& state, const ConversionParts& parts, LogSink log,
                       FileOpener open) {
  JobContext context;
  context.state = &state;
  context.base_dir = parts.base_dir;
  context.make_converter = parts.make_converter;
  context.log = log;
  if (parts.voices.papago || parts.voices.google) {
    const std::filesystem::path saves = save_dir(parts.base_dir);
    // The job's thread looks for sound.mp3 itself and hands only the opening on.
    context.speech =
        make_speech_stage({&state, saves, parts.voices, log,
                           [saves, open = std::move(open), log] { play_sound(saves, open, log); }});
  }
  return context;
}

MakeJobStarter conversion_jobs(AppState& state, ConversionParts parts) {
  return [&state, parts = std::move(parts)](LogSink log,
                                            FileOpener open) -> std::unique_ptr<JobStarter> {
    return std::make_unique<JobRunner>(job_context(state, parts, std::move(log), std::move(open)));
  };
}

}  // namespace tavimo
