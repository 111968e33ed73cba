// What every speech client promises alike (speech_client.hpp): settings
// given when it is made, the environment read then and never again, an
// explicit setting over the environment, a failure as a SpeechError (with the
// response's facts when a service answered), and write_to_fp and save giving
// the same audio. The local voice keeps every promise that does not need a
// service: it asks none, so it has no parts in flight and no response.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "wendrel/errors.hpp"
#include "wendrel/google_tts.hpp"
#include "wendrel/local_tts.hpp"
#include "wendrel/speech_client.hpp"
#include "wendrel/tests/support/client_fixture.hpp"
#include "wendrel/tests/support/temp_dir.hpp"
#include "wendrel/transfer.hpp"
#include "wendrel/tts.hpp"

namespace {

using ::testing::StrEq;
using ::testing::ThrowsMessage;
using wendrel::GoogleTts;
using wendrel::LocalTts;
using wendrel::TransferSettings;
using wendrel::Wendrel;
using wendrel::testing::part_of;
using wendrel::testing::read_file;
using wendrel::testing::RecordedRequest;
using wendrel::testing::Reply;
using wendrel::testing::ScopedEnv;
using wendrel::testing::sentences;

static_assert(wendrel::SpeechClient<Wendrel>);
static_assert(wendrel::SpeechClient<GoogleTts>);
static_assert(wendrel::SpeechClient<LocalTts>);

// The names come from the library's constants, but the messages expected below spell out
// WENDREL_MAX_PARALLEL, so renaming the variable means changing those texts too.
const std::string PARALLEL_ENV(wendrel::MAX_PARALLEL_ENV);
const std::string CA_ENV(wendrel::CA_BUNDLE_ENV);

// ---- the settings a client keeps ---------------------------------------------

TEST(TransferSettingsTest, AnExplicitSettingWinsAndTheVariableIsTheDefault) {
  struct Case {
    std::optional<int> given;
    std::optional<std::string> variable;
    int kept;
  };
  // With neither source the number is 1, and an empty variable counts as unset instead of being
  // refused as a bad number.
  const Case cases[] = {
      {std::nullopt, std::nullopt, 1},
      {std::nullopt, "", 1},
      {std::nullopt, "1", 1},
      {std::nullopt, "16", 16},
      {4, std::nullopt, 4},
      {4, "2", 4},
      {4, "banana", 4},  // a variable is not read when its setting is given
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable.value_or("(unset)"));
    const ScopedEnv variable(PARALLEL_ENV, c.variable);
    TransferSettings given;
    given.max_parallel = c.given;
    EXPECT_EQ(wendrel::with_environment(given).max_parallel, c.kept);
  }
}

TEST(TransferSettingsTest, ANumberOutsideOneToSixteenIsRefusedNamingWhereItCameFrom) {
  // 0 and 17 lie just outside the range. The sign, the blanks and "4x" show that the whole text
  // must be plain digits, and 999999999999, too large for a 32-bit int, must give the same message
  // instead of wrapping or raising another error.
  for (const char* bad : {"0", "17", "-1", "+4", " 4", "4 ", "4x", "1.5", "four", "999999999999"}) {
    SCOPED_TRACE(bad);
    const ScopedEnv variable(PARALLEL_ENV, bad);
    EXPECT_THAT([] { static_cast<void>(wendrel::with_environment({})); },
                ThrowsMessage<std::invalid_argument>(
                    StrEq("WENDREL_MAX_PARALLEL must be an integer from 1 to 16, not '" +
                          std::string(bad) + "'")));
  }
  // The variable holds a good value here, so the refusal can come only from the explicit setting;
  // the message then names max_parallel and prints the number without quotes.
  const ScopedEnv valid(PARALLEL_ENV, "4");
  for (const int bad : {0, 17, -1}) {
    TransferSettings given;
    given.max_parallel = bad;
    EXPECT_THAT([&] { static_cast<void>(wendrel::with_environment(given)); },
                ThrowsMessage<std::invalid_argument>(StrEq(
                    "max_parallel must be an integer from 1 to 16, not " + std::to_string(bad))));
  }
}

TEST(TransferSettingsTest, TheAuthoritiesComeFromTheSettingElseTheVariable) {
  TransferSettings given;
  given.ca_bundle = "/given.pem";
  {
    const ScopedEnv variable(CA_ENV, "/from-environment.pem");
    EXPECT_EQ(wendrel::with_environment(given).ca_bundle, std::filesystem::path("/given.pem"));
    EXPECT_EQ(wendrel::with_environment({}).ca_bundle,
              std::filesystem::path("/from-environment.pem"));
  }
  // An empty variable must give no bundle at all, not an empty path.
  const ScopedEnv empty(CA_ENV, "");
  EXPECT_EQ(wendrel::with_environment({}).ca_bundle, std::nullopt);
}

