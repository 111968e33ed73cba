// A save of the chosen file, by another program, through the real watch, the
// real job and the speech stage; only the voice and the player are fakes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <mutex>

#include "app/core/docx/document.hpp"
#include "app/core/docx/plain_document.hpp"
#include "app/core/hangul/kana2hangul.hpp"
#include "app/core/job/job_runner.hpp"
#include "app/core/kakasi/kakasi_converter.hpp"
#include "app/core/program.hpp"
#include "app/core/speech/speech_stage.hpp"
#include "app/core/watch/dog.hpp"
#include "app/tests/support/files.hpp"
#include "app/tests/support/temp_dir.hpp"
#include "app/tests/support/watch_events.hpp"

namespace tavimo {
namespace {

namespace fs = std::filesystem;
using test::RecordingHandler;
using test::TempDir;

// Writes a few bytes that stand for the MP3 audio of its text.
class FakeVoice final : public SpeechClient {
 public:
  explicit FakeVoice(std::string text) : text_(std::move(text)) {}
  void save(const fs::path& file, std::stop_token) const override {
    std::ofstream(file, std::ios::binary) << "ID3" << text_;
  }

 private:
  std::string text_;
};

class Plays {
 public:
  void record() {
    std::lock_guard lock(mutex_);
    ++count_;
    changed_.notify_all();
  }
  [[nodiscard]] bool wait_for_one() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return count_ > 0; });
  }
  [[nodiscard]] int count() const {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

void save_word_document(const fs::path& path, const std::string& text) {
  docx::PlainDocument document;
  document.add_paragraph(text);
  document.save(path);
}

TEST(WatchEndToEnd, SavingTheChosenDocumentByRenameConvertsItAgainAndPlaysTheNewAudio) {
  TempDir base;
  const fs::path save = base.path() / "save";
  const fs::path folder = base.path() / "documents";
  const fs::path chosen = folder / "input.docx";
  fs::create_directories(save);
  fs::create_directories(folder);
  save_word_document(chosen, "さくら");

  AppState state;
  state.set_iniFile(chosen.string());
  state.set_target_dir(folder.string());
  state.set_target_file("input.docx");
  state.set_var_check(true);
  state.set_var_btn1("stop");  // as an earlier job started with 変換 leaves it

  Plays plays;
  SpeechStageContext speech;
  speech.state = &state;
  speech.save_dir = save;
  const SpeechClientFactory fake = [](const std::string& text) {
    return std::make_unique<FakeVoice>(text);
  };
  speech.voices = {{VoiceSource::online, SpeakerGender::male, fake},
                   {VoiceSource::online, SpeakerGender::female, fake}};
  speech.log = [](const std::string&) {};
  speech.play_sound = [&] { plays.record(); };

  JobChannels channels;
  channels.kana.make_converter = make_kakasi_converter;
  channels.speech = make_speech_stage(speech);
  JobRunner runner([&] { return window_request(state, base.path()); }, channels);

  dog handler(state, [&] { runner.replace2hangul(); });
  const auto watcher = make_file_watcher();
  watcher->schedule(handler, folder);
  watcher->start();

  // An office program saves: a temporary file, renamed over the original.
  const fs::path temporary = folder / "~$input.docx";
  save_word_document(temporary, "はな");
  fs::rename(temporary, chosen);

  ASSERT_TRUE(plays.wait_for_one());
  watcher->stop();
  watcher->join();
  runner.wait_idle();

  EXPECT_EQ(plays.count(), 1);
  EXPECT_THAT(docx::Document::open(save / "hangul.docx").paragraphs(),
              ::testing::ElementsAre(kana2hangul("はな")));
  std::ifstream audio(save / "sound.mp3", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(audio), {}), "ID3" + kana2hangul("はな"));
  EXPECT_EQ(state.var_btn1(), "stop");
}

// Counts the jobs the watch starts and lets the test wait for them.
class Starts {
 public:
  explicit Starts(JobRunner& runner) : runner_(runner) {}
  // The job is handed to the runner before the start is counted, so that a
  // test that saw the count and then waits for the runner to be idle waits
  // for this job too.
  void start() {
    runner_.replace2hangul();
    {
      std::lock_guard lock(mutex_);
      ++count_;
    }
    changed_.notify_all();
  }
  [[nodiscard]] bool wait_for(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return count_ >= count; });
  }
  [[nodiscard]] int count() const {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  JobRunner& runner_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

// The save folder's hiragana.docx as the chosen file: the job's own save of
// it is no reason for another job, while each save by the user is one.
TEST(WatchEndToEnd, TheJobsOwnWritesOfTheChosenFileStartNoFurtherJob) {
  TempDir base;
  const fs::path save = base.path() / "save";
  const fs::path chosen = save / "hiragana.docx";
  fs::create_directories(save);
  save_word_document(chosen, "さくら");

  AppState state;
  state.set_iniFile(chosen.string());
  state.set_target_dir(save.string());
  state.set_target_file("hiragana.docx");
  state.set_var_check(true);

  // The one record of the program's own writes, as the program hands it to
  // its jobs and its watch.
  OwnWrites own_writes;
  JobChannels channels;
  channels.kana.make_converter = make_kakasi_converter;
  channels.own_writes = &own_writes;
  JobRunner runner([&] { return window_request(state, base.path()); }, channels);
  Starts starts(runner);

  // Each event in a second of its own: only the own-write test can keep the
  // job's writes from starting jobs.
  std::atomic<std::int64_t> second{1000};
  dog handler(
      state, [&] { starts.start(); }, [&] { return second++; }, &own_writes);
  RecordingHandler recorder(handler);
  const auto watcher = make_file_watcher();
  watcher->schedule(recorder, save);
  watcher->start();

  int sentinels = 0;
  // Once a later file's event is seen, every event of the job's writes has
  // been handled.
  const auto settle = [&] {
    runner.wait_idle();
    const fs::path sentinel = save / ("sentinel" + std::to_string(sentinels++));
    test::write_file(sentinel);
    ASSERT_TRUE(recorder.wait_for({sentinel.string(), false}));
  };
  const auto user_saves = [&](const std::string& text) {
    const fs::path temporary = save / "~$hiragana.docx";
    save_word_document(temporary, text);
    fs::rename(temporary, chosen);
  };

  user_saves("はな");
  ASSERT_TRUE(starts.wait_for(1));
  settle();
  EXPECT_EQ(starts.count(), 1);
  EXPECT_THAT(docx::Document::open(save / "hangul.docx").paragraphs(),
              ::testing::ElementsAre(kana2hangul("はな")));

  user_saves("そら");
  ASSERT_TRUE(starts.wait_for(2));
  settle();
  EXPECT_EQ(starts.count(), 2);
  EXPECT_THAT(docx::Document::open(save / "hangul.docx").paragraphs(),
              ::testing::ElementsAre(kana2hangul("そら")));
  watcher->stop();
  watcher->join();
}

}  // namespace
}  // namespace tavimo
