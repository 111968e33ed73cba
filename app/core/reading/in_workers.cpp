#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/core/reading/executors.hpp"
#include "app/core/reading/kana_pool.hpp"
#include "app/core/text/utf8.hpp"

namespace tavimo {

// The stretches out with the pool are always those from the next to be
// taken on, in order: on a failure the rest of the text, from there, is read
// in this process; on a silence it goes to new workers, from there.
bool InWorkers::run(std::string_view text, std::span<const Stretch> stretches,
                    const std::stop_token& stop, const Take& take) {
  const Lanes lanes = lanes_for_stretches(lanes_, stretches);
  std::unique_ptr<KanaPool> pool = start_pool(lanes);
  std::size_t taken = 0;  // the stretches handed to `take`
  std::size_t sent = 0;   // the stretches given to the pool
  // The stretch that a worker last stopped answering on.
  std::optional<std::size_t> stalled_at;
  while (pool && taken < stretches.size()) {
    std::optional<std::vector<KanaSegment>> segments;
    try {
      while (sent < stretches.size() && pool->has_room(text_of(text, stretches[sent]).size()))
        pool->submit(text_of(text, stretches[sent++]));
      segments = pool->next(stop);
      if (!segments) return false;
    } catch (const KanaWorkerSilence& silence) {
      pool.reset();
      if (stop.stop_requested()) return false;
      // Read here, a stretch that the converter never finishes would hang
      // the job beyond any stop request: it goes to new workers, once.
      if (stalled_at == taken) {
        throw std::runtime_error(
            "the kana workers stopped answering twice on the text from character " +
            std::to_string(count_code_points(text.substr(0, stretches[taken].begin)) + 1));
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
      say("kana workers failed (" + std::string(failure.what()) +
          "); reading the rest of the text in this process");
      break;
    }
    ++taken;
    take(std::move(*segments));
    if (stop.stop_requested()) return false;
  }
  return here_.run(text, stretches.subspan(taken), stop, take);
}

std::unique_ptr<KanaPool> InWorkers::start_pool(const Lanes& lanes) const {
  try {
    return std::make_unique<KanaPool>(program_.program, program_.arguments, lanes,
                                      program_.answer_within);
  } catch (const KanaPoolFailure& failure) {
    say("no kana workers (" + std::string(failure.what()) + "); reading the text in this process");
    return nullptr;
  }
}

void InWorkers::say(const std::string& line) const {
  if (diagnostics_) diagnostics_(line);
}

}  // namespace tavimo