// ---- each client against the loopback server ---------------------------------

// How a test makes each client: a text of three parts, the service address
// from the environment, `settings` as given; and one that cannot reach its
// voice at all.
template <typename Client>
struct Make;

template <>
struct Make<Wendrel> {
  static constexpr bool ONLINE = true;
  static constexpr const char* ENDPOINT_ENV = "WENDREL_ENDPOINT";
  static Wendrel client(TransferSettings settings = {}) {
    return Wendrel(sentences(3), "ko", "com", "normal", "f", true,
                   wendrel::default_pre_processor_funcs(), wendrel::default_tokenizer_func(),
                   std::move(settings));
  }
};

template <>
struct Make<GoogleTts> {
  static constexpr bool ONLINE = true;
  static constexpr const char* ENDPOINT_ENV = "WENDREL_GOOGLE_TTS_ENDPOINT";
  static GoogleTts client(TransferSettings settings = {}) {
    // The third argument is the service address; leaving it absent makes the client take it from
    // the environment.
    return GoogleTts(sentences(3), "en", std::nullopt, std::move(settings));
  }
};

template <>
struct Make<LocalTts> {
  static constexpr bool ONLINE = false;
  static LocalTts client(TransferSettings settings = {}) {
    return LocalTts(sentences(3), "ko", wendrel::LocalVoice(), std::move(settings));
  }
};

// An online client whose service is not there: the address the environment
// gives when it is made names a port nobody listens on.
template <typename Client>
Client unreachable(const std::filesystem::path&) {
  const ScopedEnv nowhere(
      Make<Client>::ENDPOINT_ENV,
      "https://127.0.0.1:" + std::to_string(wendrel::testing::unused_port()) + "/nowhere");
  return Make<Client>::client();
}
// The local voice's counterpart: its voice data is not there.
template <>
LocalTts unreachable<LocalTts>(const std::filesystem::path& dir) {
  return LocalTts(sentences(3), "ko",
                  wendrel::LocalVoice(wendrel::VoiceGender::FEMALE, dir / "no-voice-data"));
}

template <typename Client>
class ContractTest : public wendrel::testing::ClientFixture {
 protected:
  ContractTest() {
    // Each part is answered with its own index, so three parts joined in text order read
    // "<0><1><2>" and a lost, repeated or swapped part shows in the output.
    server.set_handler(
        [](const RecordedRequest& r) { return Reply("<" + std::to_string(part_of(r)) + ">"); });
  }
  static Client client(TransferSettings settings = {}) {
    return Make<Client>::client(std::move(settings));
  }

  // What the server was asked, in a form two calls can be compared in: with
  // several parts in flight they may arrive in any order.
  [[nodiscard]] std::vector<std::string> asked() const {
    std::vector<std::string> asked;
    for (const RecordedRequest& r : server.requests()) {
      // The Referer is included so that a client reading WENDREL_REFERER again would no longer
      // compare equal.
      asked.push_back(r.target + " Referer: " + r.header("Referer"));
    }
    std::sort(asked.begin(), asked.end());
    return asked;
  }

  // Two calls gave the same audio: the same bytes from a service; from the
  // local voice, whose MP3 differs a little from one call to the next, the
  // same length (its bit rate is constant).
  static void expect_same_audio(const std::string& one, const std::string& other) {
    if constexpr (Make<Client>::ONLINE) {
      EXPECT_EQ(one, other);
    } else {
      EXPECT_EQ(one.size(), other.size());
    }
  }

  // The audio of the whole three-part text: the loopback server's for an
  // online client, an MP3 stream for the local voice.
  static void expect_whole_audio(const std::string& audio) {
    if constexpr (Make<Client>::ONLINE) {
      EXPECT_EQ(audio, "<0><1><2>");
    } else {
      ASSERT_GT(audio.size(), 2u);
      EXPECT_EQ(static_cast<unsigned char>(audio[0]), 0xFF) << "no MP3 frame at the start";
    }
  }
};

// The promises that need a service to answer: the local voice asks none.
template <typename Client>
class OnlineContractTest : public ContractTest<Client> {};

class ClientNames {
 public:
  template <typename Client>
  static std::string GetName(int) {
    if (std::is_same_v<Client, Wendrel>) return "Wendrel";
    return std::is_same_v<Client, GoogleTts> ? "GoogleTts" : "LocalTts";
  }
};
using Clients = ::testing::Types<Wendrel, GoogleTts, LocalTts>;
TYPED_TEST_SUITE(ContractTest, Clients, ClientNames);
using OnlineClients = ::testing::Types<Wendrel, GoogleTts>;
TYPED_TEST_SUITE(OnlineContractTest, OnlineClients, ClientNames);

