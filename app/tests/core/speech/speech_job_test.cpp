// Whole conversion jobs that end in the speech stage, with both voices
// pointed at HTTPS servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "app/core/job/job.hpp"
#include "app/core/program.hpp"
#include "app/core/speech/voices.hpp"
#include "app/tests/support/files.hpp"
#include "app/tests/support/kana_segments.hpp"
#include "app/tests/support/log_recorder.hpp"
#include "app/tests/support/log_texts.hpp"
#include "app/tests/support/temp_dir.hpp"
#include "wendrel/tests/support/loopback.hpp"

namespace tavimo {
namespace {

namespace fs = std::filesystem;
using test::LogRecorder;
using test::TempDir;
using wendrel::testing::HttpsServer;
using wendrel::testing::Loopback;
using wendrel::testing::RecordedRequest;
using wendrel::testing::Reply;
using wendrel::testing::ScopedEnv;

using test::hangul_block;
using test::hiragana_block;

// Reads hiragana as itself, in one segment.
class HiraganaReader final : public test::UnpairedConverter {
 public:
  // The text comes back whole as the only reading, so the hiragana block in the log repeats the
  // input.
  std::vector<std::string> readings(std::string_view text) override { return {std::string(text)}; }
};

// The voice on this machine, as a stand-in that writes what it is; like the
// real one, it finds nothing to read aloud in kana that it leaves unread
// (here: ー alone).
class LocalStandIn final : public SpeechClient {
 public:
  explicit LocalStandIn(std::string text) : text_(std::move(text)) {}

  void save(const fs::path& file, std::stop_token) const override {
    test::write_file(file, "local-mp3");
  }
  [[nodiscard]] bool says_something() const override { return text_ != "ー"; }

 private:
  std::string text_;
};

class SpeechJob : public ::testing::Test {
 protected:
  SpeechJob()
      : papago_endpoint_("WENDREL_ENDPOINT", papago_.url("/api/nvoice")),
        google_endpoint_(std::string(GOOGLE_ENDPOINT_ENV), google_.url("/translate_tts")) {
    fs::create_directory(save_dir());
    papago_.set_handler([](const RecordedRequest&) { return Reply("papago-mp3"); });
    google_.set_handler([](const RecordedRequest&) { return Reply("google-mp3"); });
  }

  // One job for `hiragana`, from a text file, as the window runs it.
  void convert(const std::string& hiragana) {
    const fs::path input = base_.path() / "input.txt";
    test::write_file(input, hiragana);
    state_.set_iniFile(input.string());
    SpeechVoices voices = voices_from(VoiceSource::online);
    for (const SpeakerGender gender : {SpeakerGender::male, SpeakerGender::female}) {
      voices.push_back({VoiceSource::local, gender, [](const std::string& text) {
                          return std::make_unique<LocalStandIn>(text);
                        }});
    }
    // The converter is made once the job has started.
    const ConversionParts parts{base_.path(),
                                [this] {
                                  if (during_) during_();
                                  return std::make_unique<HiraganaReader>();
                                },
                                std::move(voices)};
    thred_replace2hangul(
        window_request(state_, base_.path()),
        window_channels(state_, parts, nullptr, log_.sink(),
                        [this](const fs::path& file) { opened_.push_back(file); }));
  }

  [[nodiscard]] fs::path save_dir() const { return base_.path() / "save"; }
  [[nodiscard]] fs::path sound() const { return save_dir() / "sound.mp3"; }

