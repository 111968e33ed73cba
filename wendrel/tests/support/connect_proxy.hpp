#pragma once

// An HTTP proxy on 127.0.0.1 that serves CONNECT tunnels to 127.0.0.1 only,
// for tests that check that a client goes through the proxy its environment
// names. It records the target of every tunnel.
//
//   wendrel::testing::ConnectProxy proxy;
//   ScopedEnv env("https_proxy", proxy.url());
//   ... fetch from an HttpsServer ...
//   EXPECT_EQ(proxy.tunnels(), std::vector<std::string>{"127.0.0.1:PORT"});

#include <memory>
#include <string>
#include <vector>

namespace wendrel::testing {

class ConnectProxy {
 public:
  ConnectProxy();
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  [[nodiscard]] int port() const;
  // "http://127.0.0.1:PORT"
  [[nodiscard]] std::string url() const;
  // The "host:port" of every CONNECT received, in order.
  [[nodiscard]] std::vector<std::string> tunnels() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A front for a server on 127.0.0.1 that takes one connection at a time: a
// connection made while another is open is closed at once, unanswered.
// Connections are relayed byte for byte, TLS included, so clients talk to the
// server behind it as if directly (its certificate names 127.0.0.1).
//
//   wendrel::testing::OneConnectionRelay relay(server.port());
//   ... fetch "https://127.0.0.1:" + std::to_string(relay.port()) + "/..." ...
class OneConnectionRelay {
 public:
  explicit OneConnectionRelay(int target_port);
  ~OneConnectionRelay();
  OneConnectionRelay(const OneConnectionRelay&) = delete;
  OneConnectionRelay& operator=(const OneConnectionRelay&) = delete;

  [[nodiscard]] int port() const;
  // How many connections were closed unanswered.
  [[nodiscard]] int refused() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace wendrel::testing
