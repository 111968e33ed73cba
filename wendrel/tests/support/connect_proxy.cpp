/*
 * Relays TCP connections on the loopback interface for two test helpers: an HTTP proxy that
 * answers CONNECT and records the targets, and a front that lets one connection through at a time.
 * Both give their per-connection work to a common listener, which accepts on one thread and runs
 * each admitted connection on another. That thread opens the upstream socket and copies bytes both
 * ways until a side closes or the stop pipe becomes readable. Both keep the listener as their last
 * member, so its threads are joined while the state they use still exists.
 */
#include "wendrel/tests/support/connect_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace wendrel::testing {

namespace {

// Sets the descriptor to -1, so a second call, or one on a socket that never opened, does nothing.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// send() may take just a part of the data, so the rest is sent until none is left. MSG_NOSIGNAL
// turns a closed peer into an error return; the SIGPIPE raised otherwise would by default end the
// test process.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int connect_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Relays bytes both ways between two sockets until either side closes or
// `stop_fd` becomes readable.
void relay_both_ways(int a, int b, int stop_fd) {
  char buf[16384];
  while (true) {
    pollfd fds[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (::poll(fds, 3, -1) <= 0 || (fds[2].revents & POLLIN) != 0) return;
    for (int i = 0; i < 2; ++i) {
      // A hang-up or error sets revents without POLLIN, so any event leads to recv(), which then
      // reports the end.
      if (fds[i].revents == 0) continue;
      const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
      if (n <= 0 || !send_all(fds[1 - i].fd, std::string_view(buf, static_cast<std::size_t>(n)))) {
        return;
      }
    }
  }
}

// A listening socket on 127.0.0.1 that serves each connection it admits on a
// thread of its own, until it goes: then it stops accepting, wakes every
// connection's wait through its stop descriptor and joins their threads.
class Listener {
 public:
  // Serves one connection, whose socket it owns, on the connection's thread;
  // a wait for the peer should end when `stop_fd` becomes readable.
  using Serve = std::function<void(int client, int stop_fd)>;
  // Decides on the accepting thread whether a connection is served or closed
  // at once.
  using Admit = std::function<bool()>;

  Listener(const char* who, Serve serve, Admit admit = {})
      : serve_(std::move(serve)), admit_(std::move(admit)) {
    if (::pipe(stop_pipe_.data()) != 0) throw std::runtime_error(std::string(who) + ": pipe");
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the system picks a free one, and getsockname() reads back which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      // No destructor runs for an object whose constructor throws, so the descriptors are closed
      // here.
      close_all();
      throw std::runtime_error(std::string(who) + ": listen");
    }
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener() {
    // The byte is never read, so the pipe stays readable and wakes every thread that polls it. The
    // descriptors are closed after the joins, since those threads use them until they end.
    static_cast<void>(::write(stop_pipe_[1], "x", 1));
    acceptor_.join();
    for (auto& w : workers_) w.join();
    close_all();
  }

  [[nodiscard]] int port() const { return port_; }

 private:
  void accept_loop() {
    while (true) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN) != 0) return;
      int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      if (admit_ && !admit_()) {
        close_fd(client);
        continue;
      }
      workers_.emplace_back([this, client] { serve_(client, stop_pipe_[0]); });
    }
  }
  void close_all() {
    close_fd(listener_);
    close_fd(stop_pipe_[0]);
    close_fd(stop_pipe_[1]);
  }

  Serve serve_;
  Admit admit_;
  int listener_ = -1;
  int port_ = 0;
  std::array<int, 2> stop_pipe_{-1, -1};
  // Only the acceptor adds to it, and the destructor reads it once the
  // acceptor is joined.
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace

struct ConnectProxy::Impl {
  mutable std::mutex mutex;
  std::vector<std::string> tunnels;
  // Last, so that its connections end before the rest goes.
  Listener listener{"proxy", [this](int client, int stop_fd) { serve(client, stop_fd); }};

  // Waits for `fd` to become readable; false when the proxy stops first.
  static bool wait_readable(int fd, int stop_fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    return ::poll(fds, 2, -1) > 0 && (fds[1].revents & POLLIN) == 0;
  }

  void serve(int client, int stop_fd) {
    std::string head;
    char buf[16384];
    while (head.find("\r\n\r\n") == std::string::npos) {
      if (!wait_readable(client, stop_fd)) return close_fd(client);
      const ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0 || head.size() > 65536) return close_fd(client);
      head.append(buf, static_cast<std::size_t>(n));
    }
    // "CONNECT 127.0.0.1:PORT HTTP/1.1"
    const auto first_sp = head.find(' ');
    const auto second_sp = head.find(' ', first_sp + 1);
    const std::string method = head.substr(0, first_sp);
    const std::string target = head.substr(first_sp + 1, second_sp - first_sp - 1);
    {
      const std::lock_guard lock(mutex);
      // Recorded before the method, the host and the upstream connection are checked, so a request
      // answered with 502 is listed too.
      tunnels.push_back(target);
    }
    constexpr std::string_view host = "127.0.0.1:";
    int upstream = -1;
    if (method == "CONNECT" && target.starts_with(host)) {
      upstream = connect_loopback(std::stoi(target.substr(host.size())));
    }
    if (upstream < 0) {
      static_cast<void>(send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n"));
      return close_fd(client);
    }
    // The client may have sent tunnel bytes right behind the head; they were read with it and have
    // to go to the server first.
    std::string rest = head.substr(head.find("\r\n\r\n") + 4);
    if (!send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n") ||
        !send_all(upstream, rest)) {
      close_fd(upstream);
      return close_fd(client);
    }
    relay_both_ways(client, upstream, stop_fd);
    close_fd(upstream);
    close_fd(client);
  }
};

ConnectProxy::ConnectProxy() : impl_(std::make_unique<Impl>()) {}

ConnectProxy::~ConnectProxy() = default;

int ConnectProxy::port() const { return impl_->listener.port(); }

std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(port()); }

std::vector<std::string> ConnectProxy::tunnels() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->tunnels;
}

struct OneConnectionRelay::Impl {
  int target = 0;
  std::atomic<bool> busy = false;
  std::atomic<int> refused = 0;
  Listener listener{"relay", [this](int client, int stop_fd) { relay(client, stop_fd); },
                    [this] {
                      // exchange() sets the flag and returns its earlier value in one step: false
                      // admits the connection, true means another is open, so this one is counted
                      // and closed.
                      if (!busy.exchange(true)) return true;
                      ++refused;
                      return false;
                    }};

  // The listener starts accepting while it is being constructed, so the target and both counters
  // of state have to be declared, and thus initialized, before it.
  explicit Impl(int target_port) : target(target_port) {}

  void relay(int client, int stop_fd) {
    int upstream = connect_loopback(target);
    if (upstream >= 0) relay_both_ways(client, upstream, stop_fd);
    close_fd(upstream);
    close_fd(client);
    // Cleared last, once both sockets are closed, so that the next connection admitted does not
    // overlap this one.
    busy = false;
  }
};

OneConnectionRelay::OneConnectionRelay(int target_port)
    : impl_(std::make_unique<Impl>(target_port)) {}

OneConnectionRelay::~OneConnectionRelay() = default;

int OneConnectionRelay::port() const { return impl_->listener.port(); }

int OneConnectionRelay::refused() const { return impl_->refused; }

}  // namespace wendrel::testing
