#pragma once

// A real HTTPS server on 127.0.0.1 for tests and benchmarks. It makes its own
// certificate at start, writes it as a PEM file that clients can trust (point
// WENDREL_CA_BUNDLE at ca_file()), records every request and counts the
// connections they came on.
//
//   wendrel::testing::HttpsServer server;
//   server.set_handler([](const auto& req) { return Reply("ID3..."); });
//   ScopedEnv ca("WENDREL_CA_BUNDLE", server.ca_file().string());
//   ... fetch server.url("/api/nvoice") ...
//   EXPECT_EQ(server.connections(), 1u);

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace wendrel::testing {

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query exactly as sent, still percent-encoded
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  int remote_port = 0;  // tells the connections apart

  // The first value of a header (names compared without case), or "".
  [[nodiscard]] std::string header(std::string_view name) const;
  // The raw, still-encoded value of a query key, or nullopt.
  [[nodiscard]] std::optional<std::string> raw_query(std::string_view key) const;
};

struct Reply {
  Reply() = default;
  explicit Reply(std::string body_, int status_ = 200) : status(status_), body(std::move(body_)) {}

  int status = 200;
  std::string body;
  std::string content_type = "audio/mpeg";
  std::vector<std::pair<std::string, std::string>> headers;
  // Announce the whole body but send only this many bytes, then drop the
  // connection.
  std::optional<std::size_t> cut_after;
  // Send the body gzip-compressed (when the client accepts gzip).
  bool gzip = false;
  // Send the body one byte at a time, calling this before each byte with its
  // offset: a server that trickles (the call may block on a Gate).
  std::function<void(std::size_t offset)> pace;
};

class HttpsServer {
 public:
  using Handler = std::function<Reply(const RecordedRequest&)>;

  // Starts serving at once; the default handler answers 200 with the bytes
  // "audio:" followed by the raw `text` query value.
  HttpsServer();
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  [[nodiscard]] int port() const;
  // "https://127.0.0.1:PORT" followed by `path`.
  [[nodiscard]] std::string url(std::string_view path = "") const;
  // The server's self-signed certificate, to be trusted by clients.
  [[nodiscard]] const std::filesystem::path& ca_file() const;

  void set_handler(Handler handler);
  [[nodiscard]] std::vector<RecordedRequest> requests() const;
  // How many distinct connections the recorded requests came on.
  [[nodiscard]] std::size_t connections() const;
  void clear();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// An HTTPS server on 127.0.0.1 that answers every connection with the same
// bytes, exactly as given, and then closes it: for heads that a regular
// server would not send (no reason phrase, interim 1xx heads). Like
// HttpsServer, it makes its own certificate.
class RawHttpsServer {
 public:
  explicit RawHttpsServer(std::string response);
  ~RawHttpsServer();
  RawHttpsServer(const RawHttpsServer&) = delete;
  RawHttpsServer& operator=(const RawHttpsServer&) = delete;

  [[nodiscard]] int port() const;
  [[nodiscard]] std::string url(std::string_view path = "") const;
  [[nodiscard]] const std::filesystem::path& ca_file() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A port on 127.0.0.1 that takes connections into its backlog and never
// answers them: a client's TLS handshake there waits for good.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  [[nodiscard]] std::string url(std::string_view path = "") const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens (bound, then closed).
[[nodiscard]] int unused_port();

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace wendrel::testing
