/*
 * Spreads stretches of text over worker processes that read kana and hands their answers back in
 * the order the stretches were submitted. Submitting appends a frame to one worker's output and
 * notes that worker in order_; fetching the next answer polls all the sockets, sending what is
 * still unsent and decoding what arrives, until the worker at the front of order_ has a reply. A
 * transport or protocol failure ends the whole pool, while a failure a worker reports for one
 * stretch costs only that stretch. Nothing here takes a lock, so calls on one pool must not
 * overlap.
 */
#include "app/core/job/kana_pool.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stop_token>
#include <utility>

#include "app/core/kakasi/kana_wire.hpp"

extern char** environ;

namespace tavimo {
namespace {

namespace wire = kana_wire;

constexpr std::string_view KANA_PROGRAM = "tavimo-kana";
constexpr std::size_t READ_CHUNK = 64 * 1024;

std::string error_text(int error) { return std::strerror(error); }

// Starts `program` with one end of a socket pair as its stdin and stdout, and
// returns the other end (non-blocking). The worker gets the default handling
// of the signals that end it, whatever this process blocks or ignores.
int spawn_worker(const std::filesystem::path& program, pid_t& pid) {
  int ends[2];
  // Close-on-exec keeps this worker's socket ends out of workers started later. A copy held by
  // another worker would keep the connection open after end_workers closes ours.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
    throw KanaPoolFailure("no socket for a kana worker: " + error_text(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 do not inherit close-on-exec, so descriptors 0 and 1 survive the exec
  // while both original ends close.
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec, and end_workers relies on SIGTERM because it
  // waits without a timeout.
  for (const int signal : {SIGTERM, SIGINT, SIGPIPE}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  const int result = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  // posix_spawn returns its error number instead of setting errno.
  if (result != 0) {
    ::close(ends[0]);
    throw KanaPoolFailure("cannot start " + path + ": " + error_text(result));
  }
  ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  return ends[0];
}

}  // namespace

// Looks beside the running executable first, then in the sibling lib directory: for /usr/bin/app
// that is /usr/bin/tavimo-kana, then /usr/lib/tavimo/tavimo-kana. The second path is returned
// unchecked, so a missing program shows up only when a worker is started.
std::filesystem::path default_kana_program() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return KANA_PROGRAM;
  const std::filesystem::path beside = self.parent_path() / KANA_PROGRAM;
  if (std::filesystem::exists(beside, error)) return beside;
  return self.parent_path().parent_path() / "lib" / "tavimo" / KANA_PROGRAM;
}

KanaPool::KanaPool(const std::filesystem::path& program, std::size_t workers) {
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) throw KanaPoolFailure("no eventfd for the kana workers: " + error_text(errno));
  // Reserved up front so that push_back cannot fail on allocation after a process has started,
  // which would leave that process out of end_workers' reach.
  workers_.reserve(workers);
  try {
    for (std::size_t i = 0; i < workers; ++i) {
      Worker worker;
      worker.fd = spawn_worker(program, worker.pid);
      workers_.push_back(std::move(worker));
    }
  } catch (...) {
    // The destructor does not run when a constructor throws, so the workers already started are
    // ended here.
    end_workers();
    throw;
  }
}

KanaPool::~KanaPool() { end_workers(); }

void KanaPool::end_workers() {
  // A closed socket ends a waiting worker; SIGTERM one that is still reading
  // a stretch, so that a stopped job does not wait for it.
  for (Worker& worker : workers_) {
    ::close(worker.fd);
    ::kill(worker.pid, SIGTERM);
  }
  // Waiting begins only after every worker has been signalled, so they shut down side by side;
  // waitpid also keeps them from staying as zombies.
  for (Worker& worker : workers_) {
    int status = 0;
    while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  workers_.clear();
  if (wake_ >= 0) ::close(wake_);
  wake_ = -1;
}

std::vector<pid_t> KanaPool::pids() const {
  std::vector<pid_t> out;
  for (const Worker& worker : workers_) out.push_back(worker.pid);
  return out;
}

// Always throws. The reason is kept because submit and next repeat it on every later call.
void KanaPool::fail(const std::string& why) {
  failed_ = true;
  failure_ = why;
  throw KanaPoolFailure(why);
}

void KanaPool::submit(std::string_view stretch) {
  if (failed_) throw KanaPoolFailure(failure_);
  if (order_.size() >= capacity()) throw std::logic_error("the kana workers hold enough stretches");
  // asked counts stretches whose answers next has not yet handed out, including answers already
  // received. Ties go to the first worker: counts of 2, 1, 1 pick index 1.
  const auto least_busy =
      std::min_element(workers_.begin(), workers_.end(),
                       [](const Worker& a, const Worker& b) { return a.asked < b.asked; });
  Worker& worker = *least_busy;
  worker.output.erase(0, worker.written);
  worker.written = 0;
  worker.output += wire::header(wire::TEXT, stretch.size());
  worker.output += stretch;
  ++worker.asked;
  // With two idle workers, three stretches give 0, 1, 0. If worker 1 answers first, its reply
  // waits in its own queue until the first stretch has been returned.
  order_.push_back(static_cast<std::size_t>(least_busy - workers_.begin()));
  send_some(worker);
}

void KanaPool::send_some(Worker& worker) {
  while (worker.written < worker.output.size()) {
    const ssize_t sent = ::send(worker.fd, worker.output.data() + worker.written,
                                worker.output.size() - worker.written, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR) continue;
      // The socket is full. The unsent rest stays in output, and next sends it once poll reports
      // room.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      fail("a kana worker stopped reading: " + error_text(errno));
    }
    worker.written += static_cast<std::size_t>(sent);
  }
  worker.output.clear();
  worker.written = 0;
}

void KanaPool::receive_some(Worker& worker) {
  bool ended = false;
  for (;;) {
    const std::size_t had = worker.input.size();
    worker.input.resize(had + READ_CHUNK);
    const ssize_t got = ::recv(worker.fd, worker.input.data() + had, READ_CHUNK, MSG_DONTWAIT);
    worker.input.resize(had + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got > 0) continue;
    // A worker that ends with a stretch unread resets the connection.
    if (got == 0 || (got < 0 && errno == ECONNRESET)) {
      ended = true;
      break;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      fail("cannot read from a kana worker: " + error_text(errno));
    break;
  }
  std::size_t at = 0;
  std::size_t used = 0;
  // Takes whole frames only; an incomplete one stays in input for the next call.
  while (const auto frame = wire::take_frame(std::string_view(worker.input).substr(at), used)) {
    at += used;
    // Each reply needs a stretch still owed: with asked at 2 and two replies queued, a third frame
    // fails the pool.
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
  if (ended) fail("a kana worker ended");
}

// Returns nullopt on a stop and leaves the stretch at the front of order_. An answer already
// received is returned even when a stop has been requested.
std::optional<std::vector<KanaSegment>> KanaPool::next(const std::stop_token& stop) {
  if (failed_) throw KanaPoolFailure(failure_);
  if (order_.empty()) throw std::logic_error("no stretch is out with the kana workers");
  const int wake = wake_;
  // The callback may run on the thread that requests the stop, so it touches only the eventfd.
  // That write wakes the poll below, which has no timeout.
  const std::stop_callback on_stop(stop, [wake] {
    const std::uint64_t one = 1;
    static_cast<void>(::write(wake, &one, sizeof one));
  });
  Worker& front = workers_[order_.front()];
  std::vector<pollfd> fds(workers_.size() + 1);
  while (front.replies.empty()) {
    if (stop.stop_requested()) return std::nullopt;
    for (std::size_t i = 0; i < workers_.size(); ++i) {
      // POLLOUT is asked for only while bytes wait; an idle socket is nearly always writable and
      // would make the loop spin.
      const bool sending = workers_[i].written < workers_[i].output.size();
      fds[i] = {workers_[i].fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
    }
    fds.back() = {wake_, POLLIN, 0};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      fail("cannot wait for the kana workers: " + error_text(errno));
    }
    for (std::size_t i = 0; i < workers_.size(); ++i) {
      if ((fds[i].revents & POLLOUT) != 0) send_some(workers_[i]);
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) receive_some(workers_[i]);
    }
    if ((fds.back().revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      // Resets the counter, since a readable eventfd would make every later poll return at once.
      static_cast<void>(::read(wake_, &count, sizeof count));
    }
  }
  Reply reply = std::move(front.replies.front());
  front.replies.pop_front();
  --front.asked;
  order_.pop_front();
  // Thrown after the bookkeeping, so the failed stretch is used up and the following call moves on
  // to the one after it.
  if (!reply.ok) throw std::runtime_error(reply.error);
  return std::move(reply.segments);
}

}  // namespace tavimo