  Loopback loopback_{2};
  HttpsServer& papago_ = loopback_.server(0);
  HttpsServer& google_ = loopback_.server(1);
  ScopedEnv papago_endpoint_;
  ScopedEnv google_endpoint_;
  TempDir base_;
  AppState state_;
  LogRecorder log_;
  std::vector<fs::path> opened_;
  // Done while the job runs, before it reads the kana.
  std::function<void()> during_;
};

TEST_F(SpeechJob, SuccessShowsTheSuccessLineOverTheBannerOverBothResults) {
  convert("かな");
  // The newest entry stands first in the log. Read from the end, the job showed the hiragana, the
  // hangul, the banner and then the success line.
  EXPECT_EQ(log_.text(),
            test::SUCCESS_LINE + test::BANNER + hangul_block("카나") + hiragana_block("かな"));
  EXPECT_EQ(test::read_file(sound()), "google-mp3");
  ASSERT_EQ(google_.requests().size(), 1u);
  // The service is sent the hangul and not the hiragana: 카 is EC B9 B4 and 나 is EB 82 98 in UTF-8,
  // with each byte percent-encoded.
  EXPECT_EQ(google_.requests()[0].raw_query("q"), "%EC%B9%B4%EB%82%98");
}

TEST_F(SpeechJob, TheVoiceChoiceDecidesWhichServiceIsAsked) {
  struct Case {
    std::optional<int> var_num;
    bool papago;
  };
  // The empty choice has to come first, because state_ is shared by the cases and a number once
  // set is not taken back. The 0 after the 1 shows that the choice can be switched back.
  for (const Case c : {Case{std::nullopt, false}, Case{1, true}, Case{0, false}}) {
    SCOPED_TRACE(c.var_num ? std::to_string(*c.var_num) : "empty");
    // The counts below are for one job, so the requests of the case before must go. The handlers
    // stay, as the replies are still expected.
    papago_.clear();
    google_.clear();
    if (c.var_num) state_.set_var_num(*c.var_num);
    convert("かな");
    EXPECT_EQ(papago_.requests().size(), c.papago ? 1u : 0u);
    EXPECT_EQ(google_.requests().size(), c.papago ? 0u : 1u);
    EXPECT_EQ(test::read_file(sound()), c.papago ? "papago-mp3" : "google-mp3");
  }
}

// What the ⚙ menu and the radio buttons choose while a job runs is for the
// next job: the one running reads with the voice it started with.
TEST_F(SpeechJob, AVoiceChosenDuringAJobIsForTheNextJob) {
  during_ = [this] {
    state_.set_voice_source(VoiceSource::local);
    state_.set_var_num(1);
  };
  convert("かな");
  EXPECT_EQ(google_.requests().size(), 1u);
  EXPECT_EQ(test::read_file(sound()), "google-mp3");
  during_ = [this] { state_.set_voice_source(VoiceSource::online); };
  convert("かな");
  EXPECT_EQ(test::read_file(sound()), "local-mp3");
  EXPECT_TRUE(papago_.requests().empty());
  convert("かな");
  EXPECT_EQ(papago_.requests().size(), 1u);
  EXPECT_EQ(test::read_file(sound()), "papago-mp3");
}

// Whether there is anything to read aloud is the job's own voice's say: a
// text that the voice on this machine, chosen as the job started, leaves
// unread makes no sound.mp3 and no error block, though the online voice
// chosen meanwhile would read it; the earlier sound goes with the earlier
// text's results.
TEST_F(SpeechJob, NothingToSayIsDecidedByTheVoiceTheJobStartedWith) {
  test::write_file(sound(), "earlier");
  state_.set_voice_source(VoiceSource::local);
  during_ = [this] { state_.set_voice_source(VoiceSource::online); };
  convert("ー");
  EXPECT_EQ(log_.text(), hangul_block("ー") + hiragana_block("ー"));
  EXPECT_FALSE(fs::exists(sound()));
  EXPECT_TRUE(google_.requests().empty());
  convert("ー");
  EXPECT_EQ(google_.requests().size(), 1u);
  EXPECT_EQ(test::read_file(sound()), "google-mp3");
}

TEST_F(SpeechJob, TheFemaleVoiceIsKyuriAtNormalSpeed) {
  state_.set_var_num(1);
  convert("かな");
  // An assertion and not an expectation, since the next line reads the first element.
  ASSERT_EQ(papago_.requests().size(), 1u);
  const RecordedRequest request = papago_.requests()[0];
  EXPECT_EQ(request.path, "/api/nvoice");
  EXPECT_EQ(request.raw_query("speaker"), "kyuri");
  EXPECT_EQ(request.raw_query("speed"), "0");
  EXPECT_EQ(request.raw_query("text"), "%EC%B9%B4%EB%82%98");
}

TEST_F(SpeechJob, AFailedRequestShowsTheErrorBlockOverTheBanner) {
  papago_.set_handler([](const RecordedRequest&) { return Reply("", 500); });
  google_.set_handler([](const RecordedRequest&) { return Reply("", 500); });
  for (const int var_num : {0, 1}) {
    SCOPED_TRACE(var_num);
    state_.set_var_num(var_num);
    convert("かな");
    EXPECT_FALSE(fs::exists(sound()));
  }
  const std::string one_job =
      test::SPEECH_FAILED_BLOCK + test::BANNER + hangul_block("카나") + hiragana_block("かな");
  EXPECT_EQ(log_.text(), one_job + one_job);
  // One request for each service over the two jobs: a reply of 500 is neither tried again nor
  // passed on to the other service.
  EXPECT_EQ(papago_.requests().size(), 1u);
  EXPECT_EQ(google_.requests().size(), 1u);
}

TEST_F(SpeechJob, AnEmptyTextIsRefusedBeforeTheBanner) {
  for (const int var_num : {1, 0}) {
    SCOPED_TRACE(var_num);
    state_.set_var_num(var_num);
    convert("");
  }
  // The conversion itself succeeds, so its two blocks still appear, with nothing in them. Only the
  // speech stage fails, and it does so before any request goes out.
  const std::string one_job = test::SPEECH_FAILED_BLOCK + hangul_block("") + hiragana_block("");
  EXPECT_EQ(log_.text(), one_job + one_job);
  EXPECT_TRUE(papago_.requests().empty());
  EXPECT_TRUE(google_.requests().empty());
}

TEST_F(SpeechJob, InAutoModeOnlyTheFirstJobPlaysItsAudio) {
  state_.set_var_check(true);
  convert("かな");
  // The first job left the flag at "stop", so this one saves its audio without opening it.
  convert("かな");
  EXPECT_EQ(opened_, std::vector<fs::path>{sound()});
  // The folder watch sets the flag before the job it starts.
  state_.set_var_btn1("play");
  convert("かな");
  EXPECT_EQ(opened_, (std::vector<fs::path>{sound(), sound()}));
  EXPECT_EQ(state_.var_btn1(), "stop");
}

TEST_F(SpeechJob, WithoutAutoModeNothingPlaysAndTheFlagStillStops) {
  state_.set_var_check(false);
  convert("かな");
  EXPECT_TRUE(opened_.empty());
  // The flag is reset even though nothing was played, so turning auto mode on later does not play
  // by itself.
  EXPECT_EQ(state_.var_btn1(), "stop");
}

// With nothing saved, the automatic play finds no audio and says so on top.
TEST_F(SpeechJob, AFailedJobInAutoModeShowsTheMissingAudioBlockOnTop) {
  state_.set_var_check(true);
  google_.set_handler([](const RecordedRequest&) { return Reply("", 503); });
  convert("かな");
  EXPECT_TRUE(opened_.empty());
  // From the end: the two results, the banner, the failed request and last the play that found no
  // file. A failed save does not cancel the automatic play.
  EXPECT_EQ(log_.text(), test::SOUND_MISSING_BLOCK + test::SPEECH_FAILED_BLOCK + test::BANNER +
                             hangul_block("카나") + hiragana_block("かな"));
}

}  // namespace
}  // namespace tavimo
