/*
 * Runs the speech stage over fake voices and checks what it leaves behind: sound.mp3, the log
 * text, the diagnostics, the play count and the play flag. A fake hands out a factory; the stage
 * calls it with the text to get a client and then has that client save the file, so a fake can
 * fail at either step. The fixture's run() builds new fakes and a context around the shared state
 * and log, while tests that need an unusual set of voices or a stop build the context themselves.
 * State, log and play count carry over between runs within one test, so the order of cases
 * matters.
 */
#include "app/core/speech/speech_stage.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/tests/support/files.hpp"
#include "app/tests/support/log_recorder.hpp"
#include "app/tests/support/log_texts.hpp"
#include "app/tests/support/temp_dir.hpp"

namespace tavimo {
namespace {

using test::LogRecorder;
using test::TempDir;

// REFUSES_TEXT and NO_CLIENT take effect while the client is being made, the two SAVE outcomes
// only once save() is called. The stage shows its banner between these two points, which is why
// the tests tell them apart.
enum class Outcome { WRITES, REFUSES_TEXT, SAVE_FAILS, SAVE_THROWS_NON_STD, NO_CLIENT };

// A voice that records the texts it was made for and behaves as told.
class FakeVoice {
 public:
  FakeVoice(std::string audio, Outcome outcome) : audio_(std::move(audio)), outcome_(outcome) {}

  // The returned function holds a pointer to this fake, so the fake must stay at its address for
  // as long as the voices are in use. Assigning a new FakeVoice to the same variable keeps that
  // pointer good.
  [[nodiscard]] SpeechClientFactory factory() {
    return [this](const std::string& text) -> std::unique_ptr<SpeechClient> {
      // Recorded before any failure, so a voice that refuses the text still counts as asked.
      texts.push_back(text);
      if (outcome_ == Outcome::REFUSES_TEXT) throw std::invalid_argument("No text to speak");
      if (outcome_ == Outcome::NO_CLIENT) return nullptr;
      return std::make_unique<Client>(audio_, outcome_);
    };
  }
  // The same as a voice of this machine in the variant of `gender`, which
  // also records the variant asked for.
  [[nodiscard]] SpeechClientFactory local_factory(SpeakerGender gender) {
    // Goes through factory(), so a local request lands in both lists: the variant in genders and
    // the text in texts.
    return [this, gender](const std::string& text) {
      genders.push_back(gender);
      return factory()(text);
    };
  }

  std::vector<std::string> texts;
  std::vector<SpeakerGender> genders;

 private:
  // Holds its own copies of the audio and the outcome, so a client does not depend on the fake
  // that made it.
  struct Client : SpeechClient {
    Client(std::string audio, Outcome outcome) : audio_(std::move(audio)), outcome_(outcome) {}
    void save(const std::filesystem::path& file, std::stop_token) const override {
      if (outcome_ == Outcome::SAVE_FAILS) throw std::runtime_error("Failed to connect");
      // An int is not a std::exception, so a handler for that type alone would let it through.
      if (outcome_ == Outcome::SAVE_THROWS_NON_STD) throw 42;
      // Reached only with WRITES: both failing outcomes throw first and leave no file.
      test::write_file(file, audio_);
    }
    std::string audio_;
    Outcome outcome_;
  };

  std::string audio_;
  Outcome outcome_;
};

// The online voices as the program has them: Papago for 女, Google for 男.
SpeechVoices online(FakeVoice& papago, FakeVoice& google) {
  return {{VoiceSource::online, SpeakerGender::female, papago.factory()},
          {VoiceSource::online, SpeakerGender::male, google.factory()}};
}

// One speech stage over fake voices that all behave as `outcome` says.
class SpeechStageTest : public ::testing::Test {
 protected:
  // Replacing the fakes empties their lists, so texts and genders afterwards tell of this run
  // alone. The log, the diagnostics and the play count are not reset here.
  void run(const std::string& text, Outcome outcome = Outcome::WRITES, std::stop_token stop = {}) {
    papago = FakeVoice("papago-audio", outcome);
    google = FakeVoice("google-audio", outcome);
    local = FakeVoice("local-audio", outcome);
    SpeechVoices voices = online(papago, google);
    // Both variants share one fake with the same audio; only its genders list shows which of them
    // was asked.
    for (const SpeakerGender gender : {SpeakerGender::male, SpeakerGender::female})
      voices.push_back({VoiceSource::local, gender, local.local_factory(gender)});
    SpeechStageContext context{&state,
                               dir.path(),
                               std::move(voices),
                               log.sink(),
                               [this] { ++plays; },
                               nullptr,
                               [this](std::string_view line) { diagnostics.emplace_back(line); }};
    // The voice choice is read from the state here, so a test must set the source and the number
    // before calling run().
    make_speech_stage(std::move(context))(text, state.voice_choice(), std::move(stop));
  }
  [[nodiscard]] std::filesystem::path sound() const { return dir.path() / "sound.mp3"; }

