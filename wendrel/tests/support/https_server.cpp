/*
 * Runs loopback servers for tests of HTTPS clients, two of them with a certificate made at start
 * and written out as a PEM file for clients to trust. The first records each GET request, asks the
 * current handler for a reply and sends it whole, byte by byte or cut short; its handler and
 * records are shared with the test under one mutex. The second sends the same raw bytes over TLS
 * to one connection after another. The third listens but never accepts. Two small helpers find a
 * free port and set an environment variable for the length of a scope.
 */
#include "wendrel/tests/support/https_server.hpp"

#include <httplib.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "wendrel/tests/support/temp_dir.hpp"

namespace wendrel::testing {

namespace {

struct X509Deleter {
  void operator()(X509* p) const noexcept { X509_free(p); }
};
struct KeyDeleter {
  void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }
};
// unique_ptr does not call its deleter on null, so a failed fopen() never reaches fclose().
struct FileCloser {
  void operator()(FILE* f) const noexcept { std::fclose(f); }
};

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// The certificate is named as both issuer and subject because it signs itself; the "hash" key
// identifier is computed from the subject's public key, so that key must be set first.
// X509_add_ext() stores a copy, which is why the extension is freed here.
void add_extension(X509* cert, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A self-signed certificate for 127.0.0.1 and localhost, valid for a day.
std::pair<std::unique_ptr<X509, X509Deleter>, std::unique_ptr<EVP_PKEY, KeyDeleter>> make_cert() {
  std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key");
  std::unique_ptr<X509, X509Deleter> cert(X509_new());
  check(cert != nullptr, "certificate");
  // The field counts from zero, so 2 means X.509 version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  std::random_device rd;
  // The mask keeps 31 bits, so the serial number is never negative.
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(rd() & 0x7fffffff));
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  // Clients get this same certificate as their CA file, so it has to be allowed to act as an
  // authority.
  add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
  // Clients compare the host in the URL with these entries; an address has to be listed as IP, not
  // as DNS.
  add_extension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  add_extension(cert.get(), NID_subject_key_identifier, "hash");
  // The signature covers all the fields above, so it comes last. X509_sign() returns the
  // signature's size, or 0 on failure.
  check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "signature");
  return {std::move(cert), std::move(key)};
}

std::string gzip(std::string_view data) {
  z_stream zs{};
  // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer instead of
  // its own.
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("gzip");
  }
  // All the output must fit in one deflate() call. compressBound() reckons with zlib's shorter
  // wrapper, and the 32 spare bytes make room for gzip's.
  std::string out(compressBound(static_cast<uLong>(data.size())) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  deflateEnd(&zs);
  // Any result but Z_STREAM_END means the output is incomplete. The check follows deflateEnd() so
  // that the stream's memory is released in either case.
  if (rc != Z_STREAM_END) throw std::runtime_error("gzip");
  out.resize(zs.total_out);
  return out;
}

// Lengths must match too, as both ranges have an end. tolower() is undefined for negative values,
// hence the casts to unsigned char.
bool iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

Reply default_reply(const RecordedRequest& req) {
  return Reply("audio:" + req.raw_query("text").value_or(""));
}

}  // namespace

// Gives the first header of that name, in any case of letters. A missing header and an empty one
// both come back as "".
std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return v;
  }
  return "";
}

// Walks the pairs between '&' and returns the value as sent, still percent-encoded. For
// "/t?idx=0&text=a%20b" and the key "text", the pair "idx=0" is skipped with its '&' and "a%20b"
// is returned. A key without '=' gives an empty string, a missing key nullopt.
std::optional<std::string> RecordedRequest::raw_query(std::string_view key) const {
  const auto q = target.find('?');
  if (q == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(target).substr(q + 1);
  while (true) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    if (pair.substr(0, eq) == key) {
      return eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(amp + 1);
  }
}

struct HttpsServer::Impl {
  TempDir dir;
  std::filesystem::path ca;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  Handler handler = default_reply;
  std::vector<RecordedRequest> requests;

  void serve(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.target = req.target;
    rec.path = req.path;
    for (const auto& [k, v] : req.headers) rec.headers.emplace_back(k, v);
    rec.remote_port = req.remote_port;
    Handler h;
    {
      const std::lock_guard lock(mutex);
      requests.push_back(rec);
      // The handler is copied so that it runs outside the lock: one that blocks holds up neither
      // other requests nor the test's calls. The request is already recorded when its handler
      // starts.
      h = handler;
    }
    Reply reply = h(rec);
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    if (reply.gzip) {
      // Compressed before the body's length is taken, so pacing and cutting below work on the
      // compressed bytes.
      reply.body = gzip(reply.body);
      res.set_header("Content-Encoding", "gzip");
    }
    if (reply.pace) {
      // The provider runs after this function has returned, so it shares ownership of the body.
      auto body = std::make_shared<std::string>(std::move(reply.body));
      res.set_content_provider(
          body->size(), reply.content_type,
          [body, pace = reply.pace](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            // Called before each byte, the first included, and may block. Since one byte is
            // written at a time, the provider is asked again with the next offset.
            pace(offset);
            return sink.write(body->data() + offset, 1);
          });
    } else if (reply.cut_after) {
      auto body = std::make_shared<std::string>(std::move(reply.body));
      // The full length is announced but only this many bytes are sent: with a body of 10 and a
      // cut at 4, the client gets 4 bytes and then a closed connection. A cut beyond the end is
      // limited to the body's size.
      const std::size_t cut = std::min(*reply.cut_after, body->size());
      res.set_content_provider(
          body->size(), reply.content_type,
          [body, cut](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset < cut) {
              sink.write(body->data() + offset, cut - offset);
              return true;
            }
            return false;  // drops the connection mid-body
          });
    } else {
      res.set_content(reply.body, reply.content_type);
    }
  }
};

HttpsServer::HttpsServer() : impl_(std::make_unique<Impl>()) {
  auto [cert, key] = make_cert();
  impl_->ca = impl_->dir.path() / "ca.pem";
  {
    std::unique_ptr<FILE, FileCloser> f(std::fopen(impl_->ca.c_str(), "wb"));
    check(f != nullptr && PEM_write_X509(f.get(), cert.get()) == 1, "write PEM");
  }
  // The TLS context takes its own references to the certificate and key, so both may go when the
  // constructor ends.
  impl_->server = std::make_unique<httplib::SSLServer>(cert.get(), key.get());
  check(impl_->server->is_valid(), "TLS server setup");
  // One client may send every part of a long text over one connection.
  impl_->server->set_keep_alive_max_count(100000);
  impl_->server->set_keep_alive_timeout(30);
  // Head and body go out in separate writes; without this, Nagle's algorithm
  // and the peer's delayed ACK hold every answer back by tens of milliseconds.
  impl_->server->set_tcp_nodelay(true);
  impl_->server->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    impl_->serve(req, res);
  });
  impl_->port = impl_->server->bind_to_any_port("127.0.0.1");
  check(impl_->port > 0, "bind");
  // The socket already listens; connections wait in its backlog until the
  // thread accepts them.
  impl_->thread = std::thread([this] { impl_->server->listen_after_bind(); });
  // stop() does nothing to a server that has not entered its accept loop
  // yet, so the destructor could otherwise wait forever.
  for (int i = 0; i < 5000 && !impl_->server->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  check(impl_->server->is_running(), "server did not start");
}

// The join also waits for handlers that are still running, so a gate that holds one has to be
// opened before this.
HttpsServer::~HttpsServer() {
  impl_->server->stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int HttpsServer::port() const { return impl_->port; }

std::string HttpsServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

const std::filesystem::path& HttpsServer::ca_file() const { return impl_->ca; }

// An empty handler brings back the default reply. Requests already being served keep the handler
// they copied.
void HttpsServer::set_handler(Handler handler) {
  const std::lock_guard lock(impl_->mutex);
  impl_->handler = handler ? std::move(handler) : Handler(default_reply);
}

std::vector<RecordedRequest> HttpsServer::requests() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

// Counts the distinct client ports among the recorded requests, so three requests over one
// kept-alive connection count as 1. A connection that sent no request is not seen, and clear()
// starts the count again.
std::size_t HttpsServer::connections() const {
  const std::lock_guard lock(impl_->mutex);
  std::set<int> ports;
  for (const auto& r : impl_->requests) ports.insert(r.remote_port);
  return ports.size();
}

void HttpsServer::clear() {
  const std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
}

struct RawHttpsServer::Impl {
  std::string response;
  TempDir dir;
  std::filesystem::path ca;
  SSL_CTX* ctx = nullptr;
  int listener = -1;
  int port = 0;
  int stop_pipe[2] = {-1, -1};
  std::thread thread;

  // Also runs when the server's constructor throws halfway, so descriptors not opened yet are
  // still -1 and are skipped; SSL_CTX_free() accepts null.
  ~Impl() {
    for (int fd : {listener, stop_pipe[0], stop_pipe[1]}) {
      if (fd >= 0) ::close(fd);
    }
    SSL_CTX_free(ctx);
  }

  void answer(int fd) const {
    // A read gives up after 5 seconds without data, so that a client that stays silent does not
    // hold the only serving thread for good.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      // The request is read but not looked at, and the response goes out exactly as given, status
      // line included, so a test can send a malformed one.
      SSL_write(ssl, response.data(), static_cast<int>(response.size()));
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ::close(fd);
  }

  // Connections are answered on this thread in turn, so a stop is noticed between two of them, not
  // during one.
  void loop() const {
    while (true) {
      pollfd fds[2] = {{listener, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}};
      if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN) != 0) return;
      const int fd = ::accept(listener, nullptr, nullptr);
      if (fd >= 0) answer(fd);
    }
  }
};

RawHttpsServer::RawHttpsServer(std::string response) : impl_(std::make_unique<Impl>()) {
  impl_->response = std::move(response);
  auto [cert, key] = make_cert();
  impl_->ca = impl_->dir.path() / "ca.pem";
  {
    std::unique_ptr<FILE, FileCloser> f(std::fopen(impl_->ca.c_str(), "wb"));
    check(f != nullptr && PEM_write_X509(f.get(), cert.get()) == 1, "write PEM");
  }
  impl_->ctx = SSL_CTX_new(TLS_server_method());
  check(impl_->ctx != nullptr && SSL_CTX_use_certificate(impl_->ctx, cert.get()) == 1 &&
            SSL_CTX_use_PrivateKey(impl_->ctx, key.get()) == 1,
        "TLS context");
  check(::pipe(impl_->stop_pipe) == 0, "pipe");
  impl_->listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  check(impl_->listener >= 0 &&
            ::bind(impl_->listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::listen(impl_->listener, 16) == 0 &&
            ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0,
        "listen");
  impl_->port = ntohs(addr.sin_port);
  impl_->thread = std::thread([this] { impl_->loop(); });
}

RawHttpsServer::~RawHttpsServer() {
  // Wakes the loop's poll. The descriptors are closed after the join, when impl_ is destroyed.
  static_cast<void>(::write(impl_->stop_pipe[1], "x", 1));
  impl_->thread.join();
}

int RawHttpsServer::port() const { return impl_->port; }

std::string RawHttpsServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(impl_->port) + std::string(path);
}

const std::filesystem::path& RawHttpsServer::ca_file() const { return impl_->ca; }

// Nothing ever calls accept(): the system completes the TCP connection from the backlog, so a
// client connects but gets no answer to its TLS handshake.
SilentListener::SilentListener() {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  const bool ok = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
                  ::listen(fd_, 16) == 0 &&
                  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  if (!ok) {
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error("silent listener: listen");
  }
  port_ = ntohs(addr.sin_port);
}

SilentListener::~SilentListener() { ::close(fd_); }

std::string SilentListener::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// Binds to port 0 to have the system pick a port, then closes the socket without listening. The
// port is not reserved once this returns.
int unused_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("bind");
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  // Copied at once, because the setenv() below may invalidate the pointer. A variable that was not
  // set leaves saved_ without a value, which differs from one set to "".
  if (const char* old = std::getenv(name_.c_str())) saved_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

// A variable that was not set before is removed again, not left as an empty string.
ScopedEnv::~ScopedEnv() {
  if (saved_) {
    ::setenv(name_.c_str(), saved_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

}  // namespace wendrel::testing
