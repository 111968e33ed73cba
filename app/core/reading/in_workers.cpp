#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/core/reading/executors.hpp"
#include "app/core/reading/kana_pool.hpp"
#include "app/core/text/utf8.hpp"

namespace tavimo {
namespace {

// "from character 12": where a stretch begins in the text, as people count.
std::string from_character(std::string_view text, const Stretch& stretch) {
  return "from character " + std::to_string(count_code_points(text.substr(0, stretch.begin)) + 1);
}

}  // namespace

InWorkers::InWorkers(WorkerProgram program, Lanes lanes, InProcess* here, Diagnostics diagnostics)
    : program_(std::move(program)),
      lanes_(lanes),
      here_(here),
      diagnostics_(std::move(diagnostics)) {}

InWorkers::~InWorkers() = default;

void InWorkers::start() {
  started_.reset();
  std::unique_ptr<KanaPool> pool = start_pool(lanes_);
  if (!pool) return;
  // An empty stretch for each worker: its answer says that the worker has
  // made its converter and reads.
  try {
    for (unsigned i = 0; i < lanes_.count; ++i) pool->submit("");
    for (unsigned i = 0; i < lanes_.count; ++i) static_cast<void>(pool->next({}));
  } catch (const KanaWorkerRefused& refused) {
    throw KanaReaderUnavailable(refused.what());
  } catch (const std::runtime_error& failure) {
    if (here_ == nullptr)
      throw KanaReaderUnavailable("the kana workers could not start: " +
                                  std::string(failure.what()));
    say("no kana workers (" + std::string(failure.what()) + "); reading the text in this process");
    return;
  }
  started_ = std::move(pool);
}

// The stretches out with the pool are always those from the next to be
// taken on, in order: on a failure the rest of the text, from there, is read
// in this process; on a silence it goes to new workers, from there.
bool InWorkers::run(std::string_view text, std::span<const Stretch> stretches,
                    const std::stop_token& stop, const Take& take) {
  const Lanes lanes = lanes_for_stretches(lanes_, stretches);
  std::unique_ptr<KanaPool> pool = started_ ? std::move(started_) : start_pool(lanes);
  std::size_t taken = 0;  // the stretches handed to `take`
  std::size_t sent = 0;   // the stretches given to the pool
  // The stretch that a worker last stopped answering on.
  std::optional<std::size_t> stalled_at;
  while (pool && taken < stretches.size()) {
    std::optional<std::vector<KanaSegment>> segments;
    try {
      while (sent < stretches.size() && pool->has_room(text_of(text, stretches[sent]).size())) {
        const Stretch& stretch = stretches[sent++];
        pool->submit(text_of(text, stretch), stretch.fixed);
      }
      segments = pool->next(stop);
      if (!segments) return false;
    } catch (const KanaWorkerSilence& silence) {
      pool.reset();
      if (stop.stop_requested()) return false;
      // Read here, a stretch that the converter never finishes would hang
      // the job beyond any stop request: it goes to new workers, once.
      if (stalled_at == taken) {
        throw std::runtime_error("the kana workers stopped answering twice on the text " +
                                 from_character(text, stretches[taken]));
      }
      stalled_at = taken;
      sent = taken;
      say(std::string(silence.what()) + "; reading on in new kana workers");
      pool = start_pool(lanes);
      continue;
    } catch (const KanaPoolFailure& failure) {
      pool.reset();
      // Workers that end because the job is being stopped are no news.
      if (stop.stop_requested()) return false;
      if (here_ == nullptr) fail(text, stretches[taken], failure);
      say("kana workers failed (" + std::string(failure.what()) +
          "); reading the rest of the text in this process");
      break;
    }
    ++taken;
    take(std::move(*segments));
    if (stop.stop_requested()) return false;
  }
  if (taken == stretches.size()) return true;
  if (here_ == nullptr) throw std::logic_error("kana workers without a way to read the text");
  return here_->run(text, stretches.subspan(taken), stop, take);
}

std::unique_ptr<KanaPool> InWorkers::start_pool(const Lanes& lanes) const {
  try {
    return std::make_unique<KanaPool>(program_.program, program_.arguments, lanes,
                                      program_.answer_within);
  } catch (const KanaPoolFailure& failure) {
    if (here_ == nullptr)
      throw KanaReaderUnavailable("the kana workers could not start: " +
                                  std::string(failure.what()));
    say("no kana workers (" + std::string(failure.what()) + "); reading the text in this process");
    return nullptr;
  }
}

void InWorkers::fail(std::string_view text, const Stretch& stretch,
                     const std::exception& failure) const {
  // A converter that cannot be made says so itself; any other end of a
  // worker (a crash on its data, most likely) would come again wherever the
  // text were read.
  if (dynamic_cast<const KanaWorkerRefused*>(&failure) != nullptr)
    throw KanaReaderUnavailable(failure.what());
  const std::string reader =
      program_.arguments.empty() ? std::string("kana") : program_.arguments.front();
  throw KanaReaderUnavailable("the " + reader + " reader failed on the text " +
                              from_character(text, stretch) + ": " + failure.what());
}

void InWorkers::say(const std::string& line) const {
  if (diagnostics_) diagnostics_(line);
}

}  // namespace tavimo
