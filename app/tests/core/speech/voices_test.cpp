// The program's voices over the speech library: the one table the window and
// tavimo-convert choose from, the settings the program gives them, and the
// one adapter that makes each a SpeechClient of the stage.
#include "app/core/speech/voices.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/tests/support/files.hpp"
#include "app/tests/support/temp_dir.hpp"
#include "wendrel/errors.hpp"
#include "wendrel/google_tts.hpp"
#include "wendrel/local_tts.hpp"
#include "wendrel/tests/support/client_fixture.hpp"
#include "wendrel/tests/support/loopback.hpp"
#include "wendrel/transfer.hpp"
#include "wendrel/tts.hpp"

namespace tavimo {
namespace {

namespace fs = std::filesystem;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using wendrel::testing::HttpsServer;
using wendrel::testing::Loopback;
using wendrel::testing::part_of;
using wendrel::testing::RecordedRequest;
using wendrel::testing::Reply;
using wendrel::testing::ScopedEnv;

const std::string PARALLEL_ENV(wendrel::MAX_PARALLEL_ENV);

// A variable that is unset or empty gives the program's own four. Any other text gives no number
// at all, even "0", which is outside the library's range. The value is then left to the library,
// and a bad one is refused only when a voice is made.
TEST(ProgramTransfer, FourPartsInFlightUnlessTheVariableSaysOtherwise) {
  struct Case {
    std::optional<std::string> variable;
    std::optional<int> max_parallel;  // what the program asks for
  };
  const Case cases[] = {{std::nullopt, 4}, {"", 4}, {"2", std::nullopt}, {"0", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable.value_or("(unset)"));
    const ScopedEnv variable(PARALLEL_ENV, c.variable);
    EXPECT_EQ(program_transfer().max_parallel, c.max_parallel);
  }
  std::vector<std::size_t> told;
  // The total is dropped by the callback on purpose, so the call with 3 of 5 below must leave just
  // the 3. It shows that the callback is passed on with its arguments in the order done, total.
  const wendrel::TransferSettings settings =
      program_transfer([&](std::size_t done, std::size_t) { told.push_back(done); });
  // Calling an empty std::function would throw, so the test stops here if no callback was set.
  ASSERT_TRUE(settings.progress);
  settings.progress(3, 5);
  EXPECT_EQ(told, std::vector<std::size_t>{3});
}

// Which of the library's voices a client of the stage reads with.
std::string what_reads(const SpeechClient& client) {
  if (dynamic_cast<const LibraryVoice<wendrel::Wendrel>*>(&client) != nullptr) return "papago";
  if (dynamic_cast<const LibraryVoice<wendrel::GoogleTts>*>(&client) != nullptr) return "google";
  if (const auto* local = dynamic_cast<const LocalVoiceClient*>(&client)) {
    return local->library_client().voice().gender == wendrel::VoiceGender::MALE
               ? "espeak-ng male"
               : "espeak-ng female";
  }
  return "something else";
}

// Each of the window's four choices, and each name on the command line,
// gives the voice it always gave; the table holds these voices and no other.
TEST(VoiceTable, TheWindowAndTheCommandLinePickTheSameVoices) {
  struct Case {
    VoiceSource source;
    SpeakerGender gender;
    std::string_view name;  // on the command line; empty: none there
    const char* reads;
  };
  using enum SpeakerGender;
  const Case cases[] = {
      {VoiceSource::online, male, "google", "google"},
      {VoiceSource::online, female, "papago", "papago"},
      {VoiceSource::local, male, "offline", "espeak-ng male"},
      {VoiceSource::local, female, "", "espeak-ng female"},
  };
  const SpeechVoices window = program_voices();
  ASSERT_EQ(window.size(), std::size(cases));
  ASSERT_EQ(voice_table().size(), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reads);
    const WindowVoice* chosen = chosen_voice(window, c.source, c.gender);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(what_reads(*chosen->make("가")), c.reads);

    const auto row = std::find_if(voice_table().begin(), voice_table().end(), [&](const Voice& v) {
      return v.source == c.source && v.gender == c.gender;
    });
    ASSERT_NE(row, voice_table().end());
    EXPECT_EQ(row->name, c.name);
    EXPECT_EQ(what_reads(*row->make({})("가")), c.reads);
    if (!c.name.empty()) {
      EXPECT_EQ(voice_row(c.name), &*row);
    }
  }
  for (const std::string_view name : {"", "none", "Google", "local"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(voice_row(name), nullptr);
  }
}

// Both voices pointed at loopback servers through the variables a user sets.
class Voices : public ::testing::Test {
 protected:
  // A voice under test, with the server its requests should reach. The server belongs to
  // loopback_, so the pointer holds as long as the fixture does.
  struct Voice {
    const char* name;
    SpeechClientFactory make;
    HttpsServer* server;
  };
  std::vector<Voice> voices() {
    return {{"papago", papago_voice(), &papago_}, {"google", google_voice(), &google_}};
  }

