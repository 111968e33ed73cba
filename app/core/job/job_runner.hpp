#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <thread>

#include "app/core/job/job.hpp"

namespace tavimo {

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

// Makes the request of a job as it starts, on the job's thread: the window's
// reads iniFile then.
using MakeJobRequest = std::function<JobRequest()>;

// Starts jobs on threads of their own and keeps them apart: a job started while
// another runs waits for it, so no two jobs share the working files at once.
//
//   JobRunner runner([&] { return window_request(state, base_dir); }, channels);
//   runner.replace2hangul();
class JobRunner final : public JobStarter {
 public:
  JobRunner(MakeJobRequest make_request, JobChannels channels, ThreadStart start = start_thread);
  // Asks running and waiting jobs to stop and waits for their threads.
  ~JobRunner() override;

  // Starts one job on a new thread and returns at once. Throws nothing: a job
  // whose thread cannot start is told to the diagnostics and skipped, and
  // later jobs run as usual.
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
