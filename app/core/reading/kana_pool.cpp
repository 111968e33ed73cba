/*
 * Spreads stretches of text over child processes and hands their segments back in the order of
 * submission. submit() queues a framed stretch on one worker and notes that worker in order_;
 * next() polls the workers, lets send_some() and receive_some() move the bytes, and returns when
 * the worker at the front of order_ has a reply. Replies carry no number, so the match rests on
 * each worker answering in the order it was asked. The first failure stays in failed_ and
 * failure_, and later calls of submit() and next() throw it again.
 */
#include "app/core/reading/kana_pool.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stop_token>
#include <system_error>
#include <utility>

#include "app/core/reading/kana_wire.hpp"

namespace tavimo {
namespace {

namespace wire = kana_wire;

constexpr std::string_view KANA_PROGRAM = "tavimo-kana";

std::string error_text(int error) { return std::strerror(error); }

// Whether the originals of `segments` joined are `stretch`.
bool hold(const std::vector<KanaSegment>& segments, std::string_view stretch) {
  // `at` never passes the end, where substr() would throw: a segment that runs over compares
  // unequal first. For the stretch "abc", "ab" and "c" end at 3 and hold; "ab" alone ends at 2 and
  // does not.
  std::size_t at = 0;
  for (const KanaSegment& segment : segments) {
    if (stretch.substr(at, segment.original.size()) != segment.original) return false;
    at += segment.original.size();
  }
  return at == stretch.size();
}

// How long a worker that has closed its end is waited for, so that the
// pool can say how it ended: it is ending already.
constexpr std::chrono::milliseconds ENDING_WITHIN{500};

// " (killed by signal 11)", " (status 2)", or nothing when it has not ended
// within ENDING_WITHIN.
std::string how_it_ended(ChildProcess& process) {
  const std::optional<ExitStatus> status = process.wait_for(ENDING_WITHIN);
  if (!status) return "";
  if (status->signal != 0) return " (killed by signal " + std::to_string(status->signal) + ")";
  return " (status " + std::to_string(status->code) + ")";
}

}  // namespace

std::filesystem::path default_kana_program() { return helper_program(KANA_PROGRAM); }

KanaPool::KanaPool(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   Lanes lanes, std::chrono::milliseconds answer_within)
    : lanes_(lanes), answer_within_(answer_within) {
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) throw KanaPoolFailure("no eventfd for the kana workers: " + error_text(errno));
  workers_.reserve(lanes.count);
  try {
    for (unsigned i = 0; i < lanes.count; ++i)
      workers_.emplace_back(ChildProcess({program, arguments, {0, 1}, true}));
  } catch (const std::system_error& error) {
    // No destructor runs for an object whose constructor throws, so the processes already started
    // and wake_ are released here.
    end_workers();
    throw KanaPoolFailure(error.what());
  }
}

KanaPool::~KanaPool() { end_workers(); }

void KanaPool::end_workers() {
  // No grace: a worker has nothing to finish, and one that is stopped
  // (SIGSTOP) or lost in KAKASI would never act on SIGTERM anyway.
  std::vector<ChildProcess> processes;
  for (Worker& worker : workers_) processes.push_back(std::move(worker.process));
  workers_.clear();
  stop_all(processes, std::chrono::milliseconds(0));
  if (wake_ >= 0) ::close(wake_);
  wake_ = -1;
}

std::vector<pid_t> KanaPool::pids() const {
  std::vector<pid_t> out;
  for (const Worker& worker : workers_) out.push_back(worker.process.pid());
  return out;
}

// `Failure` reaches the caller once: afterwards submit() and next() find failed_ set and throw a
// plain KanaPoolFailure with the same words.
template <typename Failure>
void KanaPool::fail(const std::string& why) {
  failed_ = true;
  failure_ = why;
  throw Failure(why);
}

void KanaPool::submit(std::string_view stretch, std::span<const FixedReading> fixed) {
  if (failed_) throw KanaPoolFailure(failure_);
  if (stretch.size() > wire::MOST_TEXT)
    throw std::length_error("a stretch for the kana workers is longer than they take");
  std::string frame = wire::encode_text(stretch, fixed);
  if (frame.size() - wire::HEADER_SIZE > wire::MOST_STRETCH)
    throw std::length_error("a stretch's fixed readings are more than the kana workers take");
  // The refusals up to here come before any state changes, so a refused stretch leaves the pool as
  // it was.
  if (!has_room(stretch.size())) throw std::logic_error("the kana workers hold enough stretches");
  // `asked` also counts replies that have come but that next() has not taken. On a tie the first
  // worker wins, so counts of 2, 1, 1 choose the second.
  const auto least_busy =
      std::min_element(workers_.begin(), workers_.end(),
                       [](const Worker& a, const Worker& b) { return a.asked < b.asked; });
  Worker& worker = *least_busy;
  worker.output.erase(0, worker.written);
  worker.written = 0;
  worker.output += frame;
  ++worker.asked;
  // Keeps a copy of the text, because next() compares the reply with it after the caller's view
  // may be gone.
  order_.push_back({static_cast<std::size_t>(least_busy - workers_.begin()), std::string(stretch)});
  bytes_out_ += stretch.size();
  send_some(worker);
}

