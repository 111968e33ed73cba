/*
 * Tests an online speech client against a local HTTPS server that records what it is asked. The
 * plain tests need no server: they check the refusals at construction, the address built for a
 * part and the cutting of a text into parts. The fixture tests then send those parts, one request
 * each, and compare the bytes saved or streamed with the replies. After a failed or cancelled save
 * they also check that an earlier file keeps its content and that nothing else lies in the folder.
 * Handlers tell the first part from the second by the idx value in the query.
 */
#include "wendrel/google_tts.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <stop_token>
#include <string>
#include <vector>

#include "wendrel/tests/support/client_fixture.hpp"
#include "wendrel/tests/support/gate.hpp"
#include "wendrel/tests/support/hostile_replies.hpp"
#include "wendrel/tests/support/messages.hpp"
#include "wendrel/tests/support/temp_dir.hpp"

namespace {

using ::testing::StartsWith;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using wendrel::GOOGLE_TTS_ENDPOINT_ENV;
using wendrel::GoogleTts;
using wendrel::GoogleTtsError;
using wendrel::testing::NO_TEXT_TO_SEND;
using wendrel::testing::NO_TEXT_TO_SPEAK;
using wendrel::testing::read_file;
using wendrel::testing::RecordedRequest;
using wendrel::testing::Reply;
using wendrel::testing::ScopedEnv;
using wendrel::testing::write_file;

// Percent-decodes a query value as the server got it.
std::string decoded(const std::string& raw) {
  // "%EA%B0%80" gives the three bytes of 가. An escape needs two characters after the percent sign,
  // so a cut-off "%E" at the end is copied as it stands. A plus sign stays a plus sign and is not
  // read as a space.
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '%' && i + 2 < raw.size()) {
      out += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += raw[i];
    }
  }
  return out;
}

// A missing key gives "<absent>", so a comparison can tell it from a key sent with an empty value.
std::string query(const RecordedRequest& request, std::string_view key) {
  return decoded(request.raw_query(key).value_or("<absent>"));
}

// A run of `words` words of five syllables, joined by ASCII spaces.
std::string hangul_words(int words) {
  // The result has 6 * words - 1 characters, as no space follows the last word; zero words give an
  // empty string.
  std::string text;
  for (int i = 0; i < words; ++i) {
    if (i > 0) text += ' ';
    text += "가나다라마";
  }
  return text;
}

TEST(GoogleTts, RefusesWhatItCannotSpeakWhenMade) {
  EXPECT_THAT([] { GoogleTts tts("", "ko", "https://h"); },
              ThrowsMessage<std::invalid_argument>(StrEq(NO_TEXT_TO_SPEAK)));
  EXPECT_THAT([] { GoogleTts tts("가", "", "https://h"); },
              ThrowsMessage<std::invalid_argument>(StrEq("No language to speak in")));
  EXPECT_THAT([] { GoogleTts tts("가", "ko", "http://127.0.0.1:1"); },
              ThrowsMessage<std::invalid_argument>(
                  StrEq("The speech service address must be https: http://127.0.0.1:1")));
  // These are the first two of the three UTF-8 bytes of 가, so the text ends inside a character.
  EXPECT_THROW(GoogleTts("\xEA\xB0", "ko", "https://h"), std::invalid_argument);
}

TEST(GoogleTts, TheEnvironmentOverridesTheBaseAddress) {
  {
    ScopedEnv unset(std::string(GOOGLE_TTS_ENDPOINT_ENV), std::nullopt);
    EXPECT_EQ(GoogleTts("가").endpoint(), "https://translate.google.com/translate_tts");
  }
  {
    // An empty value counts as no value: the built-in address is used, just as when the variable
    // is unset.
    ScopedEnv empty(std::string(GOOGLE_TTS_ENDPOINT_ENV), "");
    EXPECT_EQ(GoogleTts("가").endpoint(), "https://translate.google.com/translate_tts");
  }
  ScopedEnv set(std::string(GOOGLE_TTS_ENDPOINT_ENV), "https://127.0.0.1:8443/tts");
  EXPECT_EQ(GoogleTts("가").endpoint(), "https://127.0.0.1:8443/tts");
}

