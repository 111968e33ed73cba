// The speech stage with the voice on this machine: espeak-ng and LAME as
// installed here, no network.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/speech/speech_stage.hpp"
#include "app/core/speech/voices.hpp"
#include "app/tests/support/files.hpp"
#include "app/tests/support/log_recorder.hpp"
#include "app/tests/support/log_texts.hpp"
#include "app/tests/support/temp_dir.hpp"
#include "wendrel/tests/support/mp3_audio.hpp"

namespace tavimo {
namespace {

namespace fs = std::filesystem;

// Cut into several parts for the voice, one per sentence.
std::string sentences(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "라쇼우몬노시타데아메야미오맛테이타。";
  return text;
}

class LocalVoiceStage : public ::testing::Test {
 protected:
  LocalVoiceStage() { state_.set_voice_source(VoiceSource::local); }

  void run(const std::string& text, SpeechVoices voices, std::stop_token stop = {}) {
    SpeechStageContext context{&state_, dir_.path(), std::move(voices), log_.sink(),
                               [this] { ++plays_; }};
    context.diagnostics = [this](std::string_view line) { diagnostics_.emplace_back(line); };
    run_speech_stage(text, state_.voice_choice(), context, std::move(stop));
  }
  [[nodiscard]] fs::path sound() const { return dir_.path() / "sound.mp3"; }

  test::TempDir dir_;
  AppState state_;
  test::LogRecorder log_;
  std::vector<std::string> diagnostics_;
  int plays_ = 0;
};

TEST_F(LocalVoiceStage, BothVariantsWriteAnMp3ThatADecoderReads) {
  for (const int var_num : {0, 1}) {
    SCOPED_TRACE(var_num);
    state_.set_var_num(var_num);
    run("안녕하세요", voices_from(VoiceSource::local));
    const wendrel::testing::Mp3Frames frames =
        wendrel::testing::read_frames(test::read_file(sound()));
    EXPECT_EQ(frames.flaw, "");
    EXPECT_EQ(frames.layer, 3);
    EXPECT_GT(frames.seconds(), 0.5);
    EXPECT_EQ(wendrel::testing::decode_with_mpg123(sound()).size(), frames.samples);
  }
  EXPECT_EQ(log_.text(), test::SUCCESS_LINE + test::BANNER + test::SUCCESS_LINE + test::BANNER);
  EXPECT_TRUE(diagnostics_.empty());
}

// espeak-ng's data without the Korean voice, as on a machine where it is
// missing, and a data folder with nothing in it: the user sees the error
// block, the diagnostics say what is missing, no sound.mp3 is made.
TEST_F(LocalVoiceStage, MissingVoiceDataShowsTheErrorBlockAndLeavesNoFile) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // copied from the system's data
    std::string missing;
  };
  const std::vector<Case> cases = {
      {"no-korean", {"phontab", "phonindex", "phondata", "intonations"}, "ko_dict is missing"},
      {"empty", {}, "phontab is missing"},
  };
  std::string shown;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    diagnostics_.clear();
    state_.set_var_btn1("play");
    const fs::path data = dir_.path() / c.name / "espeak-ng-data";
    fs::create_directories(data);
    for (const std::string& file : c.files)
      fs::copy_file(fs::path(TAVIMO_ESPEAK_DATA) / file, data / file);
    run("안녕하세요",
        {{VoiceSource::local, SpeakerGender::male, local_voice(SpeakerGender::male, {}, data)}});
    shown = test::SPEECH_FAILED_BLOCK + test::BANNER + shown;
    EXPECT_EQ(log_.text(), shown);
    ASSERT_EQ(diagnostics_.size(), 1u);
    EXPECT_TRUE(diagnostics_[0].starts_with("sound.mp3 was not made: No espeak-ng "))
        << diagnostics_[0];
    EXPECT_TRUE(diagnostics_[0].ends_with(fs::canonical(data).string() + ": " + c.missing))
        << diagnostics_[0];
    EXPECT_FALSE(fs::exists(sound()));
    EXPECT_EQ(state_.var_btn1(), "stop");
  }
}

// The window closes while the voice speaks: the stage ends at once, shows
// nothing more and leaves no sound.mp3, not even the one from before.
TEST_F(LocalVoiceStage, AStopWhileItSpeaksLeavesNoSoundMp3) {
  test::write_file(sound(), "earlier");
  state_.set_var_check(true);
  std::stop_source closing;
  std::vector<std::size_t> parts_written;
  run(sentences(8),
      voices_from(VoiceSource::local,
                  [&](std::size_t done, std::size_t) {
                    parts_written.push_back(done);
                    if (done == 1) closing.request_stop();
                  }),
      closing.get_token());
  EXPECT_EQ(parts_written, std::vector<std::size_t>{1});
  EXPECT_EQ(log_.text(), test::BANNER);
  EXPECT_FALSE(fs::exists(sound()));
  EXPECT_EQ(plays_, 0);
  EXPECT_TRUE(diagnostics_.empty());
}

}  // namespace
}  // namespace tavimo