// The local voice fills in nothing from the environment: it has no parts in
// flight and trusts no authority, so it keeps its settings as given.
TYPED_TEST(OnlineContractTest, WhatTheSettingsLeaveAbsentIsReadWhenTheClientIsMade) {
  const ScopedEnv two(PARALLEL_ENV, "2");
  const TypeParam tts = this->client();
  EXPECT_EQ(tts.transfer_settings().max_parallel, 2);
  EXPECT_EQ(tts.transfer_settings().ca_bundle, this->loopback.ca_bundle());
}

TYPED_TEST(ContractTest, TheEnvironmentIsReadOnceWhenTheClientIsMade) {
  const ScopedEnv two(PARALLEL_ENV, "2");
  const TypeParam tts = this->client();
  tts.save(this->sound);
  const std::vector<std::string> first = this->asked();
  ASSERT_EQ(first.size(), Make<TypeParam>::ONLINE ? 3u : 0u);

  // Every variable the library reads now says something else, or something
  // that would fail; the client goes on as it was made.
  const ScopedEnv nowhere_papago(
      "WENDREL_ENDPOINT",
      "https://127.0.0.1:" + std::to_string(wendrel::testing::unused_port()) + "/nowhere");
  const ScopedEnv nowhere_google(
      "WENDREL_GOOGLE_TTS_ENDPOINT",
      "https://127.0.0.1:" + std::to_string(wendrel::testing::unused_port()) + "/nowhere");
  const ScopedEnv other_referer("WENDREL_REFERER", "https://changed.example/");
  const ScopedEnv no_trust(CA_ENV, (this->dir / "missing.pem").string());
  const ScopedEnv bad_parallel(PARALLEL_ENV, "banana");
  this->server.clear();
  std::ostringstream out;
  tts.write_to_fp(out);
  EXPECT_EQ(this->asked(), first);
  this->expect_same_audio(out.str(), read_file(this->sound));
  this->expect_whole_audio(out.str());
}

TYPED_TEST(ContractTest, AnExplicitSettingWinsOverTheEnvironment) {
  const ScopedEnv bad_parallel(PARALLEL_ENV, "banana");
  const ScopedEnv no_trust(CA_ENV, (this->dir / "missing.pem").string());
  TransferSettings settings;
  settings.max_parallel = 3;
  settings.ca_bundle = this->loopback.ca_bundle();
  const TypeParam tts = this->client(settings);
  EXPECT_EQ(tts.transfer_settings().max_parallel, 3);
  tts.save(this->sound);
  this->expect_whole_audio(read_file(this->sound));
}

// The local voice has nothing in flight: it takes no number to refuse.
TYPED_TEST(OnlineContractTest, AnInvalidNumberInFlightIsRefusedWhenTheClientIsMade) {
  {
    const ScopedEnv bad_parallel(PARALLEL_ENV, "0");
    EXPECT_THAT([this] { static_cast<void>(this->client()); },
                ThrowsMessage<std::invalid_argument>(
                    StrEq("WENDREL_MAX_PARALLEL must be an integer from 1 to 16, not '0'")));
  }
  TransferSettings settings;
  settings.max_parallel = 17;
  EXPECT_THAT([&] { static_cast<void>(this->client(settings)); },
              ThrowsMessage<std::invalid_argument>(
                  StrEq("max_parallel must be an integer from 1 to 16, not 17")));
  EXPECT_TRUE(this->server.requests().empty());
}

// The local voice has no service that could answer with an error.
TYPED_TEST(OnlineContractTest, AFailedRequestIsASpeechErrorWithTheResponsesFacts) {
  this->server.set_handler([](const RecordedRequest& r) {
    return part_of(r) == 1 ? Reply("busy", 503) : Reply("<" + std::to_string(part_of(r)) + ">");
  });
  std::ostringstream out;
  try {
    this->client().write_to_fp(out);
    ADD_FAILURE() << "no error";
  } catch (const wendrel::SpeechError& error) {
    ASSERT_TRUE(error.response());
    EXPECT_EQ(error.response()->status, 503);
    EXPECT_EQ(error.response()->reason, "Service Unavailable");
    EXPECT_EQ(error.response()->url, this->server.url() + this->server.requests().at(1).target);
  }
  EXPECT_EQ(out.str(), "<0>");
}

TYPED_TEST(ContractTest, AVoiceThatCannotBeReachedIsASpeechErrorWithoutAResponse) {
  const TypeParam tts = unreachable<TypeParam>(this->dir);
  std::ostringstream out;
  try {
    tts.write_to_fp(out);
    ADD_FAILURE() << "no error";
  } catch (const wendrel::SpeechError& error) {
    EXPECT_FALSE(error.response());
  }
  EXPECT_EQ(out.str(), "");
}

}  // namespace
