#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "app/core/app_state.hpp"
#include "app/core/job/job.hpp"
#include "app/core/job/job_runner.hpp"
#include "app/core/log/diagnostics.hpp"
#include "app/core/log/log_sink.hpp"
#include "app/core/own_writes.hpp"
#include "app/core/reading/kana_converter.hpp"
#include "app/core/results.hpp"
#include "app/core/speech/speech.hpp"
#include "app/core/speech/speech_stage.hpp"

namespace tavimo {

// How the window's conversion side is put together. main.cpp chooses the
// parts and makes it once; the window lends its log and its way of opening a
// file once it exists, and starts jobs through what it gets back:
//
//   Conversions conversions(state, {base_dir, {}, program_voices()}, report_to_stderr);
//   setup.make_jobs = conversions.make_jobs();
//   setup.own_writes = &conversions.own_writes();
//   const auto jobs = setup.make_jobs(log, open);  // what the window does with its log
//   jobs->replace2hangul();

// The parts of every conversion, chosen at start-up.
struct ConversionParts {
  // Holds the working files; its subfolder "save" holds the results.
  std::filesystem::path base_dir;
  // A new kana converter for each job, read in this process in the chosen
  // reader's place; the chosen reader when empty (see KanaReaderSetup).
  MakeConverter make_converter;
  // Without any voice, jobs end after hangul.docx.
  SpeechVoices voices;
  // The user's own readings, readings.tsv in the settings folder, which
  // each job reads as it starts; none when empty.
  std::filesystem::path readings_file = {};
};

// The window's hold on its base folder for as long as it runs (FolderClaim).
// A window that starts while no other holds it first removes what a window
// that died left there: the job's working files and their temporaries in the
// base folder, the temporaries of the results in its save folder; nothing
// else, and nothing while another window holds it.
[[nodiscard]] FolderClaim claim_base_folder(const std::filesystem::path& base_dir);

// The cores a job of the window keeps busy: two kana workers, with the study
// sheet made beside them; one where the process may run on one alone.
inline constexpr unsigned WINDOW_JOB_CORES = 2;

// The window's request, made as each job starts: iniFile, the reader and the
// voice as they are then, the working files in the base folder, the results
// in its save folder, and the user's readings from `readings_file`.
[[nodiscard]] JobRequest window_request(const AppState& state,
                                        const std::filesystem::path& base_dir,
                                        const std::filesystem::path& readings_file = {});

// What the window's jobs work with: their inserts go to `log`, and with a
// voice they end in the speech stage, whose automatic playback hands
// sound.mp3 to `open`. The job calls both on its own thread. Every file the
// job and its speech stage write is entered in `own_writes`, when given.
// `diagnostics` hears the job's and the speech stage's reasons.
[[nodiscard]] JobChannels window_channels(AppState& state, const ConversionParts& parts,
                                          OwnWrites* own_writes, LogSink log, FileOpener open,
                                          Diagnostics diagnostics = {});

// Makes the job starter once the window's log exists; `log` and `open` may be
// called from any thread.
using MakeJobStarter = std::function<std::unique_ptr<JobStarter>(LogSink log, FileOpener open)>;

// The window's conversion side, made once at start-up: the program's one
// record of its own writes, which its jobs, their speech stage and the folder
// watch share, and the starter of its jobs. It must outlive the window.
class Conversions {
 public:
  // `state` must outlive it; `diagnostics` hears what the log does not show.
  Conversions(AppState& state, ConversionParts parts, Diagnostics diagnostics = {});
  Conversions(const Conversions&) = delete;
  Conversions& operator=(const Conversions&) = delete;

  [[nodiscard]] OwnWrites& own_writes() { return own_writes_; }
  // The program's jobs: a JobRunner over window_request and window_channels.
  [[nodiscard]] MakeJobStarter make_jobs();

 private:
  AppState& state_;
  const ConversionParts parts_;
  const Diagnostics diagnostics_;
  OwnWrites own_writes_;
};

}  // namespace tavimo
