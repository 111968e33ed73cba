#pragma once

#include <filesystem>
#include <stop_token>
#include <string>

#include "app/cli/command_line.hpp"
#include "app/core/job/job.hpp"
#include "app/core/log/diagnostics.hpp"
#include "app/core/reading/kana_reader.hpp"
#include "app/core/speech/local_voice.hpp"

namespace tavimo::cli {

// One file's conversion, as its worker runs it.
struct FileJob {
  // The file as it was named on the command line.
  std::string file;
  // The job's working files go here; the folder must exist.
  std::filesystem::path working_dir;
  // The job's results go here, sound.mp3 with a voice; the folder must exist.
  std::filesystem::path results_dir;
  // The voice that reads sound.mp3; none: no speech.
  const Voice* voice = nullptr;
  KanaReaderChoice reader = DEFAULT_READER;
  // The user's own readings; none when empty.
  std::filesystem::path readings;
  // The cores the batch gives this file's job.
  unsigned cores = 1;
};

// Runs the window's conversion job on one file, in this process: the
// documents the window writes, into the results folder. `progress` is told
// each step's name and, while the speech is fetched, "speech <parts
// written>/<parts>". A stop request ends the job at its next step, or
// cancels the speech request, with the reason "interrupted". A failed speech
// request fails the file, with "speech: <why>"; a text with nothing to read
// aloud gets no sound.mp3, which the diagnostics say, and is no failure. The
// readers run as `kana` says, the voice on this machine as `local_voice`
// says. Never throws.
[[nodiscard]] JobOutcome convert_file(const FileJob& job, const JobProgress& progress,
                                      const Diagnostics& diagnostics,
                                      const KanaReaderSetup& kana = {},
                                      const LocalVoiceSetup& local_voice = {},
                                      std::stop_token stop = {});

}  // namespace tavimo::cli