  TempDir dir;
  AppState state;
  LogRecorder log;
  // These starting fakes serve the tests that build their own context and do not call run().
  FakeVoice papago{"", Outcome::WRITES};
  FakeVoice google{"", Outcome::WRITES};
  FakeVoice local{"", Outcome::WRITES};
  std::vector<std::string> diagnostics;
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
  const char* why;  // told to the diagnostics
};

class SpeechStageFailure : public SpeechStageTest,
                           public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SpeechStageFailure, IsCaughtAndShownAsTheErrorBlockWithItsReasonToTheDiagnostics) {
  // The log has the newest text on top: the banner comes before saving starts, so the error block
  // of a failed save stands above it.
  const std::string one_stage =
      test::SPEECH_FAILED_BLOCK + (GetParam().banner_shown ? test::BANNER : std::string());
  std::string shown;
  for (const VoiceSource source : {VoiceSource::online, VoiceSource::local}) {
    SCOPED_TRACE(source == VoiceSource::local ? "local" : "online");
    state.set_voice_source(source);
    diagnostics.clear();
    EXPECT_NO_THROW(run("가", GetParam().outcome));
    // New text goes on top, but both runs add the same text, so appending gives the same string.
    // For SaveFails it is block and banner after the online run, and that pair twice after the
    // local one.
    shown += one_stage;
    EXPECT_EQ(log.text(), shown);
    EXPECT_EQ(diagnostics,
              std::vector<std::string>{std::string("sound.mp3 was not made: ") + GetParam().why});
    EXPECT_FALSE(std::filesystem::exists(sound()));
    EXPECT_EQ(state.var_btn1(), "stop");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, SpeechStageFailure,
    ::testing::Values(
        // Refused when the client is made: no banner yet.
        FailureCase{"RefusedText", Outcome::REFUSES_TEXT, false, "No text to speak"},
        FailureCase{"NoClient", Outcome::NO_CLIENT, false, "the voice made no client"},
        // Failed while saving: the banner stays below the error block.
        FailureCase{"SaveFails", Outcome::SAVE_FAILS, true, "Failed to connect"},
        FailureCase{"SaveThrowsNonStd", Outcome::SAVE_THROWS_NON_STD, true,
                    "the voice failed with an error of unknown kind"}),
    [](const ::testing::TestParamInfo<FailureCase>& param) {
      // googletest builds the test's name from this, so the names must be unique and made of
      // letters and digits only.
      return std::string(param.param.name);
    });

// The voice's source picks the online voices or the one on this machine;
// 男 and 女 pick within them, the empty choice at start reading as 男.
TEST_F(SpeechStageTest, TheSourceAndTheVoiceChoiceSelectTheVoice) {
  struct Case {
    VoiceSource source;
    std::optional<int> var_num;
    const char* audio;
    std::vector<SpeakerGender> genders;  // asked of the local voice
  };
  using enum SpeakerGender;
  // The case with no number must come first: the state is shared by the cases, and a number once
  // set is not taken back.
  const Case cases[] = {
      {VoiceSource::local, std::nullopt, "local-audio", {male}},
      {VoiceSource::local, 1, "local-audio", {female}},
      {VoiceSource::local, 0, "local-audio", {male}},
      {VoiceSource::online, 1, "papago-audio", {}},
      {VoiceSource::online, 0, "google-audio", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.source == VoiceSource::local ? "local " : "online ")
                                      << (c.var_num ? std::to_string(*c.var_num) : "empty"));
    state.set_voice_source(c.source);
    if (c.var_num) state.set_var_num(*c.var_num);
    run("안녕");
    EXPECT_EQ(test::read_file(sound()), c.audio);
    EXPECT_EQ(local.genders, c.genders);
    // A sum of 1 over the three fakes means that one voice was asked, once, and no other was tried
    // besides it.
    const std::size_t asked = papago.texts.size() + google.texts.size() + local.texts.size();
    EXPECT_EQ(asked, 1u);
    // Only the top is compared, since the lines of the earlier cases are still below.
    EXPECT_TRUE(log.text().starts_with(test::SUCCESS_LINE + test::BANNER));
  }
}

// A program made without the voice of this machine fails the stage as a
// voice does, and says why.
TEST_F(SpeechStageTest, TheLocalSourceWithoutALocalVoiceIsAFailure) {
  state.set_voice_source(VoiceSource::local);
  SpeechStageContext context{&state, dir.path(), online(papago, google), log.sink(),
                             [this] { ++plays; }};
  context.diagnostics = [this](std::string_view line) { diagnostics.emplace_back(line); };
  run_speech_stage("가", state.voice_choice(), context);
  // No banner here: the stage fails before there is a client to save with.
  EXPECT_EQ(log.text(), test::SPEECH_FAILED_BLOCK);
  EXPECT_EQ(diagnostics, std::vector<std::string>{
                             "sound.mp3 was not made: this program has no voice on this machine"});
  // With no number set the online choice would be Google, so an empty list shows that the stage
  // does not fall back to it.
  EXPECT_TRUE(google.texts.empty());
}

TEST_F(SpeechStageTest, TheVoiceChoiceSelectsTheService) {
  struct Case {
    std::optional<int> var_num;
    bool papago_asked;
  };
  // The empty choice can only be tested first. The second 0 comes after 1 to show that the choice
  // also switches back.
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
  // A failed stage still calls play when auto mode is on and the flag says "play", even if the
  // text was refused and there is no sound.mp3.
  const Case cases[] = {
      {std::nullopt, "play", Outcome::WRITES, 0}, {false, "play", Outcome::WRITES, 0},
      {true, "play", Outcome::WRITES, 1},         {true, "stop", Outcome::WRITES, 0},
      {true, "play", Outcome::SAVE_FAILS, 1},     {true, "play", Outcome::REFUSES_TEXT, 1},
      {false, "stop", Outcome::SAVE_FAILS, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "auto " << (c.var_check ? int(*c.var_check) : -1) << ", "
                                      << c.var_btn1 << ", outcome " << int(c.outcome));
    // A stage leaves the flag at "stop", so a state of its own keeps one case from deciding the
    // next.
    AppState fresh;
    if (c.var_check) fresh.set_var_check(*c.var_check);
    fresh.set_var_btn1(c.var_btn1);
    int played = 0;
    // Replacing Google alone is enough: no number is set in the new state, so the choice falls on
    // 男.
    google = FakeVoice("google-audio", c.outcome);
    SpeechStageContext context{&fresh, dir.path(), online(papago, google), log.sink(),
                               [&] { ++played; }};
    run_speech_stage("가", fresh.voice_choice(), context);
    EXPECT_EQ(played, c.plays);
    EXPECT_EQ(fresh.var_btn1(), "stop");
  }
}

// The window has closed: the voice is not asked, nothing is shown or played.
TEST_F(SpeechStageTest, AStopBeforeTheStageAsksNoVoice) {
  // Auto mode is on and the flag starts as "play", so without the stop this run would play; the
  // zero below is due to the stop alone.
  state.set_var_check(true);
  std::stop_source closing;
  closing.request_stop();
  SpeechStageContext context{&state, dir.path(), online(papago, google), log.sink(),
                             [this] { ++plays; }};
  run_speech_stage("가", state.voice_choice(), context, closing.get_token());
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
  // The first run left the flag at "stop", so this one adds nothing and the count stays at 1.
  run("가");
  EXPECT_EQ(plays, 1);
  state.set_var_btn1("play");
  run("가");
  EXPECT_EQ(plays, 2);
}

}  // namespace
}  // namespace tavimo
