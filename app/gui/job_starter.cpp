/*
 * Puts a JobRunner behind the JobStarter interface; each call of the function that job_runner
 * returns builds a separate runner, which owns the moved context.
 */
#include "app/gui/job_starter.hpp"

namespace tavimo {

namespace {

class RunnerStarter final : public JobStarter {
 public:
  explicit RunnerStarter(JobContext context) : runner_(std::move(context)) {}
  void replace2hangul() override { runner_.replace2hangul(); }

 private:
  JobRunner runner_;
};

}  // namespace

MakeJobStarter job_runner() {
  return [](JobContext context) -> std::unique_ptr<JobStarter> {
    return std::make_unique<RunnerStarter>(std::move(context));
  };
}

}  // namespace tavimo
