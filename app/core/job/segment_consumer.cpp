/*
 * Makes a document on its own thread, fed through a bounded queue. add() queues stretches, run()
 * hands them in order to the inner document, and close() lets the thread end once the queue is
 * empty. One mutex guards the queue and the flags, and changed_ wakes both sides.
 */
#include "app/core/job/segment_consumer.hpp"

#include <exception>
#include <stdexcept>
#include <utility>

namespace tavimo {
namespace {

// How many stretches may wait for a document.
constexpr std::size_t MAX_WAITING = 4;

}  // namespace

SegmentThread::SegmentThread(std::unique_ptr<SegmentConsumer> inner)
    : inner_(std::move(inner)), thread_([this](const std::stop_token& stop) { run(stop); }) {}

void SegmentThread::add(const SegmentBatch& segments) noexcept {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return waiting_.size() < MAX_WAITING || abandoned_; });
  if (closed_ || abandoned_) return;
  try {
    waiting_.push_back(segments);
  } catch (const std::exception&) {
    // A document with a gap would misplace every later segment.
    abandoned_ = true;
    failure_ = "out of memory";
  }
  changed_.notify_all();
}

void SegmentThread::close(const std::filesystem::path& path) noexcept {
  {
    const std::lock_guard lock(mutex_);
    if (closed_) return;
    try {
      closed_for_ = path;
    } catch (const std::exception&) {
      // Closed without a path, the document gets ready in finish() instead.
    }
    closed_ = true;
  }
  changed_.notify_all();
}

std::string SegmentThread::finish(const std::filesystem::path& path) {
  // Without an earlier close(), this lets the thread drain the queue and end with no path; after
  // one, it changes nothing.
  close({});
  // Once joined, the thread no longer touches inner_ or failure_, so both are used below without
  // the lock.
  if (thread_.joinable()) thread_.join();
  if (!failure_.empty()) throw std::runtime_error(failure_);
  return inner_->finish(path);
}

void SegmentThread::run(const std::stop_token& stop) {
  for (;;) {
    SegmentBatch segments;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, stop, [&] { return !waiting_.empty() || closed_ || abandoned_; });
      // A stop leaves queued stretches untaken, whereas closing lets them drain first.
      if (stop.stop_requested() || abandoned_) return;
      if (waiting_.empty()) {
        const std::filesystem::path path = closed_for_;
        lock.unlock();
        if (!path.empty()) inner_->close(path);
        return;
      }
      segments = std::move(waiting_.front());
      waiting_.pop_front();
    }
    // Wakes an add() that waits for room, before the slow work starts.
    changed_.notify_all();
    inner_->add(segments);
  }
}

}  // namespace tavimo
