/*
 * Drives the HTTP session against a loopback HTTPS server and checks what it sends, what its head
 * and body handlers receive, and how it reports trouble. Many of the tests go through fetch, which
 * asks for one URL and gathers the status, the body and the Result in a struct. The two halves of
 * a Result are independent: an error status is a response without a failure, a refused connection
 * is a failure without a response, and a body cut off midway has both. The server's handler must
 * be set before the fetch that relies on it.
 */
#include "wendrel/detail/http.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "wendrel/tests/support/loopback.hpp"

namespace {

using wendrel::detail::http::Header;
using wendrel::detail::http::Headers;
using wendrel::detail::http::Options;
using wendrel::detail::http::Response;
using wendrel::detail::http::Result;
using wendrel::detail::http::Session;
using wendrel::testing::HttpsServer;
using wendrel::testing::Loopback;
using wendrel::testing::RecordedRequest;
using wendrel::testing::Reply;

class HttpTest : public ::testing::Test {
 protected:
  Loopback loopback;
  // Refers into loopback, so loopback has to stay declared first: members are initialised in the
  // order of their declaration.
  HttpsServer& server = loopback.server();
  // Without this bundle a session refuses the server's certificate, as the "untrusted certificate"
  // case shows.
  Options trusting() const {
    Options o;
    o.ca_bundle = server.ca_file();
    return o;
  }

  // Fetches `url` alone, as the clients fetch their parts, and keeps what
  // the handlers saw.
  struct Fetch {
    Result result;
    std::string body;
    int status_at_head = -1;  // what the head showed before the body came
  };
  static Fetch fetch(Session& session, const std::string& url, const Headers& headers = {},
                     bool want_body = true) {
    Fetch f;
    int parts = 0;
    session.get_in_order(
        {url}, headers, 1,
        [&](const Response& r) {
          f.status_at_head = r.status;
          // False asks the session to drop the body. The body handler still runs, but with an
          // empty body.
          return want_body;
        },
        [&](std::size_t, const Result& result, std::string_view body) {
          ++parts;
          f.result = result;
          // Copied into a string, because the view need not outlive the handler call.
          f.body = body;
        });
    // One call is expected even when the request fails, since the failure itself arrives through
    // the body handler.
    EXPECT_EQ(parts, 1);
    return f;
  }
};

TEST_F(HttpTest, SendsHeadersAndGetsTheBody) {
  // A TLS record holds at most 16384 bytes, so this body takes at least seven of them and still
  // has to reach the handler whole, in one call.
  const std::string big(100000, 'x');
  server.set_handler([&](const RecordedRequest&) { return Reply(big); });
  Session session(trusting());
  const auto f =
      fetch(session, server.url("/a?b=c"), {{"Referer", "https://r/"}, {"User-Agent", "UA 1"}});
  ASSERT_TRUE(f.result.response);
  EXPECT_FALSE(f.result.failure);
  EXPECT_EQ(f.result.response->status, 200);
  EXPECT_EQ(f.result.response->reason, "OK");
  EXPECT_EQ(f.result.response->url, server.url("/a?b=c"));
  EXPECT_EQ(f.status_at_head, 200);
  EXPECT_EQ(f.body, big);
  const auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].target, "/a?b=c");
  EXPECT_EQ(reqs[0].header("Referer"), "https://r/");
  EXPECT_EQ(reqs[0].header("User-Agent"), "UA 1");
}

TEST_F(HttpTest, KeepsOneConnectionAcrossRequestsUnlessAskedNotTo) {
  {
    Session session(trusting());
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(fetch(session, server.url("/k")).result.response->status, 200);
  }
  EXPECT_EQ(server.connections(), 1u);
  // This also sets the connection count back. Otherwise the last check would see 1 + 3 = 4
  // connections instead of 3.
  server.clear();
  Options fresh = trusting();
  fresh.fresh_connection_per_request = true;
  Session session(fresh);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(fetch(session, server.url("/k")).result.response->status, 200);
  EXPECT_EQ(server.connections(), 3u);
}

TEST_F(HttpTest, ErrorStatusIsAResponseAndItsBodyCanBeDropped) {
  server.set_handler([](const RecordedRequest&) {
    Reply r("denied", 403);
    r.content_type = "text/plain";
    return r;
  });
  Session session(trusting());
  // The head handler returns false here, so "denied" never reaches the body handler. Dropping it
  // does not count as a failure.
  const auto f = fetch(session, server.url("/x"), {}, false);
  ASSERT_TRUE(f.result.response);
  EXPECT_FALSE(f.result.failure);
  EXPECT_EQ(f.result.response->status, 403);
  EXPECT_EQ(f.result.response->reason, "Forbidden");
  EXPECT_EQ(f.body, "");
}

TEST_F(HttpTest, UndoesContentCoding) {
  const std::string audio(5000, 'a');
  server.set_handler([&](const RecordedRequest&) {
    Reply r(audio);
    r.gzip = true;
    return r;
  });
  Session session(trusting());
  const auto f = fetch(session, server.url("/"));
  EXPECT_FALSE(f.result.failure);
  EXPECT_EQ(f.body, audio);
}