  // The order of these members matters. The references and addresses below are taken from
  // loopback_, and destruction runs in reverse, so the variables go before the servers they point
  // at.
  Loopback loopback_{3};
  HttpsServer& papago_ = loopback_.server(0);
  HttpsServer& google_ = loopback_.server(1);
  // A server of its own for the library's Google variable, so that the request counts show which
  // of the two variables decided.
  HttpsServer& library_google_ = loopback_.server(2);
  ScopedEnv papago_at_{"WENDREL_ENDPOINT", papago_.url("/api/nvoice")};
  ScopedEnv google_at_{std::string(GOOGLE_ENDPOINT_ENV), google_.url("/translate_tts")};
  ScopedEnv library_google_at_{"WENDREL_GOOGLE_TTS_ENDPOINT",
                               library_google_.url("/translate_tts")};
  // A value set in the shell that runs the tests would otherwise replace the program's four.
  ScopedEnv no_parallel_{PARALLEL_ENV, std::nullopt};
  test::TempDir temp_;
  fs::path sound_ = temp_.path() / "sound.mp3";
};

TEST_F(Voices, EachAsksForFourPartsAtOnce) {
  for (const Voice& voice : voices()) {
    SCOPED_TRACE(voice.name);
    // The first part is answered only once four requests are at the server.
    // Shared with the server's threads, which may outlive this iteration.
    struct Arrivals {
      std::mutex mutex;
      std::condition_variable changed;
      int count = 0;
    };
    const auto arrivals = std::make_shared<Arrivals>();
    // Written and read under the mutex of Arrivals, since the handler runs on the server's
    // threads.
    const auto first_saw = std::make_shared<int>(0);
    voice.server->set_handler([arrivals, first_saw](const RecordedRequest& r) {
      std::unique_lock lock(arrivals->mutex);
      ++arrivals->count;
      arrivals->changed.notify_all();
      if (part_of(r) == 0) {
        // Bounded only so that a voice that asks one part at a time fails
        // instead of hanging.
        arrivals->changed.wait_for(lock, std::chrono::seconds(10),
                                   [&] { return arrivals->count >= 4; });
        *first_saw = arrivals->count;
      }
      return Reply("<" + std::to_string(part_of(r)) + ">");
    });
    // Six sentences make six parts, more than the four wanted at once. Part 0 is held until others
    // have arrived, so the file also shows that the parts are joined by their number and not in
    // the order of their answers.
    voice.make(wendrel::testing::sentences(6))->save(sound_, {});
    EXPECT_EQ(test::read_file(sound_), "<0><1><2><3><4><5>");
    const std::lock_guard lock(arrivals->mutex);
    EXPECT_EQ(*first_saw, 4);
  }
}

TEST_F(Voices, TheVariableStillDecidesAndABadOneIsRefusedBeforeAnyRequest) {
  const ScopedEnv bad(PARALLEL_ENV, "0");
  for (const Voice& voice : voices()) {
    SCOPED_TRACE(voice.name);
    // Making the client is enough to throw; save is not called. The empty request lists then show
    // that the value was checked before the network was used.
    EXPECT_THAT([&] { static_cast<void>(voice.make("가")); },
                ThrowsMessage<std::invalid_argument>(
                    StrEq("WENDREL_MAX_PARALLEL must be an integer from 1 to 16, not '0'")));
    EXPECT_TRUE(voice.server->requests().empty());
  }
}

TEST_F(Voices, TheProgramsGoogleAddressWinsOverTheLibrarys) {
  google_voice()("가")->save(sound_, {});
  EXPECT_EQ(google_.requests().size(), 1u);
  EXPECT_TRUE(library_google_.requests().empty());

  // Without the program's variable the library's own decides.
  const ScopedEnv unset(std::string(GOOGLE_ENDPOINT_ENV), std::nullopt);
  // The voice is made anew after the variable is gone. The program's server stays at its one
  // request from before, and the new one is counted at the library's server.
  google_voice()("가")->save(sound_, {});
  EXPECT_EQ(google_.requests().size(), 1u);
  EXPECT_EQ(library_google_.requests().size(), 1u);
}

TEST_F(Voices, AFailedRequestComesBackAsTheLibrarysSpeechError) {
  for (const Voice& voice : voices()) {
    SCOPED_TRACE(voice.name);
    voice.server->set_handler([](const RecordedRequest&) { return Reply("", 503); });
    try {
      voice.make("가")->save(sound_, {});
      // This records a failure without throwing, so the catch below does not take it for the
      // expected error. An exception of another type passes the catch and fails the test as well.
      ADD_FAILURE() << "no error";
    } catch (const wendrel::SpeechError& error) {
      // The response is checked first, because the next line reads the status through it.
      ASSERT_TRUE(error.response());
      EXPECT_EQ(error.response()->status, 503);
    }
  }
}

}  // namespace
}  // namespace tavimo
