/*
 * Puts together what the window's conversion jobs run on. The function from make_jobs takes the
 * window's log and opener and builds a JobRunner from two things: a callback to window_request,
 * which reads the settings anew at each call, and the channels, which window_channels fills once
 * per starter. The request and the speech stage refer to the same AppState, and job and speech
 * stage share the OwnWrites that Conversions holds.
 */
#include "app/core/program.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/core/paths.hpp"
#include "app/core/reading/lanes.hpp"
#include "app/core/speech/play_sound.hpp"

namespace tavimo {

FolderClaim claim_base_folder(const std::filesystem::path& base_dir) {
  // The lambda borrows base_dir, so it must not run once the caller's path is gone.
  return FolderClaim(base_dir, [&base_dir] {
    static constexpr std::string_view WORKING_FILES[] = {WORKING_COPY, WORKING_LISTING};
    // With an error code, remove does not throw, and a file that is absent is no error.
    std::error_code ignored;
    for (const std::string_view name : WORKING_FILES)
      std::filesystem::remove(base_dir / name, ignored);
    static_cast<void>(remove_temporaries(base_dir, WORKING_FILES));
    static_cast<void>(remove_temporaries(save_dir(base_dir), RESULT_FILES));
  });
}

JobRequest window_request(const AppState& state, const std::filesystem::path& base_dir,
                          const std::filesystem::path& readings_file) {
  JobRequest request;
  request.input = state.iniFile();
  request.working_dir = base_dir;
  request.results_dir = save_dir(base_dir);
  request.reader = state.reader();
  request.voice = state.voice_choice();
  // With 8 usable cores this gives 2, with 1 it gives 1.
  request.cores = std::min(WINDOW_JOB_CORES, usable_cores());
  request.readings_file = readings_file;
  return request;
}

JobChannels window_channels(AppState& state, const ConversionParts& parts, OwnWrites* own_writes,
                            LogSink log, FileOpener open, Diagnostics diagnostics) {
  JobChannels channels;
  channels.log = log;
  // Copied, because the speech stage below moves from the parameter.
  channels.diagnostics = diagnostics;
  channels.own_writes = own_writes;
  channels.kana.make_converter = parts.make_converter;
  if (!parts.voices.empty()) {
    const std::filesystem::path saves = save_dir(parts.base_dir);
    // The job's thread looks for sound.mp3 itself and hands only the opening on.
    channels.speech =
        make_speech_stage({&state, saves, parts.voices, log,
                           [saves, open = std::move(open), log] { play_sound(saves, open, log); },
                           own_writes, std::move(diagnostics)});
  }
  return channels;
}

Conversions::Conversions(AppState& state, ConversionParts parts, Diagnostics diagnostics)
    : state_(state), parts_(std::move(parts)), diagnostics_(std::move(diagnostics)) {}

MakeJobStarter Conversions::make_jobs() {
  // Holds a bare this, so the starters and their request callbacks depend on this object staying
  // alive.
  return [this](LogSink log, FileOpener open) -> std::unique_ptr<JobStarter> {
    return std::make_unique<JobRunner>(
        [this] { return window_request(state_, parts_.base_dir, parts_.readings_file); },
        window_channels(state_, parts_, &own_writes_, std::move(log), std::move(open),
                        diagnostics_));
  };
}

}  // namespace tavimo
