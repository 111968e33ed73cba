#include "app/cli/signals.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace tavimo::cli {
namespace {

sigset_t stop_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // A closed terminal or a lost session: the same stop, so that no worker
  // or folder outlives it.
  sigaddset(&signals, SIGHUP);
  return signals;
}

}  // namespace

SignalDescriptor::SignalDescriptor() {
  const sigset_t signals = stop_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  fd_ = ::signalfd(-1, &signals, SFD_CLOEXEC);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "signalfd");
}

SignalDescriptor::~SignalDescriptor() { ::close(fd_); }

int SignalDescriptor::take() const {
  signalfd_siginfo info{};
  const ssize_t got = ::read(fd_, &info, sizeof info);
  return got == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
}

int end_by_signal(int number) {
  ::signal(number, SIG_DFL);
  const sigset_t all = stop_signals();
  ::raise(number);
  pthread_sigmask(SIG_UNBLOCK, &all, nullptr);
  return 128 + number;
}

StopOnSignal::StopOnSignal(int watched) : watched_(watched), wake_(::eventfd(0, EFD_CLOEXEC)) {
  if (wake_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
  watcher_ = std::jthread([this] { watch(); });
}

StopOnSignal::~StopOnSignal() {
  const std::uint64_t one = 1;
  static_cast<void>(::write(wake_, &one, sizeof one));
  watcher_.join();
  ::close(wake_);
}

void StopOnSignal::watch() {
  // POLLHUP and POLLERR are always asked for; POLLRDHUP catches a socket
  // whose other end has only shut down.
  pollfd fds[] = {{signals_.fd(), POLLIN, 0}, {wake_, POLLIN, 0}, {watched_, POLLRDHUP, 0}};
  for (;;) {
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0 && signals_.take() != 0) {
      stop_.request_stop();
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[2].revents & POLLNVAL) != 0) {
      fds[2].fd = -1;  // no such descriptor: nothing to watch there
    } else if (fds[2].revents != 0) {
      hung_up_.store(true);
      stop_.request_stop();
      return;
    }
  }
}

}  // namespace tavimo::cli
