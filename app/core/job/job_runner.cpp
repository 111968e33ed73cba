#include "app/core/job/job_runner.hpp"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace tavimo {

std::jthread start_thread(std::function<void(std::stop_token)> body) {
  return std::jthread(std::move(body));
}

struct JobRunner::Impl {
  Impl(MakeJobRequest make_job_request, JobChannels job_channels, ThreadStart start_thread)
      : make_request(std::move(make_job_request)),
        channels(std::move(job_channels)),
        start(std::move(start_thread)) {}

  // Jobs run in the order they were started: each takes a ticket and waits
  // until it is served, and says so when it has to.
  void run(std::uint64_t ticket, const std::stop_token& stop) {
    bool waits = false;
    {
      const std::lock_guard lock(mutex);
      waits = serving != ticket;
    }
    // Outside the lock: the front end's callback may start another job.
    if (waits && channels.progress) {
      try {
        channels.progress("waiting");
      } catch (...) {
        // Only what a front end shows failed; the job still takes its turn.
      }
    }
    {
      std::unique_lock lock(mutex);
      turn.wait(lock, stop, [&] { return serving == ticket; });
    }
    if (!stop.stop_requested()) {
      try {
        thred_replace2hangul(make_request(), channels, stop);
      } catch (...) {
        // Nothing may leave a job's thread; the job has already said why.
      }
    }
    done(ticket);
  }

  // Serves the next ticket once `ticket` is done, passing over tickets whose
  // thread never started.
  void done(std::uint64_t ticket) {
    {
      std::lock_guard lock(mutex);
      if (serving == ticket) {
        ++serving;
        while (abandoned.erase(serving) > 0) ++serving;
      } else {
        abandoned.insert(ticket);
      }
    }
    turn.notify_all();
  }

  void say(const std::string& line) const {
    if (channels.diagnostics) channels.diagnostics(line);
  }

  const MakeJobRequest make_request;
  const JobChannels channels;
  const ThreadStart start;
  std::mutex mutex;
  std::condition_variable_any turn;
  std::uint64_t next_ticket = 0;  // guarded by mutex
  std::uint64_t serving = 0;      // guarded by mutex
  // Tickets after `serving` that have no job to wait for.
  std::set<std::uint64_t> abandoned;  // guarded by mutex

  struct Job {
    std::jthread thread;
    std::uint64_t ticket;
  };
  // replace2hangul is called from the window's thread and from the folder
  // watch's thread.
  std::mutex jobs_mutex;
  std::list<Job> jobs;  // guarded by jobs_mutex
};

JobRunner::JobRunner(MakeJobRequest make_request, JobChannels channels, ThreadStart start)
    : impl_(
          std::make_unique<Impl>(std::move(make_request), std::move(channels), std::move(start))) {}

JobRunner::~JobRunner() {
  std::list<Impl::Job> jobs;
  {
    std::lock_guard lock(impl_->jobs_mutex);
    jobs.swap(impl_->jobs);
  }
  for (Impl::Job& job : jobs) job.thread.request_stop();
  jobs.clear();  // joins
}

void JobRunner::request_stop() {
  std::lock_guard lock(impl_->jobs_mutex);
  for (Impl::Job& job : impl_->jobs) job.thread.request_stop();
}

void JobRunner::replace2hangul() {
  std::uint64_t ticket = 0;
  std::uint64_t serving = 0;
  {
    std::lock_guard lock(impl_->mutex);
    ticket = impl_->next_ticket++;
    serving = impl_->serving;
  }
  Impl* impl = impl_.get();
  // Front ends call this from their event loops and keep no failure of it
  // (JobStarter promises that it throws nothing): nothing may leave it, and a
  // ticket taken must always be given back, or every later job would wait for
  // it for good.
  try {
    std::lock_guard lock(impl_->jobs_mutex);
    // Threads of jobs that have ended are joined here, so they do not pile up.
    std::erase_if(impl_->jobs, [&](const Impl::Job& job) { return job.ticket < serving; });
    // The entry first: once the thread runs, nothing here may fail any more.
    Impl::Job& job = impl_->jobs.emplace_back(Impl::Job{std::jthread(), ticket});
    try {
      job.thread = impl_->start([impl, ticket](std::stop_token stop) { impl->run(ticket, stop); });
    } catch (...) {
      impl_->jobs.pop_back();
      throw;
    }
    return;
  } catch (const std::exception& error) {
    impl_->say(std::string("a conversion job could not be started: ") + error.what());
  } catch (...) {
    impl_->say("a conversion job could not be started");
  }
  impl_->done(ticket);
}

void JobRunner::wait_idle() {
  std::unique_lock lock(impl_->mutex);
  impl_->turn.wait(lock, [&] { return impl_->serving == impl_->next_ticket; });
}

}  // namespace tavimo
