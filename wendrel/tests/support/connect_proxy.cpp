#include "wendrel/tests/support/connect_proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace wendrel::testing {

namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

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
      if (fds[i].revents == 0) continue;
      const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
      if (n <= 0 || !send_all(fds[1 - i].fd, std::string_view(buf, static_cast<std::size_t>(n)))) {
        return;
      }
    }
  }
}

// A listening socket on 127.0.0.1 and a stop pipe; returns the port.
int listen_loopback(int& listener, std::array<int, 2>& stop_pipe, const char* who) {
  if (::pipe(stop_pipe.data()) != 0) throw std::runtime_error(std::string(who) + ": pipe");
  listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close_fd(listener);
    close_fd(stop_pipe[0]);
    close_fd(stop_pipe[1]);
    throw std::runtime_error(std::string(who) + ": listen");
  }
  return ntohs(addr.sin_port);
}

}  // namespace

struct ConnectProxy::Impl {
  int listener = -1;
  int port = 0;
  std::array<int, 2> stop_pipe{-1, -1};
  std::thread acceptor;
  mutable std::mutex mutex;
  std::vector<std::string> tunnels;
  std::vector<std::thread> workers;

  // Waits for `fd` to become readable; false when the proxy stops first.
  bool wait_readable(int fd) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
    return ::poll(fds, 2, -1) > 0 && (fds[1].revents & POLLIN) == 0;
  }

  void serve(int client) {
    std::string head;
    char buf[16384];
    while (head.find("\r\n\r\n") == std::string::npos) {
      if (!wait_readable(client)) return close_fd(client);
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
    std::string rest = head.substr(head.find("\r\n\r\n") + 4);
    if (!send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n") ||
        !send_all(upstream, rest)) {
      close_fd(upstream);
      return close_fd(client);
    }
    relay_both_ways(client, upstream, stop_pipe[0]);
    close_fd(upstream);
    close_fd(client);
  }

  void accept_loop() {
    while (wait_readable(listener)) {
      const int client = ::accept(listener, nullptr, nullptr);
      if (client < 0) continue;
      const std::lock_guard lock(mutex);
      workers.emplace_back([this, client] { serve(client); });
    }
  }
};

ConnectProxy::ConnectProxy() : impl_(std::make_unique<Impl>()) {
  impl_->port = listen_loopback(impl_->listener, impl_->stop_pipe, "proxy");
  impl_->acceptor = std::thread([this] { impl_->accept_loop(); });
}

ConnectProxy::~ConnectProxy() {
  static_cast<void>(::write(impl_->stop_pipe[1], "x", 1));
  impl_->acceptor.join();
  for (auto& w : impl_->workers) w.join();
  close_fd(impl_->listener);
  close_fd(impl_->stop_pipe[0]);
  close_fd(impl_->stop_pipe[1]);
}

int ConnectProxy::port() const { return impl_->port; }

std::string ConnectProxy::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::vector<std::string> ConnectProxy::tunnels() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->tunnels;
}

struct OneConnectionRelay::Impl {
  int target = 0;
  int listener = -1;
  int port = 0;
  std::array<int, 2> stop_pipe{-1, -1};
  std::atomic<bool> busy = false;
  std::atomic<int> refused = 0;
  std::thread acceptor;
  std::mutex mutex;
  std::vector<std::thread> workers;

  void relay(int client) {
    int upstream = connect_loopback(target);
    if (upstream >= 0) relay_both_ways(client, upstream, stop_pipe[0]);
    close_fd(upstream);
    close_fd(client);
    busy = false;
  }

  void accept_loop() {
    while (true) {
      pollfd fds[2] = {{listener, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN) != 0) return;
      int client = ::accept(listener, nullptr, nullptr);
      if (client < 0) continue;
      if (busy.exchange(true)) {
        ++refused;
        close_fd(client);
        continue;
      }
      const std::lock_guard lock(mutex);
      workers.emplace_back([this, client] { relay(client); });
    }
  }
};

OneConnectionRelay::OneConnectionRelay(int target_port) : impl_(std::make_unique<Impl>()) {
  impl_->target = target_port;
  impl_->port = listen_loopback(impl_->listener, impl_->stop_pipe, "relay");
  impl_->acceptor = std::thread([this] { impl_->accept_loop(); });
}

OneConnectionRelay::~OneConnectionRelay() {
  static_cast<void>(::write(impl_->stop_pipe[1], "x", 1));
  impl_->acceptor.join();
  for (auto& w : impl_->workers) w.join();
  close_fd(impl_->listener);
  close_fd(impl_->stop_pipe[0]);
  close_fd(impl_->stop_pipe[1]);
}

int OneConnectionRelay::port() const { return impl_->port; }

int OneConnectionRelay::refused() const { return impl_->refused; }

}  // namespace wendrel::testing
