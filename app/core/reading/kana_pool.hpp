#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/process/child_process.hpp"
#include "app/core/reading/kana_reader.hpp"
#include "app/core/reading/kana_segment.hpp"
#include "app/core/reading/lanes.hpp"
#include "app/core/text/fixed_reading.hpp"

namespace tavimo {

// The pool cannot go on: a worker could not start, ended, stopped answering,
// said something out of turn or answered with segments that are not its
// stretch's text. The stretches it still holds have to be
// read another way.
struct KanaPoolFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The worker that holds the oldest stretch out said nothing for the pool's
// bound. It may have been held up from outside, or KAKASI may never finish
// that stretch: reading it where nothing can end KAKASI could hang for good.
struct KanaWorkerSilence : KanaPoolFailure {
  using KanaPoolFailure::KanaPoolFailure;
};

// A worker could not make its converter (a reader's dictionary is missing,
// say); what() is the converter's own message. Reading elsewhere would meet
// the same.
struct KanaWorkerRefused : KanaPoolFailure {
  using KanaPoolFailure::KanaPoolFailure;
};

// Where the kana worker is: beside the running program (the build tree), or
// in <prefix>/lib/tavimo when the program is installed in <prefix>/bin.
[[nodiscard]] std::filesystem::path default_kana_program();

// Kana worker processes that read stretches of one text side by side, each
// with the converter its program makes from its arguments (the reader's
// name, see kana_worker.cpp); their segments come back in the order the
// stretches went in. No more stretches are out at once than the lanes have
// room for, so memory stays bounded whatever the text.
//
//   KanaPool pool(default_kana_program(), {"kakasi"}, lanes_for(2));
//   if (pool.has_room(stretch.size())) pool.submit(stretch);
//   std::optional<std::vector<KanaSegment>> segments = pool.next(stop);
//
// The workers have a process group of their own: a Ctrl-C on the terminal
// reaches the program, which ends them. Destroying the pool kills them at
// once, stopped (SIGSTOP) or not, and reaps them: they hold nothing that
// their end could lose.
class KanaPool {
 public:
  // Starts `lanes.count` processes of `program` with `arguments`, which take
  // as many stretches at once as `lanes` has room for. Throws KanaPoolFailure when one
  // cannot be started (the ones that did are ended again). A worker that
  // holds the oldest stretch out and says nothing for `answer_within` fails
  // the pool with KanaWorkerSilence.
  KanaPool(const std::filesystem::path& program, const std::vector<std::string>& arguments,
           Lanes lanes, std::chrono::milliseconds answer_within = KANA_ANSWER_WITHIN);
  KanaPool(const KanaPool&) = delete;
  KanaPool& operator=(const KanaPool&) = delete;
  ~KanaPool();

  // Whether a stretch of `bytes` may be submitted now.
  [[nodiscard]] bool has_room(std::size_t bytes) const {
    return lanes_.has_room(order_.size(), bytes_out_, bytes);
  }
  // Stretches submitted whose segments next() has not returned yet.
  [[nodiscard]] std::size_t in_flight() const { return order_.size(); }
  // The workers' process ids.
  [[nodiscard]] std::vector<pid_t> pids() const;

  // Hands a stretch, with the readings fixed in it, to the least busy
  // worker. Throws std::logic_error when there is no room for it or it is
  // longer than the workers take (kana_wire::MOST_TEXT, with its fixed
  // readings kana_wire::MOST_STRETCH), KanaPoolFailure when the pool has
  // failed.
  void submit(std::string_view stretch, std::span<const FixedReading> fixed = {});
  // The segments of the oldest stretch still out, once they are there; none
  // when `stop` is requested first. Throws std::runtime_error with the
  // converter's message when it refused that stretch, KanaPoolFailure when
  // the pool has failed (KanaWorkerSilence when it did so now, because that
  // stretch's worker stopped answering; KanaWorkerRefused when a worker could
  // not make its converter), and fails the pool when the originals of the
  // segments joined are not the stretch: a worker that lost or made up text
  // is not trusted with any more. A worker that ended is named with how it
  // ended ("a kana worker ended (killed by signal 11)").
  [[nodiscard]] std::optional<std::vector<KanaSegment>> next(const std::stop_token& stop);

 private:
  struct Reply {
    bool ok = true;
    std::vector<KanaSegment> segments;
    std::string error;
  };
  struct Worker {
    explicit Worker(ChildProcess started) : process(std::move(started)) {}
    ChildProcess process;
    std::string output;  // not yet written to the worker
    std::size_t written = 0;
    std::string input;  // read from the worker, not yet a whole frame
    std::deque<Reply> replies;
    std::size_t asked = 0;  // stretches given, whose replies next() has not taken
  };

  template <typename Failure = KanaPoolFailure>
  [[noreturn]] void fail(const std::string& why);
  void send_some(Worker& worker);
  // Whether anything came.
  bool receive_some(Worker& worker);
  void end_workers();

  Lanes lanes_;
  std::chrono::milliseconds answer_within_;
  std::vector<Worker> workers_;
  // Each stretch out and its worker, oldest first.
  struct Out {
    std::size_t worker = 0;
    std::string text;
  };
  std::deque<Out> order_;
  std::size_t bytes_out_ = 0;  // the text of the stretches out
  int wake_ = -1;              // an eventfd that a stop request writes to
  bool failed_ = false;
  std::string failure_;
};

}  // namespace tavimo
