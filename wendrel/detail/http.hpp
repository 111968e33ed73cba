#pragma once

// A small HTTPS GET layer over libcurl, shared by the library's speech
// clients that ask an online service. Only http.cpp sees curl.
//
// The layer reports facts and never throws for a network problem: a request
// either got a response (status line and headers, then maybe a broken body)
// or it failed without one. The caller decides what counts as an error.
//
//   wendrel::detail::http::Session session;   // connections kept alive
//   session.get_in_order(urls, {{"User-Agent", "demo"}}, 4,
//       [](const Response& head) { return head.status < 400; },   // keep the body?
//       [&](std::size_t, const Result& result, std::string_view body) {
//         if (result.response && result.response->status >= 400) { ... error status ... }
//         else if (result.failure) { ... no response, or body broken off ... }
//         else out.write(body.data(), body.size());
//       });
//
// Every request can be cancelled through a std::stop_token: a stop request
// wakes the transfer at once, whatever it waits for (connection, handshake,
// response), and the call throws wendrel::Cancelled.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "wendrel/transfer.hpp"

namespace wendrel::detail::http {

// A connection that cannot be made within this time fails the request.
inline constexpr std::chrono::seconds CONNECT_TIMEOUT{15};
// A transfer that moves fewer than LOW_SPEED_LIMIT bytes per second for
// LOW_SPEED_TIME is given up, so that a dead network cannot hang a job.
inline constexpr long LOW_SPEED_LIMIT = 1;
inline constexpr std::chrono::seconds LOW_SPEED_TIME{30};
// A response must have arrived whole within this time of its request, so that
// a server that trickles bytes cannot hold a job for good.
inline constexpr std::chrono::seconds TIME_LIMIT{60};
// The most bytes a response body may hold once its content coding is undone.
inline constexpr std::size_t SIZE_LIMIT = std::size_t{16} << 20;

struct Header {
  std::string name;
  std::string value;
  friend bool operator==(const Header&, const Header&) = default;
};
using Headers = std::vector<Header>;

struct Options {
  // A PEM file of authorities to trust instead of the system's; absent, the
  // system's. The layer reads no environment: a client settles this when it
  // is made. Certificate and host name verification are always on.
  std::optional<std::filesystem::path> ca_bundle;
  std::chrono::milliseconds connect_timeout = CONNECT_TIMEOUT;
  long low_speed_limit = LOW_SPEED_LIMIT;
  std::chrono::seconds low_speed_time = LOW_SPEED_TIME;
  std::chrono::milliseconds time_limit = TIME_LIMIT;
  std::size_t size_limit = SIZE_LIMIT;
  // Open a new connection for every request instead of keeping one alive;
  // only useful to measure what keep-alive saves.
  bool fresh_connection_per_request = false;
};

// The options of a client's session: the defaults, with the limits per part
// and the authorities that the client's settings give.
[[nodiscard]] Options options_for(const TransferSettings& transfer);

// The head of the final response of a request.
struct Response {
  int status = 0;
  // The server's reason phrase, or the standard phrase for the status when
  // the server sent none (HTTP/2 has no reason phrases).
  std::string reason;
  Headers headers;          // the response's headers, in arrival order
  std::string url;          // the address as requested
  Headers request_headers;  // the headers sent with the request
};

struct Result {
  // Present as soon as a status line and its headers arrived.
  std::optional<Response> response;
  // The layer's text of a transfer failure: no response at all (refused,
  // unresolved, TLS or certificate failure, time-out) or a body broken off
  // after the response head. Absent when the whole body arrived.
  std::optional<std::string> failure;
};

// The standard reason phrase of an HTTP status code ("Not Found" for 404),
// or "" for a code without one.
[[nodiscard]] std::string_view reason_phrase(int status) noexcept;

// One HTTPS connection, kept alive across requests, to the hosts of the
// requests made through it. Only "https" addresses are fetched; redirects
// are not followed. Proxies come from the standard proxy environment
// variables (https_proxy, no_proxy, ...), read anew for every request.
// A session is used by one thread at a time.
class Session {
 public:
  explicit Session(Options options = {});
  ~Session();
  Session(Session&&) noexcept;
  Session& operator=(Session&&) noexcept;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Decides, from a response head as it arrives and before any byte of its
  // body, whether the body is kept (when not, it is read and dropped); it may
  // run for any part at any moment, so it should only look.
  using WantBody = std::function<bool(const Response&)>;
  // Gets each part, in order: its facts and its whole kept body.
  using OnPart =
      std::function<void(std::size_t index, const Result& result, std::string_view body)>;

  // Sends a GET for every address, with up to `parallel` of them in flight
  // at once (as streams of one HTTP/2 connection where the server offers it,
  // else over as many HTTP/1.1 connections), and hands each part to `on_part`
  // in the order of `urls`, each only after every earlier one. At most
  // `parallel` parts are held, running or waiting for their turn. A body
  // comes with any content coding undone; one broken off comes as far as it
  // got, with the failure.
  //
  // A part that failed, or whose body was not wanted, is the last one asked
  // for: no later part is requested once it is known. An exception thrown by
  // `want_body` or `on_part` ends the call and leaves it unchanged,
  // abandoning the requests still running; the session stays usable. So
  // does a stop request, with wendrel::Cancelled.
  //
  // A part that went out beside others and failed without any response (a
  // server that takes fewer connections than `parallel`) is asked for again,
  // with fewer requests in flight from then on; a part that went out alone
  // and failed has failed for good, so a dead server costs at most
  // `parallel` - 1 extra attempts.
  void get_in_order(const std::vector<std::string>& urls, const Headers& headers,
                    std::size_t parallel, const WantBody& want_body, const OnPart& on_part,
                    std::stop_token stop = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Appends `text` to `out` with every byte but the unreserved ASCII characters
// (letters, digits, '-', '.', '_', '~') written as %XX, so that no text can
// end a query value or start another key.
void percent_encode(std::string& out, std::string_view text);

}  // namespace wendrel::detail::http
