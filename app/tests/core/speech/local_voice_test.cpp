// The speech stage with the voice on this machine: espeak-ng and LAME as
// installed here, no network.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/speech/local_voice.hpp"
#include "app/core/speech/speech_stage.hpp"
#include "app/core/speech/voices.hpp"
#include "app/core/text/utf8.hpp"
#include "app/tests/support/children.hpp"
#include "app/tests/support/files.hpp"
#include "app/tests/support/log_recorder.hpp"
#include "app/tests/support/log_texts.hpp"
#include "app/tests/support/temp_dir.hpp"
#include "wendrel/errors.hpp"
#include "wendrel/tests/support/mp3_audio.hpp"

namespace tavimo {
namespace {

namespace fs = std::filesystem;

using ::testing::StrEq;
using ::testing::ThrowsMessage;

// A mirror of espeak-ng's installed data, of links to its files, with
// `file` a copy whose bytes from `from` on are 0xFF: it passes every check
// that can be made before use.
fs::path damaged_data(const fs::path& mirror, const std::string& file, std::size_t from) {
  fs::create_directories(mirror);
  for (const fs::directory_entry& entry : fs::directory_iterator(TAVIMO_ESPEAK_DATA))
    if (entry.path().filename() != file)
      fs::create_symlink(entry.path(), mirror / entry.path().filename());
  std::string bytes = test::read_file(fs::path(TAVIMO_ESPEAK_DATA) / file);
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), '\xFF');
  test::write_file(mirror / file, bytes);
  return mirror;
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

// Cut into several parts for the voice, one per sentence.
std::string sentences(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "라쇼우몬노시타데아메야미오맛테이타。";
  return text;
}

class LocalVoiceStage : public ::testing::Test {
 protected:
  LocalVoiceStage() { state_.set_voice_source(VoiceSource::local); }

