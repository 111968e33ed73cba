#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "app/core/app_state.hpp"
#include "app/core/kakasi/kana_converter.hpp"
#include "app/core/log_sink.hpp"
#include "app/core/speech/speech.hpp"
#include "app/core/watch/own_writes.hpp"

namespace tavimo {

// Everything a conversion job needs from the program around it.
struct JobContext {
  AppState* state = nullptr;
  // Holds the working files; its subfolder "save" holds the results.
  std::filesystem::path base_dir;
  // A new converter for each job. When empty, KAKASI's, run in
  // `kana_workers` processes of `kana_program` for a text of more than one
  // stretch (in this process when they cannot run).
  std::function<std::unique_ptr<KanaConverter>()> make_converter;
  // 0 or 1 reads every stretch in this process.
  std::size_t kana_workers = 2;
  // default_kana_program() when empty.
  std::filesystem::path kana_program;
  // Handed the Hangul text at the end; when empty the job ends after hangul.docx.
  SpeechStage speech;
  LogSink log;
  // Where the job records each file it writes, so that the folder watch does
  // not take them for saves by the user; OwnWrites::shared() when null.
  OwnWrites* own_writes = nullptr;
  // Told the name of each step as the job enters it; for front ends without
  // the log, which show where a job is.
  std::function<void(std::string_view step)> progress;
  // Whether the job writes the study sheet hangul_ruby.docx; off only to
  // weigh what it costs.
  bool study_sheet = true;
  // Whether the study sheet is made on a thread of its own, beside the kana
  // converter. A front end that already runs a job on every core has it made
  // on the job's own thread instead.
  bool study_sheet_thread = true;
};

// How a job ended: `reason` says why when it did not get to its end.
struct JobOutcome {
  bool ok = false;
  std::string reason;
};

// Writes the text of each paragraph of the Word document's body, in order and
// joined by line ends, to `txtfile` as UTF-8 text with CR LF line ends, and
// returns the bytes written. Throws docx::DocxError or std::runtime_error.
std::string docx2txt(const std::filesystem::path& docxfile, const std::filesystem::path& txtfile);

// One conversion job, from iniFile to hangul.docx and the speech stage, on the
// calling thread. A stop request ends it at the next step boundary, never in
// the middle of a file write and never between saving hiragana.docx and
// saving hangul.docx; during the speech stage it cancels the request.
void thred_replace2hangul(const JobContext& context, std::stop_token stop = {});

// The same job, for a front end that reports each job's end itself: the log
// gets the same inserts, nothing goes to stderr, and no failure of the job
// leaves this function.
[[nodiscard]] JobOutcome run_conversion_job(const JobContext& context, std::stop_token stop = {});

// What the window needs of the job machinery: start one conversion job on a
// thread of its own and return at once. Destroying the starter stops its jobs
// at their next step boundary and waits for their threads.
class JobStarter {
 public:
  JobStarter() = default;
  JobStarter(const JobStarter&) = delete;
  JobStarter& operator=(const JobStarter&) = delete;
  virtual ~JobStarter() = default;
  // Callable from any thread.
  virtual void replace2hangul() = 0;
  // Asks running and waiting jobs to stop, and returns at once; the window
  // calls it as it closes, before it waits for them.
  virtual void request_stop() {}
};

// Starts a thread that runs `body`; JobRunner's way to make its threads, which
// tests replace to make a start fail.
using ThreadStart = std::function<std::jthread(std::function<void(std::stop_token)> body)>;

// std::jthread's own constructor; throws std::system_error when no thread can
// be made.
[[nodiscard]] std::jthread start_thread(std::function<void(std::stop_token)> body);

// Starts jobs on threads of their own and keeps them apart: a job started while
// another runs waits for it, so no two jobs share the working files at once.
class JobRunner final : public JobStarter {
 public:
  explicit JobRunner(JobContext context, ThreadStart start = start_thread);
  // Asks running and waiting jobs to stop and waits for their threads.
  ~JobRunner() override;

  // Starts one job on a new thread and returns at once. Throws nothing: a job
  // whose thread cannot start is reported on stderr and skipped, and later
  // jobs run as usual.
  void replace2hangul() override;
  // Asks running and waiting jobs to stop at their next step boundary, and
  // returns at once.
  void request_stop() override;
  // Blocks until every job started so far has ended.
  void wait_idle();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavimo
