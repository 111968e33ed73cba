#include "wendrel/detail/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <exception>
#include <map>
#include <new>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "wendrel/errors.hpp"

namespace wendrel::detail::http {

namespace {

// curl_global_init is not safe to race with other threads; a function-local
// static runs it exactly once, before the first handle exists.
void init_curl_once() {
  static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (rc != CURLE_OK) {
    throw std::runtime_error(std::string("libcurl could not be initialised: ") +
                             curl_easy_strerror(rc));
  }
}

std::string_view trim(std::string_view s) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// A header that carries a line end or NUL would let its value add headers or
// end the request early.
void check_header(const Header& h) {
  const auto bad = [](std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
  };
  if (h.name.empty() || bad(h.name) || h.name.find(':') != std::string::npos || bad(h.value)) {
    throw std::invalid_argument("invalid request header: " + h.name);
  }
}

struct SlistDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

Slist header_list(const Headers& headers) {
  Slist list;
  for (const auto& h : headers) {
    check_header(h);
    // "Name;" is curl's way to send a header with an empty value.
    const std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) throw std::bad_alloc();
    static_cast<void>(list.release());
    list.reset(grown);
  }
  return list;
}

// What one transfer collects while curl runs; curl's C callbacks see it
// through a void pointer.
struct Transfer {
  const Session::WantBody* want_body = nullptr;
  std::size_t size_limit = SIZE_LIMIT;
  Response head;
  std::optional<Response> response;  // set when the final head is complete
  bool deliver = false;
  std::string body;
  std::size_t received = 0;  // body bytes after decoding
  bool too_large = false;
  std::exception_ptr error;  // thrown by a handler, rethrown after curl returns
};

void start_head(Transfer& t, std::string_view line) {
  // "HTTP/1.1 404 Not Found", "HTTP/2 404"
  t.head.headers.clear();
  t.head.status = 0;
  t.head.reason.clear();
  const auto sp = line.find(' ');
  if (sp == std::string_view::npos) return;
  std::string_view rest = line.substr(sp + 1);
  int code = 0;
  std::size_t i = 0;
  while (i < rest.size() && i < 3 && rest[i] >= '0' && rest[i] <= '9') {
    code = code * 10 + (rest[i] - '0');
    ++i;
  }
  t.head.status = code;
  t.head.reason = std::string(trim(rest.substr(i)));
  if (t.head.reason.empty()) t.head.reason = std::string(reason_phrase(code));
}

std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  // Handlers may throw; the exception cannot cross curl's C frames, so it is
  // kept and rethrown once curl has returned.
  try {
    if (line.starts_with("HTTP/")) {
      start_head(t, line);
    } else if (trim(line).empty()) {
      // The end of a head: interim (1xx) heads are skipped, the first final
      // one is the response.
      if (t.head.status >= 200 && !t.response) {
        t.response = t.head;
        t.deliver = (*t.want_body)(*t.response);
      }
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      t.head.headers.push_back(
          {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    }
  } catch (...) {
    t.error = std::current_exception();
    return 0;
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (!t.response) return 0;  // a body without a head: refuse it
  // Counted after decoding, so that a small compressed body cannot fill the
  // disk or the memory.
  t.received += n;
  if (t.received > t.size_limit) {
    t.too_large = true;
    return 0;
  }
  if (!t.deliver || n == 0) return n;
  // Nothing may cross curl's C frames, not even a failed allocation.
  try {
    t.body.append(data, n);
  } catch (...) {
    t.error = std::current_exception();
    return 0;
  }
  return n;
}

template <typename T>
void set(CURL* curl, CURLoption option, T value) {
  if (const CURLcode rc = curl_easy_setopt(curl, option, value); rc != CURLE_OK) {
    throw std::runtime_error(std::string("libcurl option rejected: ") + curl_easy_strerror(rc));
  }
}

// The standard reason phrases, by status code.
struct Phrase {
  int status;
  std::string_view text;
};
constexpr std::array<Phrase, 62> PHRASES{{
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a Teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Content"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
}};

}  // namespace

std::string_view reason_phrase(int status) noexcept {
  for (const Phrase& phrase : PHRASES) {
    if (phrase.status == status) return phrase.text;
  }
  return "";
}

// One easy handle, configured once for the session, and what its current
// transfer collects.
struct Handle {
  CURL* curl = nullptr;
  char error_text[CURL_ERROR_SIZE] = {};
  Transfer transfer;
  std::size_t index = 0;
  CURLcode rc = CURLE_OK;
};

struct Session::Impl {
  Options options;
  CURLM* multi = nullptr;
  std::vector<std::unique_ptr<Handle>> handles;
  std::vector<Handle*> idle;
  std::vector<Handle*> active;  // added to `multi`, not yet finished

  explicit Impl(Options o) : options(std::move(o)) {
    init_curl_once();
    multi = curl_multi_init();
    if (multi == nullptr) throw std::runtime_error("libcurl could not create a transfer group");
    // Idle connections of every transfer of the session stay open for the next.
    curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 32L);
    curl_multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
  }
  ~Impl() {
    abandon();
    for (const auto& h : handles) curl_easy_cleanup(h->curl);
    curl_multi_cleanup(multi);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // What stays the same for every request of the session.
  void configure(Handle& h) const {
    CURL* curl = h.curl;
    set(curl, CURLOPT_PRIVATE, static_cast<void*>(&h));
    set(curl, CURLOPT_ERRORBUFFER, h.error_text);
    set(curl, CURLOPT_HTTPGET, 1L);
    set(curl, CURLOPT_PROTOCOLS_STR, "https");
    set(curl, CURLOPT_FOLLOWLOCATION, 0L);
    set(curl, CURLOPT_NOSIGNAL, 1L);
    set(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    set(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // Only codings whose inflation is plain to bound; curl undoes them before
    // the body reaches the handler.
    set(curl, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    set(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    set(curl, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_limit);
    set(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.low_speed_time.count()));
    set(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.time_limit.count()));
    // A second transfer to a host waits to learn whether the first one's
    // connection can carry it as another stream before opening its own.
    set(curl, CURLOPT_PIPEWAIT, 1L);
    // A proxy's own "200 Connection established" head is not the response.
    set(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(curl, CURLOPT_FRESH_CONNECT, options.fresh_connection_per_request ? 1L : 0L);
    set(curl, CURLOPT_FORBID_REUSE, options.fresh_connection_per_request ? 1L : 0L);
    if (options.ca_bundle) {
      set(curl, CURLOPT_CAINFO, options.ca_bundle->c_str());
      // Trust the bundle alone, not the system's certificate folder beside it.
      set(curl, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    set(curl, CURLOPT_HEADERFUNCTION, &on_header_line);
    set(curl, CURLOPT_WRITEFUNCTION, &on_body);
  }

  Handle& acquire() {
    if (idle.empty()) {
      auto h = std::make_unique<Handle>();
      h->curl = curl_easy_init();
      if (h->curl == nullptr)
        throw std::runtime_error("libcurl could not create a transfer handle");
      try {
        configure(*h);
      } catch (...) {
        curl_easy_cleanup(h->curl);
        throw;
      }
      idle.push_back(h.get());
      handles.push_back(std::move(h));
    }
    Handle* h = idle.back();
    idle.pop_back();
    return *h;
  }

  // Adds a transfer of `url` to the group; `headers` must outlive it.
  void start(Handle& h, std::size_t index, const std::string& url, const curl_slist* headers,
             Transfer transfer) {
    h.index = index;
    h.rc = CURLE_OK;
    h.error_text[0] = '\0';
    h.transfer = std::move(transfer);
    try {
      set(h.curl, CURLOPT_URL, url.c_str());
      set(h.curl, CURLOPT_HTTPHEADER, headers);
      set(h.curl, CURLOPT_HEADERDATA, static_cast<void*>(&h.transfer));
      set(h.curl, CURLOPT_WRITEDATA, static_cast<void*>(&h.transfer));
      if (const CURLMcode mc = curl_multi_add_handle(multi, h.curl); mc != CURLM_OK) {
        throw std::runtime_error(std::string("libcurl refused a transfer: ") +
                                 curl_multi_strerror(mc));
      }
    } catch (...) {
      idle.push_back(&h);
      throw;
    }
    active.push_back(&h);
  }

  // Takes a transfer out of the group (ending it if it still runs) and leaves
  // no pointer into a caller's frame behind in its handle.
  void finish(Handle& h) {
    curl_multi_remove_handle(multi, h.curl);
    curl_easy_setopt(h.curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    curl_easy_setopt(h.curl, CURLOPT_HEADERDATA, static_cast<void*>(nullptr));
    curl_easy_setopt(h.curl, CURLOPT_WRITEDATA, static_cast<void*>(nullptr));
    h.transfer = Transfer{};
    std::erase(active, &h);
    idle.push_back(&h);
  }

  // Ends every transfer still running.
  void abandon() noexcept {
    while (!active.empty()) finish(*active.back());
  }

  // Runs the group until at least one transfer has finished and returns the
  // finished ones (still in the group). Throws Cancelled once `stop` is
  // requested; a stop request wakes the wait at once.
  std::vector<Handle*> run_until_done(const std::stop_token& stop) {
    std::vector<Handle*> done;
    while (true) {
      if (stop.stop_requested()) throw Cancelled();
      int running = 0;
      if (const CURLMcode mc = curl_multi_perform(multi, &running); mc != CURLM_OK) {
        throw std::runtime_error(std::string("libcurl failed: ") + curl_multi_strerror(mc));
      }
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        void* h = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &h);
        static_cast<Handle*>(h)->rc = msg->data.result;
        done.push_back(static_cast<Handle*>(h));
      }
      if (!done.empty()) return done;
      if (const CURLMcode mc = curl_multi_poll(multi, nullptr, 0, 1000, nullptr); mc != CURLM_OK) {
        throw std::runtime_error(std::string("libcurl failed: ") + curl_multi_strerror(mc));
      }
    }
  }

  // The facts of a finished transfer; rethrows a handler's exception.
  Result result_of(Handle& h, const std::string& url, const Headers& headers) const {
    Transfer& t = h.transfer;
    if (t.error) std::rethrow_exception(t.error);
    Result result;
    if (t.response) {
      t.response->url = url;
      t.response->request_headers = headers;
      result.response = std::move(t.response);
    }
    if (t.too_large) {
      result.failure =
          "the response body holds more than " + std::to_string(t.size_limit) + " bytes";
    } else if (h.rc != CURLE_OK) {
      result.failure = h.error_text[0] != '\0' ? std::string(h.error_text)
                                               : std::string(curl_easy_strerror(h.rc));
    } else if (!result.response) {
      result.failure = "no response head received";
    }
    return result;
  }

  // Ends the session's running transfers on every way out of a call, and wakes
  // its wait when the caller's stop is requested from another thread.
  class CallGuard {
   public:
    CallGuard(Impl& impl, const std::stop_token& stop)
        : impl_(impl), wake_(stop, Wake{impl.multi}) {}
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;
    ~CallGuard() { impl_.abandon(); }

   private:
    struct Wake {
      CURLM* multi;
      void operator()() const noexcept { curl_multi_wakeup(multi); }
    };
    Impl& impl_;
    std::stop_callback<Wake> wake_;
  };
};

Options options_for(const TransferSettings& transfer) {
  Options options;
  options.time_limit = transfer.part_time_limit;
  options.size_limit = transfer.part_size_limit;
  options.ca_bundle = transfer.ca_bundle;
  return options;
}

Session::Session(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Session::~Session() = default;
Session::Session(Session&&) noexcept = default;
Session& Session::operator=(Session&&) noexcept = default;

void Session::get_in_order(const std::vector<std::string>& urls, const Headers& headers,
                           std::size_t parallel, const WantBody& want_body, const OnPart& on_part,
                           std::stop_token stop) {
  struct Finished {
    Result result;
    std::string body;
  };
  const Slist list = header_list(headers);
  std::map<std::size_t, Finished> finished;  // arrived, waiting for their turn
  std::set<std::size_t> again;               // to be asked for again
  std::size_t next = 0;                      // the next part never asked for
  std::size_t last = urls.size();            // no part after this one is asked for
  std::size_t limit = std::max<std::size_t>(parallel, 1);
  // Whether a part went out while another was in flight.
  std::vector<bool> crowded(urls.size(), false);

  const Impl::CallGuard guard(*impl_, stop);
  for (std::size_t turn = 0; turn < urls.size();) {
    if (const auto it = finished.find(turn); it != finished.end()) {
      const Finished part = std::move(it->second);
      finished.erase(it);
      on_part(turn, part.result, part.body);
      if (turn == last) return;
      ++turn;
      continue;
    }
    // Nothing after the last usable part is asked for (again).
    again.erase(again.upper_bound(last), again.end());
    // Keep `limit` parts held at most: running, or arrived and waiting.
    // When nothing runs, the part whose turn it is goes out regardless.
    while ((impl_->active.empty() || impl_->active.size() + finished.size() < limit) &&
           (!again.empty() || next < std::min(last + 1, urls.size()))) {
      std::size_t index = next;
      if (!again.empty()) {
        index = *again.begin();
        again.erase(again.begin());
      } else {
        ++next;
      }
      Transfer transfer;
      transfer.want_body = &want_body;
      transfer.size_limit = impl_->options.size_limit;
      transfer.head.url = urls[index];
      transfer.head.request_headers = headers;
      crowded[index] = !impl_->active.empty();
      impl_->start(impl_->acquire(), index, urls[index], list.get(), std::move(transfer));
    }
    for (Handle* h : impl_->run_until_done(stop)) {
      const std::size_t index = h->index;
      Result result = impl_->result_of(*h, urls[index], headers);
      const bool kept = h->transfer.deliver;
      std::string body = std::move(h->transfer.body);
      impl_->finish(*h);
      // Only a connection opened beside another may be one too many for
      // the server; a part that failed on its own has failed for good.
      if (!result.response && crowded[index]) {
        again.insert(index);
        limit = std::max<std::size_t>(impl_->active.size(), 1);
        continue;
      }
      if (result.failure || !kept) last = std::min(last, index);
      finished.emplace(index, Finished{std::move(result), std::move(body)});
    }
  }
}

void percent_encode(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    const bool unreserved = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
                            (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += HEX[b >> 4];
      out += HEX[b & 0x0F];
    }
  }
}

}  // namespace wendrel::detail::http
