#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "app/core/app_state.hpp"
#include "app/core/job/job.hpp"
#include "app/core/kakasi/kana_converter.hpp"
#include "app/core/log_sink.hpp"
#include "app/core/speech/speech.hpp"
#include "app/core/speech/speech_stage.hpp"

namespace tavimo {

// How the conversion side of the program is put together. main.cpp chooses
// the parts; the window lends its log and its way of opening a file once it
// exists, and starts jobs through what it gets back:
//
//   const MakeJobStarter make_jobs =
//       conversion_jobs(state, {base_dir, {}, online_voices()});
//   const auto jobs = make_jobs(log, open);  // what the window does with its log
//   jobs->replace2hangul();

// The parts of every conversion, chosen at start-up.
struct ConversionParts {
  // Holds the working files; its subfolder "save" holds the results.
  std::filesystem::path base_dir;
  // A new kana converter for each job; KAKASI's in worker processes when
  // empty (see JobContext).
  std::function<std::unique_ptr<KanaConverter>()> make_converter;
  // With neither voice, jobs end after hangul.docx.
  SpeechVoices voices;
};

// What each job works with: its inserts go to `log`, and with a voice it ends
// in the speech stage, whose automatic playback hands sound.mp3 to `open`.
// The job calls both on its own thread.
[[nodiscard]] JobContext job_context(AppState& state, const ConversionParts& parts, LogSink log,
                                     FileOpener open);

// Makes the job starter once the window's log exists; `log` and `open` may be
// called from any thread.
using MakeJobStarter = std::function<std::unique_ptr<JobStarter>(LogSink log, FileOpener open)>;

// The program's jobs: a JobRunner over job_context. `state` must outlive the
// starters made.
[[nodiscard]] MakeJobStarter conversion_jobs(AppState& state, ConversionParts parts);

}  // namespace tavimo
