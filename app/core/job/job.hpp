#pragma once

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "app/core/app_state.hpp"
#include "app/core/log/diagnostics.hpp"
#include "app/core/log/log_sink.hpp"
#include "app/core/own_writes.hpp"
#include "app/core/readers/readers.hpp"
#include "app/core/reading/kana_reader.hpp"
#include "app/core/speech/speech.hpp"

namespace tavimo {

// What one conversion job is asked to do: a value, made by its front end.
// The window makes one from iniFile and its base folder as each job starts;
// tavimo-convert makes one per file.
struct JobRequest {
  // The file to convert, a path in UTF-8 as the user gave it: a Word
  // document when it ends in ".docx", UTF-8 text otherwise. Empty when no
  // file was chosen.
  std::string input;
  // Where the working files replace.txt and replace2.txt are written, and
  // removed again once hiragana.docx is saved.
  std::filesystem::path working_dir;
  // Where hiragana.docx, hangul.docx, the study sheets hangul_ruby.docx and
  // furigana.docx and the flashcards' sentences.tsv go. The job does not
  // make it: without it the job ends at hiragana.docx.
  // It holds the results of one text: as hiragana.docx is saved, every
  // result of an earlier text there goes (clear_earlier_results).
  std::filesystem::path results_dir;
  // Which reader gives the kana.
  KanaReaderChoice reader = DEFAULT_READER;
  // The user's own readings (readings.tsv, see read_user_readings), read
  // once as the job reads its text; none when empty or nothing is there.
  std::filesystem::path readings_file;
  // The cores the job may keep busy. With two or more, the reader may read
  // on that many at once and each document made from the segments (the study
  // sheets, sentences.tsv) is made on a thread of its own beside it; with
  // one, all of the job runs on its own thread.
  unsigned cores = 1;
  // Whether the job writes the documents made from the segments (the study
  // sheets and sentences.tsv); off only to weigh what they cost.
  bool study_sheet = true;
  // The voice the speech stage is handed. The window's request takes it
  // from the choices as the job starts, so that one made during the job is
  // for the next.
  VoiceChoice voice;
};

// Told the name of each step as the job enters it ("reading", "kana",
// "hiragana.docx", "hangul.docx", "speech"): for front ends without the log,
// which show where a job is. A job that JobRunner holds until the one before
// it has ended says "waiting" first.
using JobProgress = std::function<void(std::string_view step)>;

// What jobs report on and work with, the same for every job of a front end.
struct JobChannels {
  // The message log; the job calls it in order on its own thread.
  LogSink log;
  // What the log does not show: failures that end a job without an error
  // block, the kana workers' failure, a study sheet left out. None: dropped.
  Diagnostics diagnostics;
  JobProgress progress;
  // The program's record of its own writes, where the job enters each file
  // it writes, so that the folder watch takes none of them for a save by the
  // user. None: recorded nowhere.
  OwnWrites* own_writes = nullptr;
  // How the kana readers run.
  KanaReaderSetup kana;
  // Handed the Hangul text at the end; when empty the job ends after
  // hangul.docx.
  SpeechStage speech;
};

// How a job ended: `reason` says why when it did not get to its end.
struct JobOutcome {
  bool ok = false;
  std::string reason;
};

// One conversion job, from the request's input to hangul.docx and the speech
// stage, on the calling thread. A stop request ends it at the next step
// boundary, never in the middle of a file write and never between saving
// hiragana.docx and saving hangul.docx; during the speech stage it cancels
// the request. The log gets the window's inserts; no failure leaves this
// function, and the outcome says how it ended.
[[nodiscard]] JobOutcome run_conversion_job(const JobRequest& request, const JobChannels& channels,
                                            std::stop_token stop = {});

// The window's job: the same, with why it ended told to the diagnostics when
// no error block has told the user.
void thred_replace2hangul(const JobRequest& request, const JobChannels& channels,
                          std::stop_token stop = {});

}  // namespace tavimo