void KanaPool::send_some(Worker& worker) {
  try {
    worker.written +=
        worker.process.send_some(std::string_view(worker.output).substr(worker.written));
  } catch (const std::system_error& error) {
    // A worker that stopped reading has most likely ended: its last word,
    // or how it ended, says why.
    static_cast<void>(receive_some(worker));
    fail("a kana worker stopped reading: " + error.code().message());
  }
  if (worker.written == worker.output.size()) {
    worker.output.clear();
    worker.written = 0;
  }
}

bool KanaPool::receive_some(Worker& worker) {
  const std::size_t had = worker.input.size();
  bool open = true;
  try {
    open = worker.process.receive_some(worker.input);
  } catch (const std::system_error& error) {
    fail("cannot read from a kana worker: " + error.code().message());
  }
  // Bytes count here, not whole frames, so part of a long answer also puts off the deadline in
  // next().
  const bool heard = worker.input.size() > had;
  std::size_t at = 0;
  std::size_t used = 0;
  for (;;) {
    std::optional<wire::Frame> frame;
    try {
      frame = wire::take_frame(std::string_view(worker.input).substr(at), used, wire::MOST_ANSWER);
    } catch (const wire::FrameTooLong& error) {
      fail(std::string("a kana worker's answer is too long: ") + error.what());
    }
    if (!frame) break;
    at += used;
    // Looked at before the turn check, since a worker may say this before it has been given a
    // stretch.
    if (frame->kind == wire::UNAVAILABLE) fail<KanaWorkerRefused>(std::string(frame->payload));
    if (worker.replies.size() >= worker.asked) fail("a kana worker answered out of turn");
    Reply reply;
    if (frame->kind == wire::SEGMENTS) {
      try {
        reply.segments = wire::decode_segments(frame->payload);
      } catch (const std::runtime_error& error) {
        fail(std::string("a kana worker's answer is garbled: ") + error.what());
      }
    } else if (frame->kind == wire::FAILURE) {
      reply.ok = false;
      reply.error = std::string(frame->payload);
    } else {
      fail("a kana worker's answer is garbled");
    }
    worker.replies.push_back(std::move(reply));
  }
  worker.input.erase(0, at);
  // Comes after the frames, so that a worker's last message is reported ahead of its bare end.
  if (!open) fail("a kana worker ended" + how_it_ended(worker.process));
  return heard;
}

std::optional<std::vector<KanaSegment>> KanaPool::next(const std::stop_token& stop) {
  if (failed_) throw KanaPoolFailure(failure_);
  if (order_.empty()) throw std::logic_error("no stretch is out with the kana workers");
  const int wake = wake_;
  // Runs on the thread that requests the stop; its write makes the poll() below return early.
  const std::stop_callback on_stop(stop, [wake] {
    const std::uint64_t one = 1;
    static_cast<void>(::write(wake, &one, sizeof one));
  });
  const std::size_t front_index = order_.front().worker;
  Worker& front = workers_[front_index];
  // The worker whose answer is awaited has this long to say something.
  auto deadline = std::chrono::steady_clock::now() + answer_within_;
  std::vector<pollfd> fds(workers_.size() + 1);
  while (front.replies.empty()) {
    if (stop.stop_requested()) return std::nullopt;
    // Rounded up, so that 0.4 ms left counts as 1 ms and not as a silence already complete.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) fail<KanaWorkerSilence>("a kana worker stopped answering");
    for (std::size_t i = 0; i < workers_.size(); ++i) {
      // POLLOUT is asked for only while bytes are waiting; a writable descriptor would otherwise
      // make poll() return at once, again and again.
      const bool sending = workers_[i].written < workers_[i].output.size();
      fds[i] = {workers_[i].process.fd(), static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
    }
    fds.back() = {wake_, POLLIN, 0};
    const int timeout = static_cast<int>(std::min<std::int64_t>(left.count(), 60'000));
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      fail("cannot wait for the kana workers: " + error_text(errno));
    }
    for (std::size_t i = 0; i < workers_.size(); ++i) {
      if ((fds[i].revents & POLLOUT) != 0) send_some(workers_[i]);
      // receive_some() stands before the index test so that every worker with something to say is
      // read, though only the front one's bytes move the deadline.
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && receive_some(workers_[i]) &&
          i == front_index)
        deadline = std::chrono::steady_clock::now() + answer_within_;
    }
    if ((fds.back().revents & POLLIN) != 0) {
      // Reading sets the eventfd back to zero; left as it is, it would wake each later poll() at
      // once.
      std::uint64_t count = 0;
      static_cast<void>(::read(wake_, &count, sizeof count));
    }
  }
  Reply reply = std::move(front.replies.front());
  front.replies.pop_front();
  --front.asked;
  if (reply.ok && !hold(reply.segments, order_.front().text))
    fail("a kana worker's answer does not hold the text of its stretch");
  bytes_out_ -= order_.front().text.size();
  order_.pop_front();
  // Thrown once the stretch is off the books: a refusal costs that stretch alone, and the
  // following call goes on with the one after it.
  if (!reply.ok) throw std::runtime_error(reply.error);
  return std::move(reply.segments);
}

}  // namespace tavimo