TEST(GoogleTts, RequestAddressEncodesEveryByteButTheUnreservedOnes) {
  const GoogleTts tts("가", "ko", "https://h/tts");
  // textlen counts characters and not bytes: "가 나" is 3, though it takes 7 bytes in UTF-8. The
  // space must become %20 and not a plus sign.
  EXPECT_EQ(tts.request_url("가 나", 0, 1),
            "https://h/tts?ie=UTF-8&client=tw-ob&tl=ko&total=1&idx=0&textlen=3"
            "&q=%EA%B0%80%20%EB%82%98");
  // The marks - . _ ~ pass unchanged, while & = + are encoded; left bare, the & would end the q
  // value early. The count of 15 is taken before encoding.
  EXPECT_EQ(tts.request_url("a-b.c_d~e&f=g+h", 2, 3),
            "https://h/tts?ie=UTF-8&client=tw-ob&tl=ko&total=3&idx=2&textlen=15"
            "&q=a-b.c_d~e%26f%3Dg%2Bh");
}

TEST(GoogleTts, CutsTheTextIntoPartsOfAtMostAHundredCharacters) {
  // 20 words of 5 syllables: 119 characters, cut at the last space within reach.
  const std::vector<std::string> parts = GoogleTts(hangul_words(20), "ko", "https://h").parts();
  ASSERT_EQ(parts.size(), 2u);
  // 16 words take 16 * 5 + 15 = 95 characters and a 17th would make 101, one over the limit. The
  // space at the cut belongs to neither part.
  EXPECT_EQ(parts[0], hangul_words(16));
  EXPECT_EQ(parts[1], hangul_words(4));
  // A long text is cut at its sentence ends first; the ideographic space that
  // follows a 。 does not start the next part.
  std::string sentence;
  // Two runs of 60 with the marks between them pass 100 characters, so the text has to be cut; the
  // mark at the cut is dropped from the part.
  for (int i = 0; i < 60; ++i) sentence += "가";
  EXPECT_EQ(GoogleTts(sentence + "。\u3000" + sentence + "。", "ko", "https://h").parts(),
            (std::vector<std::string>{sentence, sentence}));
  // A token of one ideographic space cleans to ""; no request is made for it.
  EXPECT_EQ(GoogleTts(sentence + "。\u3000、" + sentence, "ko", "https://h").parts(),
            (std::vector<std::string>{sentence, sentence}));
  // A text short enough for one part is trimmed as well, of ideographic spaces and tabs as of
  // ASCII spaces.
  EXPECT_EQ(GoogleTts("\u3000 가 \t", "ko", "https://h").parts(), std::vector<std::string>{"가"});
  // Marks alone are accepted at construction and leave no parts; the error comes when the client
  // is asked to send.
  EXPECT_TRUE(GoogleTts("。、 …", "ko", "https://h").parts().empty());
}

// Each reply wraps the decoded text of its request as "mp3(...)", so the bytes that reach the
// output show which parts were asked for and in what order. A test that needs a failure or a delay
// sets its own handler.
class GoogleTtsSave : public wendrel::testing::ClientFixture {
 protected:
  GoogleTtsSave() {
    server.set_handler(
        [](const RecordedRequest& request) { return Reply("mp3(" + query(request, "q") + ")"); });
  }
  [[nodiscard]] GoogleTts client(const std::string& text) const {
    return GoogleTts(text, "ko", server.url("/translate_tts"));
  }
  // Nothing but sound.mp3 (when `with_sound`) in the folder: no partial file.
  void expect_folder_holds_only_sound(bool with_sound) const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      found.push_back(entry.path());
    }
    EXPECT_EQ(found, with_sound ? std::vector{sound} : std::vector<std::filesystem::path>{});
  }
};

TEST_F(GoogleTtsSave, AsksForEveryPartInOrderOverOneConnection) {
  client(hangul_words(20)).save(sound);
  EXPECT_EQ(read_file(sound), "mp3(" + hangul_words(16) + ")mp3(" + hangul_words(4) + ")");
  const std::vector<RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, "GET");
    EXPECT_EQ(requests[i].path, "/translate_tts");
    // The Referer is the root of the server and not the full endpoint path.
    EXPECT_EQ(requests[i].header("Referer"), server.url("/"));
    EXPECT_EQ(query(requests[i], "tl"), "ko");
    EXPECT_EQ(query(requests[i], "idx"), std::to_string(i));
    EXPECT_EQ(query(requests[i], "total"), "2");
  }
  // Both parts have to travel over the same connection; a new session for each part would make
  // this 2.
  EXPECT_EQ(server.connections(), 1u);
  expect_folder_holds_only_sound(true);
}

