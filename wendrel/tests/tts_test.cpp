/*
 * Checks the speech client from its lookup tables and constructor up to whole downloads. The first
 * tests need no server: they look at speakers, addresses, argument checks, text splitting and
 * error messages. The ClientTest cases run real HTTPS requests against the fixture's loopback
 * server, whose handler decides the replies, and then compare three things: what the server
 * recorded, what reached the stream or file, and what was thrown. Settings travel through
 * environment variables held by ScopedEnv objects, so a client has to be made and used while the
 * right ones are alive. Where threads take part, a Gate stands in for sleeping.
 */
#include "wendrel/tts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "wendrel/constants.hpp"
#include "wendrel/lang.hpp"
#include "wendrel/tests/support/client_fixture.hpp"
#include "wendrel/tests/support/connect_proxy.hpp"
#include "wendrel/tests/support/gate.hpp"
#include "wendrel/tests/support/hostile_replies.hpp"
#include "wendrel/tests/support/loopback.hpp"
#include "wendrel/tests/support/messages.hpp"
#include "wendrel/tests/support/temp_dir.hpp"

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using wendrel::AssertionError;
using wendrel::ResponseInfo;
using wendrel::TypeError;
using wendrel::Wendrel;
using wendrel::WendrelError;
using wendrel::testing::NO_TEXT_TO_SEND;
using wendrel::testing::NO_TEXT_TO_SPEAK;
using wendrel::testing::read_file;
using wendrel::testing::RecordedRequest;
using wendrel::testing::Reply;
using wendrel::testing::ScopedEnv;
using wendrel::testing::sentences;

// Collects the warnings issued while it lives.
class WarningCapture {
 public:
  // Installing the handler is the initializer of previous_, and set_warning_handler hands back the
  // handler it replaces. The lambda keeps `this`, so the object must stay where it is; that is why
  // copying is deleted.
  WarningCapture()
      : previous_(wendrel::set_warning_handler([this](std::string_view m) {
          const std::lock_guard lock(mutex_);
          messages_.emplace_back(m);
        })) {}
  // Puts the earlier handler back before the members go, so that no later warning is sent to a
  // dead object. Nested captures have to end in reverse order for this to restore the right one.
  ~WarningCapture() { wendrel::set_warning_handler(previous_); }
  WarningCapture(const WarningCapture&) = delete;
  WarningCapture& operator=(const WarningCapture&) = delete;

