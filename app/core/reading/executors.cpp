#include "app/core/reading/executors.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace tavimo {
namespace {

// The threads of one run of OnThreads. A stretch that is being read when it
// ends is read to its end; the rest are dropped.
class SideBySideThreads {
 public:
  SideBySideThreads(const MakeConverter& make_converter, Lanes lanes, std::string_view text,
                    std::span<const Stretch> stretches)
      : make_converter_(make_converter), lanes_(lanes), text_(text), stretches_(stretches) {
    threads_.reserve(lanes.count);
    for (unsigned i = 0; i < lanes.count; ++i)
      threads_.emplace_back([this](const std::stop_token& stop) { work(stop); });
  }

  SideBySideThreads(const SideBySideThreads&) = delete;
  SideBySideThreads& operator=(const SideBySideThreads&) = delete;

  ~SideBySideThreads() {
    // Every thread is told before the first is joined, so that none takes
    // up another stretch meanwhile.
    for (std::jthread& thread : threads_) thread.request_stop();
    threads_.clear();
  }

  // The segments of the next stretch, once they are read; none when `stop`
  // is requested first. Throws what reading it threw.
  std::optional<std::vector<KanaSegment>> next(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait(lock, stop, [&] { return !out_.empty() && out_.front().done; }))
      return std::nullopt;
    Read read = std::move(out_.front());
    out_.pop_front();
    bytes_out_ -= read.bytes;
    lock.unlock();
    // The bytes it frees may make room for more than one.
    room_.notify_all();
    if (read.failure) std::rethrow_exception(read.failure);
    return std::move(read.segments);
  }

 private:
  struct Read {
    std::size_t bytes = 0;  // of the stretch's text
    bool done = false;
    std::vector<KanaSegment> segments;
    std::exception_ptr failure;
  };

  void work(const std::stop_token& stop) {
    std::unique_ptr<KanaConverter> converter;
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!room_.wait(lock, stop, [&] { return handed_ < stretches_.size() && has_room(); }) ||
          stop.stop_requested())
        return;
      const std::size_t index = handed_++;
      Read read;
      read.bytes = stretches_[index].end - stretches_[index].begin;
      bytes_out_ += read.bytes;
      out_.emplace_back().bytes = read.bytes;
      lock.unlock();
      try {
        if (!converter) converter = make_converter_();
        const Stretch& stretch = stretches_[index];
        read.segments = converter->segments(text_of(text_, stretch), stretch.fixed);
      } catch (...) {
        read.failure = std::current_exception();
      }
      read.done = true;
      lock.lock();
      // out_ holds the stretches from handed_ - out_.size() on; next() takes
      // only what is done, so this one is still among them.
      out_[index - (handed_ - out_.size())] = std::move(read);
      ready_.notify_one();
    }
  }

  // Whether the next stretch may go out; with mutex_ held.
  [[nodiscard]] bool has_room() const {
    const Stretch& next = stretches_[handed_];
    return lanes_.has_room(out_.size(), bytes_out_, next.end - next.begin);
  }

  const MakeConverter& make_converter_;
  const Lanes lanes_;
  const std::string_view text_;
  const std::span<const Stretch> stretches_;
  std::mutex mutex_;
  std::condition_variable_any room_;   // for the threads: a stretch to read, or the end
  std::condition_variable_any ready_;  // for next(): a stretch read
  std::size_t handed_ = 0;             // the stretches given to a thread so far
  std::deque<Read> out_;               // given out and not yet taken, in order
  std::size_t bytes_out_ = 0;          // the text of the stretches in out_
  std::vector<std::jthread> threads_;  // last, so that they end first
};

}  // namespace

bool InProcess::run(std::string_view text, std::span<const Stretch> stretches,
                    const std::stop_token& stop, const Take& take) {
  for (const Stretch& stretch : stretches) {
    if (!converter_) converter_ = make_converter_();
    take(converter_->segments(text_of(text, stretch), stretch.fixed));
    if (stop.stop_requested()) return false;
  }
  return true;
}

bool OnThreads::run(std::string_view text, std::span<const Stretch> stretches,
                    const std::stop_token& stop, const Take& take) {
  SideBySideThreads threads(make_converter_, lanes_for_stretches(lanes_, stretches), text,
                            stretches);
  for (std::size_t i = 0; i < stretches.size(); ++i) {
    std::optional<std::vector<KanaSegment>> segments = threads.next(stop);
    if (!segments) return false;
    take(std::move(*segments));
    if (stop.stop_requested()) return false;
  }
  return true;
}

}  // namespace tavimo