TEST_F(HttpTest, BodyCutOffIsAFailureAfterTheResponse) {
  server.set_handler([](const RecordedRequest&) {
    Reply r(std::string(20000, 'b'));
    // The head has long arrived when the body stops at 5000 of 20000 bytes, so response and
    // failure are both set. How much of the body is handed over is left open, except that it is
    // not all.
    r.cut_after = 5000;
    return r;
  });
  Session session(trusting());
  const auto f = fetch(session, server.url("/"));
  ASSERT_TRUE(f.result.response);
  EXPECT_EQ(f.result.response->status, 200);
  ASSERT_TRUE(f.result.failure);
  EXPECT_LT(f.body.size(), 20000u);
}

TEST_F(HttpTest, FailuresWithoutResponse) {
  struct Case {
    const char* name;
    std::string url;
    bool trust;
  };
  // None of these gets as far as a request that the server records, which the check after the loop
  // relies on.
  const Case cases[] = {
      {"refused", "https://127.0.0.1:" + std::to_string(wendrel::testing::unused_port()) + "/",
       true},
      {"untrusted certificate", server.url("/"), false},
      {"plain http", "http://127.0.0.1:" + std::to_string(server.port()) + "/", true},
      {"host name not in certificate",
       "https://localhost.invalid:" + std::to_string(server.port()) + "/", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Trust is settled when a session is made, so each case needs its own.
    Session session(c.trust ? trusting() : Options{});
    const auto f = fetch(session, c.url);
    EXPECT_FALSE(f.result.response);
    ASSERT_TRUE(f.result.failure);
    EXPECT_FALSE(f.result.failure->empty());
  }
  EXPECT_TRUE(server.requests().empty());
}

// The clients settle the authorities when they are made; a session trusts
// what its options say, whatever the environment says by then.
TEST_F(HttpTest, TrustsOnlyTheBundleItsOptionsName) {
  ASSERT_NE(std::getenv("WENDREL_CA_BUNDLE"), nullptr);  // the loopback's bundle
  Session session;
  const auto f = fetch(session, server.url("/"));
  EXPECT_FALSE(f.result.response);
  EXPECT_TRUE(f.result.failure);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpTest, HandlerExceptionsPassThroughAndTheSessionGoesOn) {
  Session session(trusting());
  // Two requests, so that one may still be under way when a handler throws for the other. The
  // session has to cope with that and stay usable, which the fetch at the end checks.
  const std::vector<std::string> urls = {server.url("/"), server.url("/")};
  EXPECT_THROW(session.get_in_order(
                   urls, {}, 2, [](const Response&) { return true; },
                   [](std::size_t, const Result&, std::string_view) {
                     throw std::ios_base::failure("disk full");
                   }),
               std::ios_base::failure);
  // The lambda only throws, so without "-> bool" its return type would be deduced as void and it
  // could not serve as a head handler.
  EXPECT_THROW(session.get_in_order(
                   urls, {}, 2, [](const Response&) -> bool { throw std::logic_error("no"); },
                   [](std::size_t, const Result&, std::string_view) {}),
               std::logic_error);
  EXPECT_EQ(fetch(session, server.url("/")).result.response->status, 200);
}

TEST_F(HttpTest, RefusesHeadersThatCouldAddHeaders) {
  Session session(trusting());
  // A line break inside a name or value would begin a header line of its own: the first case would
  // go out as "X: a" followed by "Host: evil". An empty name is refused too.
  for (const Header& h : {Header{"X", "a\r\nHost: evil"}, Header{"X\nY", "1"}, Header{"", "v"}}) {
    EXPECT_THROW(static_cast<void>(fetch(session, server.url("/"), {h})), std::invalid_argument);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpTest, StatusLinesThatRegularServersDoNotSend) {
  struct Case {
    const char* name;
    const char* response;
    int status;
    const char* reason;
    const char* body;
  };
  // A status line without a phrase gets the standard one, so 404 becomes "Not Found", and an
  // unknown code such as 599 gets "". A phrase the server does send is kept, as "Fine" is. The
  // interim 103 must not end up as the answer: status, reason and body all come from the 200 after
  // it.
  const Case cases[] = {
      {"no reason phrase", "HTTP/1.1 404\r\nContent-Length: 0\r\n\r\n", 404, "Not Found", ""},
      {"no reason, trailing blank", "HTTP/1.1 403 \r\nContent-Length: 0\r\n\r\n", 403, "Forbidden",
       ""},
      {"unknown code", "HTTP/1.1 599\r\nContent-Length: 0\r\n\r\n", 599, "", ""},
      {"interim head first",
       "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 200 Fine\r\nContent-Length: "
       "2\r\n\r\nok",
       200, "Fine", "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This server has a certificate file of its own, so trusting(), which names the fixture's,
    // would not do here.
    wendrel::testing::RawHttpsServer raw(c.response);
    Options o;
    o.ca_bundle = raw.ca_file();
    Session session(o);
    const auto f = fetch(session, raw.url("/"));
    ASSERT_TRUE(f.result.response);
    EXPECT_FALSE(f.result.failure);
    EXPECT_EQ(f.status_at_head, c.status);
    EXPECT_EQ(f.result.response->status, c.status);
    EXPECT_EQ(f.result.response->reason, c.reason);
    EXPECT_EQ(f.body, c.body);
  }
}

TEST(ReasonPhrase, StandardPhrases) {
  using wendrel::detail::http::reason_phrase;
  EXPECT_EQ(reason_phrase(200), "OK");
  EXPECT_EQ(reason_phrase(403), "Forbidden");
  EXPECT_EQ(reason_phrase(404), "Not Found");
  EXPECT_EQ(reason_phrase(503), "Service Unavailable");
  EXPECT_EQ(reason_phrase(599), "");
}

}  // namespace