  // Returns a copy taken under the lock, so a matcher can walk it while further warnings are being
  // added.
  std::vector<std::string> messages() const {
    const std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> messages_;
  // Must stay the last member: its initializer makes the handler live, and from then on a warning
  // may use mutex_ and messages_, which have to be constructed already.
  wendrel::WarningHandler previous_;
};

// ---- tables and addresses ------------------------------------------------

TEST(Constants, SpeakerChoice) {
  struct Case {
    const char* lang;
    const char* gender;
    const char* speaker;
    // A warning does not mean failure: get_speaker still returns a speaker. For ko, "x" falls back
    // to kyuri; for ja, both genders give shinji, but "f" warns and "m" does not.
    const char* warning;  // nullptr: none
  };
  const Case cases[] = {
      {"ko", "f", "kyuri", nullptr},
      {"ko", "m", "jinho", nullptr},
      {"ko", "x", "kyuri", "Gender x not available for language ko"},
      {"ja", "f", "shinji", "Gender f not available for language ja"},
      {"ja", "m", "shinji", nullptr},
      {"en", "m", "matt", nullptr},
      {"es", "f", "carmen", nullptr},
      {"zh", "m", "liangliang", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + "/" + c.gender);
    // Made anew for each row, so the matchers below see the warnings of that row alone.
    WarningCapture warnings;
    EXPECT_EQ(wendrel::get_speaker(c.lang, c.gender), c.speaker);
    if (c.warning != nullptr) {
      EXPECT_THAT(warnings.messages(), ::testing::ElementsAre(c.warning));
    } else {
      EXPECT_THAT(warnings.messages(), ::testing::IsEmpty());
    }
  }
  EXPECT_EQ(wendrel::get_speaker(), "kyuri");
  // get_speaker takes the code as it stands and refuses "KO", whereas the Wendrel constructor
  // accepts upper case and stores it as "ko".
  EXPECT_THAT(
      [] { static_cast<void>(wendrel::get_speaker("KO")); },
      ThrowsMessage<std::invalid_argument>(StrEq(
          "No speaker for language KO. Available languages: ['en', 'es', 'ja', 'ko', 'zh']")));
}

TEST(Constants, Addresses) {
  // The variable replaces the whole base address, so it has to be unset for the domain argument to
  // show in the results.
  const ScopedEnv no_endpoint("WENDREL_ENDPOINT", std::nullopt);
  EXPECT_EQ(wendrel::translate_base(), "https://dict.naver.com/api/nvoice");
  EXPECT_EQ(wendrel::translate_base("co.kr"), "https://dict.naver.co.kr/api/nvoice");
  // The space becomes %20 and the ampersand %26, so the text stays inside its own parameter and
  // cannot start another one.
  EXPECT_EQ(wendrel::translate_endpoint("a b&c", "kyuri", -5),
            "https://dict.naver.com/api/nvoice?service=dictionary&speech_fmt=mp3"
            "&text=a%20b%26c&speaker=kyuri&speed=-5");
  // A placeholder inside the text stays text.
  EXPECT_EQ(wendrel::translate_endpoint("{speed}", "matt", 5, "net"),
            "https://dict.naver.net/api/nvoice?service=dictionary&speech_fmt=mp3"
            "&text=%7Bspeed%7D&speaker=matt&speed=5");
  for (const char* tld :
       {"", "com/evil", "com@evil.org", "com:1", ".com", "com.", "a..b", "com?x"}) {
    SCOPED_TRACE(tld);
    EXPECT_THROW(static_cast<void>(wendrel::translate_base(tld)), std::invalid_argument);
  }

  // Set while no_endpoint is still alive. The two unwind in reverse order: this one restores the
  // unset state, then no_endpoint restores what the machine had. With the variable set, the domain
  // "de" has no effect.
  const ScopedEnv endpoint("WENDREL_ENDPOINT", "https://127.0.0.1:8443/api/nvoice");
  EXPECT_EQ(wendrel::translate_base("de"), "https://127.0.0.1:8443/api/nvoice");
}

// The table is what the language check goes by, whatever the domain: every
// language in it is accepted in either case, with a speaker of its own, and
// a client for another domain sees the same table. (What is refused is in
// Construction.ValidationOrderAndMessages.)
TEST(Lang, TheCheckAcceptsEveryLanguageOfTheTableUnderAnyDomain) {
  const wendrel::LanguageTable table = wendrel::tts_langs();
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(wendrel::tts_langs("co.kr"), table);
  for (const auto& [code, name] : table) {
    SCOPED_TRACE(name);
    std::string upper = code;
    // Plain ASCII arithmetic, right for lower-case letters only: 'k' - 'a' + 'A' is 'K'. A code
    // with a hyphen or digit in the table would need a check here.
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    for (const std::string& given : {code, upper}) {
      const Wendrel tts("hi", given, "co.kr", 0, "m");
      EXPECT_EQ(tts.lang(), code);
      EXPECT_EQ(tts.speaker(), wendrel::get_speaker(code, "m"));
    }
  }
}

// ---- construction ----------------------------------------------------------

TEST(Construction, ValidationOrderAndMessages) {
  using Make = std::function<void()>;
  // Each row carries its own expectation as a function, because ThrowsMessage takes the exception
  // type as a template argument and the rows expect different types.
  struct Case {
    const char* name;
    Make make;
    std::function<void(const Make&)> expect;
  };
  // The message is captured by value, since the returned lambda outlives the parameter.
  const auto assertion = [](std::string msg) {
    return [msg](const Make& f) { EXPECT_THAT(f, ThrowsMessage<AssertionError>(StrEq(msg))); };
  };
  const auto invalid = [](std::string msg) {
    return
        [msg](const Make& f) { EXPECT_THAT(f, ThrowsMessage<std::invalid_argument>(StrEq(msg))); };
  };
  const std::string speed_msg =
      "Expected `speed` in 'slow', 'normal', 'fast' or an integer between -5 and 5. Got ";
  // The rows with several bad arguments fix the order of the checks. The first has an empty text,
  // an unsupported language and speed 9, and must complain of the text; the third has the last two
  // and must complain of the language. With the language check off, "fr" gets past it and fails at
  // the speaker lookup instead, with that function's message.
  const Case cases[] = {
      {"empty text first", [] { Wendrel("", "fr", "com", 9); }, assertion(NO_TEXT_TO_SPEAK)},
      {"absent text", [] { Wendrel{std::nullopt}; }, assertion(NO_TEXT_TO_SPEAK)},
      {"language before speed", [] { Wendrel("hi", "fr", "com", 9); },
       invalid("Language not supported: fr")},
      {"language as given", [] { Wendrel("hi", "FR"); }, invalid("Language not supported: FR")},
      {"untested language", [] { Wendrel("hi", "fr", "com", 0, "f", false); },
       invalid("No speaker for language fr. Available languages: ['en', 'es', 'ja', 'ko', 'zh']")},
      {"speed 6", [] { Wendrel("hi", "ko", "com", 6); }, invalid(speed_msg + "6")},
      {"speed -6", [] { Wendrel("hi", "ko", "com", -6); }, invalid(speed_msg + "-6")},
      {"speed Slow", [] { Wendrel("hi", "ko", "com", std::string("Slow")); },
       invalid(speed_msg + "Slow")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.expect(c.make);
  }
}

TEST(Construction, RefusesWhatCouldMisleadTheRequest) {
  // The byte 0xff cannot occur in UTF-8, so the text is refused at construction, before any
  // address is built from it.
  EXPECT_THROW(Wendrel("\xff\xfe"), std::invalid_argument);
  EXPECT_THROW(Wendrel("hi", "ko", "com/x?"), std::invalid_argument);
  // A null pointer for the pre-processors, and below for the tokenizer, is an error of its own
  // type and does not mean "use the default".
  EXPECT_THROW(Wendrel("hi", "ko", "com", 0, "f", true, nullptr), TypeError);
  EXPECT_THROW(
      Wendrel("hi", "ko", "com", 0, "f", true, wendrel::default_pre_processor_funcs(), nullptr),
      TypeError);
}

TEST(Construction, StoresSettings) {
  struct Case {
    wendrel::SpeedArg speed;
    int expected;
  };
  // The scale runs backwards: a larger number is slower speech, so "slow" is 5 and "fast" is -5.
  // The last row gives the same value through the enum.
  const Case cases[] = {{std::string("slow"), 5},
                        {std::string("normal"), 0},
                        {std::string("fast"), -5},
                        {-5, -5},
                        {5, 5},
                        {wendrel::Speed::FAST, -5}};
  for (const auto& c : cases) {
    EXPECT_EQ(Wendrel("hi", "ko", "com", c.speed).speed(), c.expected);
  }

  // Starts here so that the final check covers the constructions below. Of these, one warns: the
  // ja client, which takes the default gender "f".
  WarningCapture warnings;
  const Wendrel ko("\u3000 안녕 ", "KO");
  EXPECT_EQ(ko.text(), "\u3000 안녕 ");  // stripped only when the audio is written
  EXPECT_EQ(ko.lang(), "ko");
  EXPECT_EQ(ko.tld(), "com");
  EXPECT_TRUE(ko.lang_check());
  EXPECT_EQ(ko.speaker(), "kyuri");
  EXPECT_EQ(ko.speed(), 0);
  EXPECT_EQ(Wendrel("hi", "ja").speaker(), "shinji");
  EXPECT_EQ(Wendrel("hi", "ko", "com", 0, "m").speaker(), "jinho");
  EXPECT_THAT(warnings.messages(),
              ::testing::ElementsAre("Gender f not available for language ja"));

  const Wendrel other("other");
  // Compares pointers, not behaviour: clients made with the defaults share one set of functions
  // and do not build their own.
  EXPECT_EQ(ko.pre_processor_funcs().get(), other.pre_processor_funcs().get());
  EXPECT_EQ(ko.tokenizer_func().get(), other.tokenizer_func().get());
}

TEST(Tokenize, TheTokenizerRunsOnlyAboveOneHundredCharacters) {
  std::atomic<int> calls = 0;
  const auto& standard = wendrel::default_tokenizer_func();
  // Wraps the default tokenizer, so the parts come out as usual while the calls are counted. The
  // lambda refers to calls and standard by reference, which is fine as long as the clients made
  // here stay inside this test.
  const auto counting = std::make_shared<const wendrel::TokenizerFunc>(
      wendrel::TokenizerFunc{"counting", [&](std::string_view t) {
                               ++calls;
                               return standard->run(t);
                             }});
  const auto make = [&](const std::string& text) {
    return Wendrel(text, "ko", "com", 0, "f", true, wendrel::default_pre_processor_funcs(),
                   counting);
  };

  // 49 + 1 + 50 is exactly 100 characters. The spaces around it, ideographic ones included, would
  // take it over the limit if they counted, so this also shows that stripping comes before
  // measuring.
  const std::string hundred = std::string(49, 'a') + " " + std::string(50, 'b');
  EXPECT_EQ(make("\u3000 " + hundred + " \u3000")._tokenize("\u3000 " + hundred + " \u3000"),
            std::vector<std::string>{hundred});
  EXPECT_EQ(calls, 0);

  // One character more, 50 + 1 + 50 = 101, and the tokenizer runs once. The text is divided at its
  // space, which belongs to neither part.
  const std::string hundred_one = std::string(50, 'a') + " " + std::string(50, 'b');
  EXPECT_EQ(make(hundred_one)._tokenize(hundred_one),
            (std::vector<std::string>{std::string(50, 'a'), std::string(50, 'b')}));
  EXPECT_EQ(calls, 1);

  // 182 Hangul syllables without an ASCII space are cut hard at 100.
  std::string hangul;
  // Each syllable takes three bytes in UTF-8, which keeps the byte and character counts apart: 182
  // characters, 546 bytes.
  for (int i = 0; i < 182; ++i) hangul += "가";
  const auto parts = make(hangul)._tokenize(hangul);
  ASSERT_EQ(parts.size(), 2u);
  // 300 bytes are 100 syllables and the remaining 246 are 82, so the limit counts characters, and
  // the cut does not fall inside one.
  EXPECT_EQ(parts[0].size(), 300u);
  EXPECT_EQ(parts[1].size(), 246u);

  // Punctuation and spaces alone leave no part at all. This is the case that makes save report
  // that there is nothing to send.
  EXPECT_TRUE(make(" . , ! ")._tokenize(" . , ! ").empty());

  // A token of one ideographic space cleans to "", which stays a part.
  const std::string sixty = hangul.substr(0, 180);
  // 60 + 3 + 60 = 123 characters, enough for the tokenizer to run. It breaks at both punctuation
  // marks and leaves the ideographic space between them as a token.
  const std::string lone_space = sixty + "。\u3000、" + sixty;
  EXPECT_EQ(make(lone_space)._tokenize(lone_space), (std::vector<std::string>{sixty, "", sixty}));
}

// ---- errors ------------------------------------------------------------------

TEST(WendrelErrorTest, InferredMessages) {
  // Without this, an address from the environment would replace the naver host that the co.kr row
  // expects in its message.
  const ScopedEnv no_endpoint("WENDREL_ENDPOINT", std::nullopt);
  const Wendrel checked("hi");
  const Wendrel unchecked("hi", "ko", "com", 0, "f", false);
  const Wendrel korea("hi", "ko", "co.kr");
  struct Case {
    // Not owned: the rows point at the three clients above, which outlive the table.
    const Wendrel* tts;
    std::optional<ResponseInfo> rsp;
    const char* message;
  };
  // The rows vary one thing at a time. Without a response, the domain decides whether the host is
  // named; with a 404, it is whether the language check was on; 500 and 599 share a cause, while
  // 400 and 401 have none.
  const Case cases[] = {
      {&checked, std::nullopt, "Failed to connect. Probable cause: Unknown"},
      {&korea, std::nullopt,
       "Failed to connect. Probable cause: Host 'https://dict.naver.co.kr/api/nvoice' is not "
       "reachable"},
      {&checked, ResponseInfo{403, "Forbidden", ""},
       "403 (Forbidden) from TTS API. Probable cause: Bad token or upstream API changes"},
      {&checked, ResponseInfo{404, "Not Found", ""},
       "404 (Not Found) from TTS API. Probable cause: Unknown"},
      {&unchecked, ResponseInfo{404, "Not Found", ""},
       "404 (Not Found) from TTS API. Probable cause: Unsupported language 'ko'"},
      {&checked, ResponseInfo{500, "Internal Server Error", ""},
       "500 (Internal Server Error) from TTS API. Probable cause: Uptream API error. Try again "
       "later."},
      {&checked, ResponseInfo{599, "", ""},
       "599 () from TTS API. Probable cause: Uptream API error. Try again later."},
      {&checked, ResponseInfo{400, "Bad Request", ""},
       "400 (Bad Request) from TTS API. Probable cause: Unknown"},
      {&checked, ResponseInfo{401, "Unauthorized", ""},
       "401 (Unauthorized) from TTS API. Probable cause: Unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // No message is passed, so the error has to work one out from the client and the response.
    const WendrelError e(std::nullopt, c.tts, c.rsp);
    EXPECT_STREQ(e.what(), c.message);
    EXPECT_EQ(e.msg(), c.message);
  }

  // A message that is given wins over the inferred one, which for a 403 would speak of a bad
  // token. The client and response are kept all the same.
  const WendrelError given("given", &checked, ResponseInfo{403, "Forbidden", ""});
  EXPECT_STREQ(given.what(), "given");
  ASSERT_NE(given.tts(), nullptr);
  EXPECT_EQ(given.tts()->speaker(), "kyuri");
  EXPECT_EQ(given.rsp()->status, 403);

  // msg() tells "no message" from an empty one, while what() must return a string and so gives "".
  const WendrelError bare;
  EXPECT_FALSE(bare.msg());
  EXPECT_STREQ(bare.what(), "");
  EXPECT_EQ(bare.tts(), nullptr);
  EXPECT_FALSE(bare.rsp());
}

// ---- against the loopback server ----------------------------------------

class ClientTest : public wendrel::testing::ClientFixture {
 protected:
  // A Korean client at every default but its transfer settings.
  static Wendrel with_settings(const std::string& text, wendrel::TransferSettings settings) {
    // The settings are the last parameter, so the arguments before them have to be spelled out.
    // "normal" is speed 0.
    return Wendrel(text, "ko", "com", "normal", "f", true, wendrel::default_pre_processor_funcs(),
                   wendrel::default_tokenizer_func(), std::move(settings));
  }

  // The texts as they came over the wire, still percent-encoded, in the order the server recorded
  // them. A "?" stands for a request that had no text.
  std::vector<std::string> sent_texts() const {
    std::vector<std::string> texts;
    for (const auto& r : server.requests()) texts.push_back(r.raw_query("text").value_or("?"));
    return texts;
  }
};

TEST_F(ClientTest, QueryStringAndHeaders) {
  struct Case {
    const char* text;
    const char* encoded;
  };
  // Characters with a meaning in a query must be encoded: "a&speed=5" sent raw would add a second
  // speed, and a raw plus sign is often read back as a space. The last row holds the marks that
  // are left as they are.
  const Case cases[] = {
      {"a b", "a%20b"},
      {"안녕", "%EC%95%88%EB%85%95"},
      {"a&speed=5", "a%26speed%3D5"},
      {"a#b", "a%23b"},
      {"a/b", "a%2Fb"},
      {"50%", "50%25"},
      {"1+1", "1%2B1"},
      {"-._~", "-._~"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Forgets the earlier rows, so that one text must show up as exactly one request.
    server.clear();
    std::ostringstream out;
    Wendrel(c.text, "ko", "com", "fast").write_to_fp(out);
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, std::string("/api/nvoice?service=dictionary&speech_fmt=mp3&text=") +
                                  c.encoded + "&speaker=kyuri&speed=-5");
    // The default handler echoes the raw text after "audio:", so this checks the way back as well
    // as the way out.
    EXPECT_EQ(out.str(), std::string("audio:") + c.encoded);
  }
  // Still holds the request of the last row, as the loop clears at its start. The fixture unset
  // WENDREL_REFERER, so this is the built-in Referer.
  const auto reqs = server.requests();
  EXPECT_EQ(reqs[0].header("Referer"), "https://papago.naver.com/");
  EXPECT_EQ(reqs[0].header("User-Agent"), std::string(Wendrel::USER_AGENT));

  const ScopedEnv other_referer("WENDREL_REFERER", "https://127.0.0.1/");
  server.clear();
  std::ostringstream out;
  Wendrel("hi").write_to_fp(out);
  EXPECT_EQ(server.requests().at(0).header("Referer"), "https://127.0.0.1/");
}

TEST_F(ClientTest, PartsGoInOrderOverOneConnection) {
  // Bodies larger than one write, so the 1024-byte pieces show.
  server.set_handler([](const RecordedRequest& r) {
    return Reply(std::string(3000, 'x') + "|" + r.raw_query("text").value_or("") + "|");
  });
  // Has no buffer of its own, so each write on the stream arrives in xsputn with its size
  // unchanged and can be recorded.
  struct Recorder : std::streambuf {
    std::string data;
    std::vector<std::size_t> writes;
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      writes.push_back(static_cast<std::size_t>(n));
      data.append(s, static_cast<std::size_t>(n));
      return n;
    }
  } recorder;
  std::ostream out(&recorder);
  const Wendrel tts(sentences(5));
  tts.write_to_fp(out);

  const auto texts = sent_texts();
  ASSERT_EQ(texts.size(), 5u);
  std::string expected;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_THAT(texts[i],
                ::testing::StartsWith("sentence%20number%20" + std::to_string(i) + "%20"));
    expected += std::string(3000, 'x') + "|" + texts[i] + "|";
  }
  EXPECT_EQ(recorder.data, expected);
  // A body here is over 3000 bytes, so it takes at least three writes: the client hands the audio
  // on in pieces and not in one go.
  EXPECT_THAT(recorder.writes, ::testing::Each(::testing::Le(1024u)));
  EXPECT_EQ(server.connections(), 1u);

  // A second call asks again, on a connection of its own.
  tts.write_to_fp(out);
  EXPECT_EQ(server.requests().size(), 10u);
  EXPECT_EQ(server.connections(), 2u);
}

TEST_F(ClientTest, GoesThroughTheProxyTheEnvironmentNamesAtEachCall) {
  wendrel::testing::ConnectProxy proxy;
  const Wendrel tts(sentences(3));
  std::ostringstream out;
  {
    // Set only after the client was made, so a tunnel can appear only if the proxy is looked up at
    // the call.
    const ScopedEnv via("https_proxy", proxy.url());
    tts.write_to_fp(out);
  }
  // One tunnel for three parts: they share a connection through the proxy just as they do without
  // it.
  EXPECT_EQ(proxy.tunnels(),
            std::vector<std::string>{"127.0.0.1:" + std::to_string(server.port())});
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(server.connections(), 1u);

  // The variable is gone: the next call goes straight to the server.
  tts.write_to_fp(out);
  EXPECT_EQ(proxy.tunnels().size(), 1u);
  EXPECT_EQ(server.requests().size(), 6u);
  const std::string both = out.str();
  // Both calls wrote to the same stream, so equal halves mean that the two routes delivered the
  // same bytes.
  EXPECT_EQ(both.substr(0, both.size() / 2), both.substr(both.size() / 2));
}

TEST_F(ClientTest, OneClientOnSeveralThreadsAtOnce) {
  const Wendrel tts(sentences(4));
  // Sized before the threads start, so their references stay valid. Each thread writes to its own
  // element, and no lock is needed.
  std::vector<std::string> outputs(4);
  {
    // The jthreads join when this scope closes, so the outputs are complete before they are
    // compared.
    std::vector<std::jthread> threads;
    for (auto& output : outputs) {
      threads.emplace_back([&tts, &output] {
        std::ostringstream out;
        tts.write_to_fp(out);
        output = out.str();
      });
    }
  }
  std::ostringstream alone;
  tts.write_to_fp(alone);
  EXPECT_THAT(outputs, ::testing::Each(alone.str()));
  // Four calls on threads and one alone make five: calls on the same client do not share a
  // connection.
  EXPECT_EQ(server.connections(), 5u);
}

TEST_F(ClientTest, GzipBodiesArriveDecoded) {
  server.set_handler([](const RecordedRequest&) {
    Reply r(std::string(4000, 'm'));
    r.gzip = true;
    return r;
  });
  std::ostringstream out;
  Wendrel("hi").write_to_fp(out);
  EXPECT_EQ(out.str(), std::string(4000, 'm'));
}

TEST_F(ClientTest, ErrorStatuses) {
  struct Case {
    int status;
    bool lang_check;
    const char* message;
  };
  const Case cases[] = {
      {403, true,
       "403 (Forbidden) from TTS API. Probable cause: Bad token or upstream API changes"},
      {404, true, "404 (Not Found) from TTS API. Probable cause: Unknown"},
      {404, false, "404 (Not Found) from TTS API. Probable cause: Unsupported language 'ko'"},
      {500, true,
       "500 (Internal Server Error) from TTS API. Probable cause: Uptream API error. Try again "
       "later."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Captures the row by reference, which suffices because its request is made and answered
    // within the same turn of the loop.
    server.set_handler([&](const RecordedRequest&) { return Reply("error page", c.status); });
    std::ostringstream out;
    // Declared outside the try, so that it is still alive when the catch block looks at e.tts().
    const Wendrel tts("hi", "ko", "com", 0, "f", c.lang_check);
    try {
      tts.write_to_fp(out);
      ADD_FAILURE() << "no error";
    } catch (const WendrelError& e) {
      EXPECT_STREQ(e.what(), c.message);
      ASSERT_TRUE(e.rsp());
      EXPECT_EQ(e.rsp()->status, c.status);
      ASSERT_NE(e.tts(), nullptr);
      EXPECT_EQ(e.tts()->lang_check(), c.lang_check);
    }
    EXPECT_EQ(out.str(), "");  // the error page never reaches the output
  }
}

TEST_F(ClientTest, FailuresWithoutResponse) {
  server.set_handler([](const RecordedRequest&) {
    Reply r(std::string(50000, 'z'));
    // The server announces 50000 bytes and drops the connection after 10000. A short body counts
    // as a failed connection although the status was 200, so the error carries no response.
    r.cut_after = 10000;
    return r;
  });
  std::ostringstream out;
  try {
    Wendrel("hi").write_to_fp(out);
    ADD_FAILURE() << "no error";
  } catch (const WendrelError& e) {
    EXPECT_STREQ(e.what(), "Failed to connect. Probable cause: Unknown");
    EXPECT_FALSE(e.rsp());
  }

  const ScopedEnv refused(
      "WENDREL_ENDPOINT",
      "https://127.0.0.1:" + std::to_string(wendrel::testing::unused_port()) + "/api/nvoice");
  EXPECT_THAT(
      [] {
        std::ostringstream o;
        Wendrel("hi").write_to_fp(o);
      },
      ThrowsMessage<WendrelError>(StrEq("Failed to connect. Probable cause: Unknown")));

  // A server whose certificate is not trusted gets no request through.
  const ScopedEnv endpoint_back("WENDREL_ENDPOINT", server.url("/api/nvoice"));
  // The server's certificate is self-signed, so without the bundle the client has no reason to
  // accept it and the handshake fails before a request is sent.
  const ScopedEnv no_ca("WENDREL_CA_BUNDLE", std::nullopt);
  server.clear();
  EXPECT_THROW(
      {
        std::ostringstream o;
        Wendrel("hi").write_to_fp(o);
      },
      WendrelError);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ClientTest, ErrorAfterTheThirdOfFiveParts) {
  std::atomic<int> count = 0;
  server.set_handler([&](const RecordedRequest& r) {
    // Numbers the requests across both calls below. In the first, request 3 gets the 503, so two
    // parts are written and parts four and five are not asked for.
    return ++count % 5 == 3 ? Reply("busy", 503)
                            : Reply("<" + r.raw_query("text").value_or("") + ">");
  });
  const Wendrel tts(sentences(5));
  std::ostringstream out;
  EXPECT_THROW(tts.write_to_fp(out), WendrelError);
  const auto texts = sent_texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(out.str(), "<" + texts[0] + "><" + texts[1] + ">");

  // save sends requests 4 to 8, and of these 8 % 5 is 3. The last one to reach the handler
  // therefore fails, whichever part it carries, and the four good parts must not leave a file
  // behind.
  EXPECT_THAT([&] { tts.save(sound); },
              ThrowsMessage<WendrelError>(StrEq("503 (Service Unavailable) from TTS API. Probable "
                                                "cause: Uptream API error. Try again later.")));
  EXPECT_FALSE(std::filesystem::exists(sound));
}

TEST_F(ClientTest, ACancelFromAnotherThreadEndsAStalledRequest) {
  // The first part is answered; the second is held by a server that never
  // answers, or never gets past the TLS handshake.
  wendrel::testing::Gate gate;
  // Goes before the fixture's server does, so the handlers still held at the gate can return when
  // the server stops.
  const wendrel::testing::OpenAtExit release(gate);
  server.set_handler([gate](const RecordedRequest& r) {
    if (r.raw_query("text").value_or("").starts_with("sentence%20number%200%20")) {
      return Reply("first");
    }
    gate.pass();
    return Reply("late");
  });
  const Wendrel tts(sentences(3));
  for (const bool in_write : {true, false}) {
    SCOPED_TRACE(in_write ? "write_to_fp" : "save");
    std::stop_source stop;
    std::ostringstream out;
    auto call = std::async(std::launch::async, [&] {
      in_write ? tts.write_to_fp(out, stop.get_token()) : tts.save(sound, stop.get_token());
    });
    // The gate counts arrivals over both turns. write_to_fp stalls on its second part, which makes
    // one; save must then bring at least one more, so waiting for two proves that its own request
    // is at the server.
    gate.wait_arrived(in_write ? 1 : 2);
    stop.request_stop();
    // get() rethrows on this thread what the call threw on its own.
    EXPECT_THROW(call.get(), wendrel::Cancelled);
    // Parts written before the cancel stay in a caller's stream, whereas save leaves no file.
    if (in_write) {
      EXPECT_EQ(out.str(), "first");
    }
    EXPECT_FALSE(std::filesystem::exists(sound));
  }

  const wendrel::testing::SilentListener silent;
  const ScopedEnv silent_endpoint("WENDREL_ENDPOINT", silent.url("/api/nvoice"));
  const Wendrel waiting(sentences(3));
  std::stop_source stop;
  auto call = std::async(std::launch::async, [&] { waiting.save(sound, stop.get_token()); });
  // There is no gate to wait at here, so the stop may come before the connection is made or during
  // the handshake. Either way the call must end as cancelled.
  stop.request_stop();
  EXPECT_THROW(call.get(), wendrel::Cancelled);
  EXPECT_FALSE(std::filesystem::exists(sound));
}

TEST_F(ClientTest, APartPastItsTimeOrSizeLimitIsAFailedRequest) {
  wendrel::testing::Gate gate;
  const wendrel::testing::OpenAtExit release(gate);
  // One reply runs into the one-second limit and two into the limit of 64 KiB. The gzip reply is
  // only a few kilobytes on the wire, so its failure shows that the size is counted after
  // decoding.
  for (const auto& c : wendrel::testing::replies_past_their_limits(gate)) {
    SCOPED_TRACE(c.name);
    server.set_handler([reply = c.reply](const RecordedRequest&) { return reply; });
    const Wendrel tts = with_settings("hi", c.limits);
    EXPECT_THAT([&] { tts.save(sound); },
                ThrowsMessage<WendrelError>(StrEq("Failed to connect. Probable cause: Unknown")));
    EXPECT_FALSE(std::filesystem::exists(sound));
  }
  // Only codings whose inflation is bounded are offered.
  EXPECT_EQ(server.requests().front().header("Accept-Encoding"), "gzip, deflate");

  // The bomb within a size limit that holds it arrives whole. Its time limit
  // is the default, which only a server that stands still meets, so the
  // verdict does not hang on how fast the machine inflates 4 MiB.
  wendrel::TransferSettings roomy;
  // Exactly the size of the decoded body, so a part may be as large as the limit and fails only
  // beyond it.
  roomy.part_size_limit = wendrel::testing::BOMB_BYTES;
  server.set_handler([&](const RecordedRequest&) {
    Reply bomb(std::string(wendrel::testing::BOMB_BYTES, '\0'));
    bomb.gzip = true;
    return bomb;
  });
  with_settings("hi", roomy).save(sound);
  EXPECT_EQ(std::filesystem::file_size(sound), wendrel::testing::BOMB_BYTES);
}

TEST_F(ClientTest, SaveWritesTheFileAnewEachTime) {
  std::atomic<int> round = 0;
  // Reads the counter when a request arrives, so the body tells which save asked for it. Two
  // requests in the end mean that the second save did not reuse the first one's audio.
  server.set_handler(
      [&](const RecordedRequest&) { return Reply("round" + std::to_string(round.load())); });
  const Wendrel tts("hi");
  tts.save(sound);
  EXPECT_EQ(read_file(sound), "round0");
  round = 1;
  tts.save(sound);
  EXPECT_EQ(read_file(sound), "round1");
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(ClientTest, NothingToSendLeavesAnEmptyFile) {
  // These texts are not empty, so construction accepts them; that nothing is left to send comes
  // out only in save.
  for (const char* text : {"   ", " . , ! ", "\u3000\u3000"}) {
    SCOPED_TRACE(text);
    EXPECT_THAT([&] { Wendrel(text).save(sound); },
                ThrowsMessage<AssertionError>(StrEq(NO_TEXT_TO_SEND)));
    // Unlike a failed request, which leaves no file, this error comes with an empty file in place.
    EXPECT_TRUE(std::filesystem::exists(sound));
    EXPECT_EQ(std::filesystem::file_size(sound), 0u);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ClientTest, OutputFailures) {
  std::ostringstream broken;
  // The stream is already bad before the call, and that is reported without asking the server for
  // anything.
  broken.setstate(std::ios::badbit);
  EXPECT_THROW(Wendrel("hi").write_to_fp(broken), TypeError);
  EXPECT_TRUE(server.requests().empty());

  // An output that fails after some bytes: the failure reaches the caller.
  struct Full : std::streambuf {
    // Accepts 100 bytes in all and then none. Returning less than was offered makes the stream set
    // its badbit, so a body of 5000 bytes fails at the first write.
    std::size_t room = 100;
    std::streamsize xsputn(const char*, std::streamsize n) override {
      const auto take = std::min<std::streamsize>(n, static_cast<std::streamsize>(room));
      room -= static_cast<std::size_t>(take);
      return take;
    }
  } full;
  server.set_handler([](const RecordedRequest&) { return Reply(std::string(5000, 'q')); });
  std::ostream out(&full);
  EXPECT_THROW(Wendrel("hi").write_to_fp(out), std::ios_base::failure);

  // save: a file that cannot be created passes the file system's error on.
  EXPECT_THROW(Wendrel("hi").save(dir / "no" / "such" / "folder.mp3"),
               std::filesystem::filesystem_error);
}

TEST_F(ClientTest, LogsReachAHostSink) {
  auto logger = spdlog::get("wendrel.tts");
  ASSERT_NE(logger, nullptr);
  ASSERT_NE(spdlog::get("wendrel.lang"), nullptr);
  std::ostringstream lines;
  // The sink keeps a reference to lines, so it must be taken off the logger before lines is
  // destroyed.
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines);
  // Level, then message, which is why the records below begin with "debug".
  sink->set_pattern("%l %v");
  logger->sinks().push_back(sink);
  std::ostringstream out;
  Wendrel("hi").write_to_fp(out);
  // Removes the last sink, which is the one added above. The logger is shared by the whole
  // process, so later tests would otherwise write to it too.
  logger->sinks().pop_back();
  const std::string log = lines.str();
  // The number in "status-0" and "url-0" is the index of the part, counted from zero.
  for (const char* record :
       {"debug text: hi", "debug lang: ko", "debug text_parts: 1", "debug status-0: 200",
        "debug pre-processing: <function tone_marks>"}) {
    EXPECT_THAT(log, ::testing::HasSubstr(record));
  }
  EXPECT_THAT(log,
              ::testing::HasSubstr("debug url-0: " + server.url("/api/nvoice?service=dictionary")));
}

}  // namespace