  // The voices on this machine in this build's helper, from espeak-ng's
  // data in `data` (the system's when empty); what the helper prints goes
  // to the diagnostics too.
  SpeechVoices local(SpeechProgress progress = {}, const fs::path& data = {}) {
    VoiceSetup setup;
    setup.progress = std::move(progress);
    setup.diagnostics = [this](std::string_view line) { diagnostics_.emplace_back(line); };
    setup.local.program = TAVIMO_VOICE_PROGRAM;
    setup.local.data_folder = data;
    return voices_from(VoiceSource::local, setup);
  }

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
    run("안녕하세요", local());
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
    run("안녕하세요", local({}, data));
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
  run(sentences(8), local([&](std::size_t done, std::size_t) {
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

// A text with nothing to read aloud (marks alone, as each voice counts
// them; for the voice on this machine kana too, which it leaves unread) is
// no failure: whichever voice is chosen, the log keeps to the documents,
// nothing is played, no sound.mp3 is made, and the diagnostics say why.
TEST_F(LocalVoiceStage, ATextWithNothingToReadAloudMakesNoSoundAndNoBlock) {
  struct Case {
    VoiceSource source;
    int var_num;
    std::string text;
  };
  const Case cases[] = {{VoiceSource::local, 0, "。。。「」！？"},
                        {VoiceSource::local, 1, "っー\u3000ーっ"},
                        {VoiceSource::online, 0, "。。。、！？"},
                        {VoiceSource::online, 1, "。。。、！？"}};
  state_.set_var_check(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    diagnostics_.clear();
    state_.set_voice_source(c.source);
    state_.set_var_num(c.var_num);
    state_.set_var_btn1("play");
    SpeechVoices voices = local();
    for (WindowVoice& online : voices_from(VoiceSource::online))
      voices.push_back(std::move(online));
    run(c.text, std::move(voices));
    EXPECT_EQ(log_.text(), "");
    EXPECT_EQ(diagnostics_, std::vector<std::string>{
                                "sound.mp3 was not made: the text has nothing to read aloud"});
    EXPECT_FALSE(fs::exists(sound()));
    EXPECT_EQ(plays_, 0);
    EXPECT_EQ(state_.var_btn1(), "stop");
  }
}

// Phoneme data whose version and rate are right and whose body is not
// crashes espeak-ng, in the voice's helper: the window's log shows the error
// block, the diagnostics say how the voice ended, and no sound.mp3 and no
// temporary is left.
TEST_F(LocalVoiceStage, DataThatCrashesEspeakEndsTheHelperAndNotTheProgram) {
  test::write_file(sound(), "earlier");
  const test::TempDir data;
  run("안녕하세요", local({}, damaged_data(data.path() / "espeak-ng-data", "phondata", 8)));
  EXPECT_EQ(log_.text(), test::SPEECH_FAILED_BLOCK + test::BANNER);
  ASSERT_FALSE(diagnostics_.empty());
  // Killed by SIGSEGV; where a sanitizer catches the fault first, by SIGABRT
  // or with its own status.
  EXPECT_THAT(diagnostics_.back(),
              testing::AllOf(testing::StartsWith("sound.mp3 was not made: the voice on this "
                                                 "machine ended without its audio ("),
                             testing::EndsWith("): espeak-ng's data may be damaged")));
  EXPECT_EQ(test::read_file(sound()), "earlier");
  EXPECT_THAT(entries(dir_.path()), testing::ElementsAre("sound.mp3"));
  EXPECT_TRUE(test::no_child_left());
}

// A dictionary whose rules are damaged makes espeak-ng print the bytes it
// trips on: they reach the diagnostics escaped, a line each, never the
// terminal as they stand; the voice still speaks.
TEST_F(LocalVoiceStage, WhatEspeakPrintsOnDamagedDataReachesTheDiagnosticsEscaped) {
  const test::TempDir data;
  run("안녕하세요", local({}, damaged_data(data.path() / "espeak-ng-data", "ko_dict", 8)));
  EXPECT_EQ(log_.text(), test::SUCCESS_LINE + test::BANNER);
  EXPECT_THAT(diagnostics_,
              testing::Contains(
                  "the voice on this machine said: Bad rules data in 'ko_dict' at 0x0 (\\xFF)"));
  for (const std::string& line : diagnostics_) {
    EXPECT_TRUE(is_valid_utf8(line)) << line;
    EXPECT_EQ(line.find_first_of("\n\r\x1B"), std::string::npos) << line;
  }
}

// The voice on this machine as it sees its helper: fakes of the tests' own
// that answer as the real one does, or crash, flood, garble or go quiet.
class LocalVoiceHelper : public ::testing::Test {
 protected:
  LocalVoiceHelper() { test::write_file(sound_, "earlier"); }

  // A helper that runs `script` (sh), and a client of it.
  LocalVoiceClient client(const std::string& script, SpeechProgress progress = {}) {
    const fs::path program = dir_.path() / ("helper-" + std::to_string(++helpers_));
    test::write_file(program, "#!/bin/sh\n" + script + "\n");
    fs::permissions(program, fs::perms::owner_all);
    wendrel::TransferSettings transfer;
    transfer.progress = std::move(progress);
    return LocalVoiceClient("안녕", wendrel::VoiceGender::MALE,
                            {program, {}, std::chrono::milliseconds(300)}, std::move(transfer),
                            [this](std::string_view line) { said_.emplace_back(line); });
  }

  // sound.mp3 as it was, and nothing beside it.
  void expect_untouched() {
    EXPECT_EQ(test::read_file(sound_), "earlier");
    EXPECT_THAT(entries(dir_.path() / "out"), testing::ElementsAre("sound.mp3"));
    EXPECT_TRUE(test::no_child_left());
  }

  test::TempDir dir_;
  fs::path sound_ = [this] {
    fs::create_directory(dir_.path() / "out");
    return dir_.path() / "out" / "sound.mp3";
  }();
  int helpers_ = 0;
  std::vector<std::string> said_;
};

// printf formats of the helper's frames.
constexpr std::string_view AUDIO_ABC = R"(printf 'A\003\000\000\000abc')";
constexpr std::string_view DONE = R"(printf 'D\000\000\000\000')";

TEST_F(LocalVoiceHelper, WritesTheAudioItSendsOnceItIsWhole) {
  std::vector<std::size_t> parts;
  client(std::string(AUDIO_ABC) +
             R"(; printf 'P\010\000\000\000\001\000\000\000\002\000\000\000'; )" +
             std::string(AUDIO_ABC) + "; " + std::string(DONE),
         [&](std::size_t done, std::size_t total) { parts.push_back(done * 10 + total); })
      .save(sound_, {});
  EXPECT_EQ(test::read_file(sound_), "abcabc");
  EXPECT_EQ(parts, std::vector<std::size_t>{12});
  EXPECT_THAT(entries(dir_.path() / "out"), testing::ElementsAre("sound.mp3"));
  EXPECT_TRUE(said_.empty());
  EXPECT_TRUE(test::no_child_left());
}

// However the helper fails, the file stays as it was and the helper is gone.
TEST_F(LocalVoiceHelper, AnyFailureLeavesTheFileAsItWas) {
  struct Case {
    const char* what;
    std::string script;
    std::string message;
  };
  const Case cases[] = {
      {"crashes", std::string(AUDIO_ABC) + "; kill -SEGV $$",
       "the voice on this machine ended without its audio (killed by signal 11): espeak-ng's "
       "data may be damaged"},
      {"ends without a word", std::string(AUDIO_ABC) + "; exit 0",
       "the voice on this machine ended without its audio (status 0): espeak-ng's data may be "
       "damaged"},
      {"its voice fails", std::string(AUDIO_ABC) + R"(; printf 'E\005\000\000\000Vbad!')", "bad!"},
      {"says what it has no word for", R"(printf 'Z\000\000\000\000')",
       "the voice on this machine said something garbled"},
      {"announces too much", R"(printf 'A\377\377\377\377')",
       "the voice on this machine said something garbled"},
      {"goes quiet", std::string(AUDIO_ABC) + "; exec sleep 60",
       "the voice on this machine stopped answering"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LocalVoiceClient voice = client(c.script);
    EXPECT_THAT([&] { voice.save(sound_, {}); },
                ThrowsMessage<wendrel::LocalTtsError>(StrEq(c.message)));
    expect_untouched();
  }
  const LocalVoiceClient missing("안녕", wendrel::VoiceGender::MALE, {dir_.path() / "none"});
  EXPECT_THAT([&] { missing.save(sound_, {}); },
              ThrowsMessage<wendrel::LocalTtsError>(
                  testing::StartsWith("the voice on this machine cannot start: cannot start " +
                                      (dir_.path() / "none").string())));
  expect_untouched();
}

// A stop while the helper speaks ends it at once: Cancelled, and the file as
// it was.
TEST_F(LocalVoiceHelper, AStopEndsTheHelperAtOnce) {
  std::stop_source stop;
  const LocalVoiceClient voice =
      client(std::string(AUDIO_ABC) +
                 R"(; printf 'P\010\000\000\000\001\000\000\000\002\000\000\000'; exec sleep 60)",
             [&](std::size_t, std::size_t) { stop.request_stop(); });
  EXPECT_THROW(voice.save(sound_, stop.get_token()), wendrel::Cancelled);
  expect_untouched();
}

// Whatever the helper prints on its standard error, control bytes and bytes
// that are not UTF-8 included, the diagnostics get a few lines of it, each
// made safe for one line, and a word that the rest is left out.
TEST_F(LocalVoiceHelper, ItsStandardErrorReachesTheDiagnosticsCleanedAndBounded) {
  client(
      R"(i=0; while [ $i -lt 5000 ]; do printf 'bad \033[2J \377 data %s\n' $i >&2; i=$((i+1)); done; )" +
      std::string(AUDIO_ABC) + "; " + std::string(DONE))
      .save(sound_, {});
  EXPECT_EQ(test::read_file(sound_), "abc");
  ASSERT_EQ(said_.size(), 9U);
  EXPECT_EQ(said_.front(), "the voice on this machine said: bad \\x1B[2J \\xFF data 0");
  EXPECT_EQ(said_.back(), "the voice on this machine said more, which is left out");
}

// A text in which the voice reads nothing is no text to speak; the helper is
// not even started.
TEST_F(LocalVoiceHelper, ATextWithNothingToSayIsSaidSo) {
  const LocalVoiceClient marks("。。。「」！？", wendrel::VoiceGender::MALE,
                               {dir_.path() / "none"});
  EXPECT_FALSE(marks.says_something());
  EXPECT_THAT([&] { marks.save(sound_, {}); },
              ThrowsMessage<std::runtime_error>(StrEq("No text left to read")));
  expect_untouched();
  EXPECT_TRUE(client("exit 1").says_something());
}

}  // namespace
}  // namespace tavimo
