#pragma once

#include <functional>
#include <memory>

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
};

// Builds the starter from the context that the window assembles.
using MakeJobStarter = std::function<std::unique_ptr<JobStarter>(JobContext context)>;

// The program's starter: a JobRunner, which runs jobs in turn on threads of
// their own.
[[nodiscard]] MakeJobStarter job_runner();

}  // namespace tavimo
