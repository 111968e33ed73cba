#include "app/core/speech/speech_stage.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

#include "app/tests/support/files.hpp"
#include "app/tests/support/log_recorder.hpp"
#include "app/tests/support/log_texts.hpp"
#include "app/tests/support/temp_dir.hpp"

namespace tavimo {
namespace {

using test::LogRecorder;
using test::TempDir;

enum class Outcome { WRITES, REFUSES_TEXT, SAVE_FAILS, SAVE_THROWS_NON_STD, NO_CLIENT };

// A voice that records the texts it was made for and behaves as told.
class FakeVoice {
 public:
  FakeVoice(std::string audio, Outcome outcome) : audio_(std::move(audio)), outcome_(outcome) {}

  [[nodiscard]] SpeechClientFactory factory() {
    return [this](const std::string& text) -> std::unique_ptr<SpeechClient> {
      texts.push_back(text);
      if (outcome_ == Outcome::REFUSES_TEXT) throw std::invalid_argument("No text to speak");
      if (outcome_ == Outcome::NO_CLIENT) return nullptr;
      return std::make_unique<Client>(audio_, outcome_);
    };
  }

  std::vector<std::string> texts;

 private:
  struct Client : SpeechClient {
    Client(std::string audio, Outcome outcome) : audio_(std::move(audio)), outcome_(outcome) {}
    void save(const std::filesystem::path& file, std::stop_token) const override {
      if (outcome_ == Outcome::SAVE_FAILS) throw std::runtime_error("Failed to connect");
      if (outcome_ == Outcome::SAVE_THROWS_NON_STD) throw 42;
      test::write_file(file, audio_);
    }
    std::string audio_;
    Outcome outcome_;
  };

  std::string audio_;
  Outcome outcome_;
};

// One speech stage over fake voices that both behave as `outcome` says.
class SpeechStageTest : public ::testing::Test {
 protected:
  void run(const std::string& text, Outcome outcome = Outcome::WRITES, std::stop_token stop = {}) {
    papago = FakeVoice("papago-audio", outcome);
    google = FakeVoice("google-audio", outcome);
    SpeechStageContext context{&state, dir.path(), SpeechVoices{papago.factory(), google.factory()},
                               log.sink(), [this] { ++plays; }};
    make_speech_stage(std::move(context))(text, std::move(stop));
  }
  [[nodiscard]] std::filesystem::path sound() const { return dir.path() / "sound.mp3"; }

  TempDir dir;
  AppState state;
  LogRecorder log;
  FakeVoice papago{"", Outcome::WRITES};
  FakeVoice google{"", Outcome::WRITES};
  int plays = 0;
};

TEST_F(SpeechStageTest, SuccessSavesTheAudioAndShowsTheSuccessLineAboveTheBanner) {
  run("가나");
  EXPECT_EQ(test::read_file(sound()), "google-audio");
  EXPECT_EQ(log.text(), test::SUCCESS_LINE + test::BANNER);
}

struct FailureCase {
  const char* name;
  Outcome outcome;
  bool banner_shown;
};

class SpeechStageFailure : public SpeechStageTest,
                           public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SpeechStageFailure, IsCaughtAndShownAsTheErrorBlock) {
  EXPECT_NO_THROW(run("가", GetParam().outcome));
  EXPECT_EQ(log.text(),
            test::SPEECH_FAILED_BLOCK + (GetParam().banner_shown ? test::BANNER : std::string()));
  EXPECT_FALSE(std::filesystem::exists(sound()));
  EXPECT_EQ(state.var_btn1(), "stop");
}

INSTANTIATE_TEST_SUITE_P(Outcomes, SpeechStageFailure,
                         ::testing::Values(
                             // Refused when the client is made: no banner yet.
                             FailureCase{"RefusedText", Outcome::REFUSES_TEXT, false},
                             FailureCase{"NoClient", Outcome::NO_CLIENT, false},
                             // Failed while saving: the banner stays below the error block.
                             FailureCase{"SaveFails", Outcome::SAVE_FAILS, true},
                             FailureCase{"SaveThrowsNonStd", Outcome::SAVE_THROWS_NON_STD, true}),
                         [](const ::testing::TestParamInfo<FailureCase>& param) {
                           return std::string(param.param.name);
                         });

TEST_F(SpeechStageTest, TheVoiceChoiceSelectsTheService) {
  struct Case {
    std::optional<int> var_num;
    bool papago_asked;
  };
  for (const Case c : {Case{std::nullopt, false}, Case{0, false}, Case{1, true}, Case{0, false}}) {
    SCOPED_TRACE(c.var_num ? std::to_string(*c.var_num) : "empty");
    if (c.var_num) state.set_var_num(*c.var_num);
    run("안녕");
    const std::vector<std::string> asked{"안녕"};
    const std::vector<std::string> none;
    EXPECT_EQ(papago.texts, c.papago_asked ? asked : none);
    EXPECT_EQ(google.texts, c.papago_asked ? none : asked);
    EXPECT_EQ(test::read_file(sound()), c.papago_asked ? "papago-audio" : "google-audio");
  }
}

TEST_F(SpeechStageTest, PlaysOnlyInAutoModeWithThePlayFlagAndAlwaysLeavesTheFlagStopped) {
  struct Case {
    std::optional<bool> var_check;
    std::string var_btn1;
    Outcome outcome;
    int plays;
  };
  const Case cases[] = {
      {std::nullopt, "play", Outcome::WRITES, 0}, {false, "play", Outcome::WRITES, 0},
      {true, "play", Outcome::WRITES, 1},         {true, "stop", Outcome::WRITES, 0},
      {true, "play", Outcome::SAVE_FAILS, 1},     {true, "play", Outcome::REFUSES_TEXT, 1},
      {false, "stop", Outcome::SAVE_FAILS, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "auto " << (c.var_check ? int(*c.var_check) : -1) << ", "
                                      << c.var_btn1 << ", outcome " << int(c.outcome));
    AppState fresh;
    if (c.var_check) fresh.set_var_check(*c.var_check);
    fresh.set_var_btn1(c.var_btn1);
    int played = 0;
    SpeechStageContext context{&fresh, dir.path(), SpeechVoices{papago.factory(), google.factory()},
                               log.sink(), [&] { ++played; }};
    google = FakeVoice("google-audio", c.outcome);
    context.voices.google = google.factory();
    run_speech_stage("가", context);
    EXPECT_EQ(played, c.plays);
    EXPECT_EQ(fresh.var_btn1(), "stop");
  }
}

// The window has closed: the voice is not asked, nothing is shown or played.
TEST_F(SpeechStageTest, AStopBeforeTheStageAsksNoVoice) {
  state.set_var_check(true);
  std::stop_source closing;
  closing.request_stop();
  SpeechStageContext context{&state, dir.path(), SpeechVoices{papago.factory(), google.factory()},
                             log.sink(), [this] { ++plays; }};
  run_speech_stage("가", context, closing.get_token());
  EXPECT_TRUE(google.texts.empty());
  EXPECT_EQ(log.text(), "");
  EXPECT_EQ(plays, 0);
  EXPECT_FALSE(std::filesystem::exists(sound()));
}

// With auto mode on, the first job of a run plays; the next one does not until
// the flag is set to "play" again, as the folder watch does.
TEST_F(SpeechStageTest, OnlyTheFirstOfTwoJobsPlays) {
  state.set_var_check(true);
  run("가");
  run("가");
  EXPECT_EQ(plays, 1);
  state.set_var_btn1("play");
  run("가");
  EXPECT_EQ(plays, 2);
}

}  // namespace
}  // namespace tavimo