TEST_F(GoogleTtsSave, ReplacesAnEarlierFile) {
  // The old content is longer than the new, so writing over it without shortening the file would
  // leave a tail that the comparison finds.
  write_file(sound, "old audio, longer than the new one");
  client("가").save(sound);
  EXPECT_EQ(read_file(sound), "mp3(가)");
}

TEST_F(GoogleTtsSave, AFailedRequestLeavesTheEarlierFileAsItWas) {
  struct Case {
    const char* name;
    Reply reply;
    std::string message;
    int status;  // of the response the error carries
    const char* reason;
  };
  // The reply breaks off after 3 of its 10 bytes. Its head has arrived by then, which is why this
  // error carries status 200 and not an error status.
  Reply cut("0123456789");
  cut.cut_after = 3;
  const Case cases[] = {
      {"server error", Reply("", 500), "500 (Internal Server Error) from TTS API", 500,
       "Internal Server Error"},
      {"refused", Reply("", 403), "403 (Forbidden) from TTS API", 403, "Forbidden"},
      {"body broken off", cut, "Audio broken off: ", 200, "OK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(sound, "old");
    // Clearing the record makes at(1) below the second request of this case and not one left from
    // the case before.
    server.clear();
    // The first part arrives; the second fails.
    server.set_handler([&c](const RecordedRequest& request) {
      return request.raw_query("idx") == "0" ? Reply("first") : c.reply;
    });
    try {
      client(hangul_words(20)).save(sound);
      ADD_FAILURE() << "no error";
    } catch (const GoogleTtsError& error) {
      EXPECT_THAT(error.what(), StartsWith(c.message));
      // The assertion ends the test when there is no response, before the lines below dereference
      // it.
      ASSERT_TRUE(error.response());
      EXPECT_EQ(error.response()->status, c.status);
      EXPECT_EQ(error.response()->reason, c.reason);
      EXPECT_EQ(error.response()->url, server.url() + server.requests().at(1).target);
    }
    EXPECT_EQ(read_file(sound), "old");
    expect_folder_holds_only_sound(true);
  }
}

TEST_F(GoogleTtsSave, ACancelFromAnotherThreadEndsAStalledRequest) {
  wendrel::testing::Gate gate;
  const wendrel::testing::OpenAtExit release(gate);
  // The handler holds its own copy of the gate while the test waits on the original, so the test
  // relies on copies sharing one state.
  server.set_handler([gate](const RecordedRequest& request) {
    if (request.raw_query("idx") == "0") return Reply("first");
    gate.pass();
    return Reply("late");
  });
  {
    std::stop_source stop;
    std::ostringstream out;
    auto writing = std::async(std::launch::async,
                              [&] { client(hangul_words(20)).write_to_fp(out, stop.get_token()); });
    // The second request must have reached the server before the stop is asked for. An earlier
    // stop could end the work before "first" was written, and the check of the output would fail.
    gate.wait_arrived(1);
    stop.request_stop();
    EXPECT_THROW(writing.get(), wendrel::Cancelled);
    // A stream keeps what was written before the cancel; the save below has to leave the old file
    // instead.
    EXPECT_EQ(out.str(), "first");
  }
  write_file(sound, "old");
  std::stop_source stop;
  auto saving = std::async(std::launch::async,
                           [&] { client(hangul_words(20)).save(sound, stop.get_token()); });
  // The count goes on from the first half of the test, so the stalled request of this save is the
  // second arrival.
  gate.wait_arrived(2);
  stop.request_stop();
  EXPECT_THROW(saving.get(), wendrel::Cancelled);
  EXPECT_EQ(read_file(sound), "old");
  expect_folder_holds_only_sound(true);

  // A server that never answers the TLS handshake.
  const wendrel::testing::SilentListener silent;
  std::stop_source stop_silent;
  auto waiting = std::async(std::launch::async, [&] {
    GoogleTts("가", "ko", silent.url("/translate_tts")).save(sound, stop_silent.get_token());
  });
  // Nothing is waited for here: the stop may come before the save has begun or during the
  // handshake, and both must end in Cancelled.
  stop_silent.request_stop();
  EXPECT_THROW(waiting.get(), wendrel::Cancelled);
  EXPECT_EQ(read_file(sound), "old");
}

TEST_F(GoogleTtsSave, APartPastItsTimeOrSizeLimitIsAFailedRequest) {
  wendrel::testing::Gate gate;
  const wendrel::testing::OpenAtExit release(gate);
  write_file(sound, "old");
  for (const auto& c : wendrel::testing::replies_past_their_limits(gate)) {
    SCOPED_TRACE(c.name);
    // The handler takes a copy of the reply, as the server still holds the handler when the loop
    // moves on to the next case.
    server.set_handler([reply = c.reply](const RecordedRequest&) { return reply; });
    const GoogleTts tts("가", "ko", server.url("/translate_tts"), c.limits);
    if (c.past_time) {
      // Before or after the head: the second may run out in either.
      EXPECT_THROW(tts.save(sound), GoogleTtsError);
    } else {
      EXPECT_THAT([&] { tts.save(sound); },
                  ThrowsMessage<GoogleTtsError>(StartsWith("Audio broken off: ")));
    }
    EXPECT_EQ(read_file(sound), "old");
    expect_folder_holds_only_sound(true);
  }
}

TEST_F(GoogleTtsSave, NoServerOrAnUntrustedOneIsAFailureWithoutResponse) {
  const GoogleTts nobody("가", "ko",
                         "https://127.0.0.1:" + std::to_string(wendrel::testing::unused_port()));
  const auto without_response = [](const GoogleTts& tts, const std::filesystem::path& path) {
    try {
      tts.save(path);
      ADD_FAILURE() << "no error";
    } catch (const GoogleTtsError& error) {
      EXPECT_THAT(error.what(), StartsWith("Failed to connect: "));
      EXPECT_FALSE(error.response());
    }
  };
  without_response(nobody, sound);
  {
    // The client has to be made while the variable is unset, because it settles its authorities at
    // construction. The server's certificate is then refused.
    ScopedEnv no_ca("WENDREL_CA_BUNDLE", std::nullopt);
    without_response(client("가"), sound);
  }
  expect_folder_holds_only_sound(false);
  // The refused handshake ends before a request is sent, so the server has recorded none.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(GoogleTtsSave, WriteToFpWritesThePartsInOrderAndKeepsThemAfterAFailure) {
  const GoogleTts tts = client(hangul_words(20));
  std::ostringstream whole;
  tts.write_to_fp(whole);
  EXPECT_EQ(whole.str(), "mp3(" + hangul_words(16) + ")mp3(" + hangul_words(4) + ")");

  server.set_handler([](const RecordedRequest& request) {
    return request.raw_query("idx") == "0" ? Reply("first") : Reply("", 503);
  });
  std::ostringstream cut_short;
  EXPECT_THAT([&] { tts.write_to_fp(cut_short); },
              ThrowsMessage<GoogleTtsError>(StrEq("503 (Service Unavailable) from TTS API")));
  // The part that arrived stays in the stream, since bytes already written there cannot be taken
  // back.
  EXPECT_EQ(cut_short.str(), "first");

  // An output that cannot take bytes is refused before any request.
  server.clear();
  std::ostringstream broken;
  broken.setstate(std::ios::badbit);
  EXPECT_THROW(tts.write_to_fp(broken), wendrel::TypeError);
  // With both faults present, the lack of text is reported and not the broken stream, so the text
  // is checked first.
  EXPECT_THAT([&] { client("。 、").write_to_fp(broken); },
              ThrowsMessage<std::runtime_error>(StrEq(NO_TEXT_TO_SEND)));
  EXPECT_TRUE(server.requests().empty());
  expect_folder_holds_only_sound(false);
}

TEST_F(GoogleTtsSave, NothingToReadSendsNothingAndWritesNothing) {
  EXPECT_THAT([this] { client("。 、").save(sound); },
              ThrowsMessage<std::runtime_error>(StrEq(NO_TEXT_TO_SEND)));
  EXPECT_TRUE(server.requests().empty());
  expect_folder_holds_only_sound(false);
}

TEST_F(GoogleTtsSave, AFolderThatCannotBeWrittenIsAnError) {
  // The missing folder must be found before the first request goes out, as the empty record below
  // shows.
  EXPECT_THROW(client("가").save(dir / "missing" / "sound.mp3"), std::runtime_error);
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
