#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "app/core/app_state.hpp"
#include "app/core/kakasi/kana_converter.hpp"
#include "app/core/log_sink.hpp"
#include "app/core/speech/speech.hpp"

namespace tavimo {

// Everything a conversion job needs from the program around it.
struct JobContext {
  AppState* state = nullptr;
  // Holds the working files; its subfolder "save" holds the results.
  std::filesystem::path base_dir;
  // A new converter for each job.
  std::function<std::unique_ptr<KanaConverter>()> make_converter;
  // Handed the Hangul text at the end; when empty the job ends after hangul.docx.
  SpeechStage speech;
  LogSink log;
};

// Writes the text of each paragraph of the Word document's body, in order and
// joined by line ends, to `txtfile` as UTF-8 text with CR LF line ends, and
// returns the bytes written. Throws docx::DocxError or std::runtime_error.
std::string docx2txt(const std::filesystem::path& docxfile, const std::filesystem::path& txtfile);

// One conversion job, from iniFile to hangul.docx and the speech stage, on the
// calling thread. A stop request ends it at the next step boundary, never in
// the middle of a file write.
void thred_replace2hangul(const JobContext& context, std::stop_token stop = {});

// Starts jobs on threads of their own and keeps them apart: a job started while
// another runs waits for it, so no two jobs share the working files at once.
class JobRunner {
 public:
  explicit JobRunner(JobContext context);
  JobRunner(const JobRunner&) = delete;
  JobRunner& operator=(const JobRunner&) = delete;
  // Asks running and waiting jobs to stop and waits for their threads.
  ~JobRunner();

  // Starts one job on a new thread and returns at once.
  void replace2hangul();
  // Blocks until every job started so far has ended.
  void wait_idle();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavimo
