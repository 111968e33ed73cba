// What becomes of jobs when the window closes, and of a job whose thread
// cannot start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

#include "app/core/docx/document.hpp"
#include "app/core/hangul/kana2hangul.hpp"
#include "app/core/job/job.hpp"
#include "app/core/job/job_runner.hpp"
#include "app/core/speech/speech_stage.hpp"
#include "app/tests/support/files.hpp"
#include "app/tests/support/gate.hpp"
#include "app/tests/support/kana_segments.hpp"
#include "app/tests/support/temp_dir.hpp"

namespace tavimo {
namespace {

namespace fs = std::filesystem;
using test::Gate;
using test::TempDir;

// Hands each text back as its own reading. With gates, it opens `entered`
// and then waits for `leave` first.
class GatedConverter final : public test::UnpairedConverter {
 public:
  GatedConverter(Gate* entered, Gate* leave) : entered_(entered), leave_(leave) {}
  std::vector<std::string> readings(std::string_view text) override {
    if (entered_ != nullptr) entered_->open();
    if (leave_ != nullptr) leave_->wait();
    return {std::string(text)};
  }

 private:
  Gate* entered_;
  Gate* leave_;
};

// A voice whose service never answers: it writes the first bytes of the audio
// and then waits until the request is cancelled.
class StalledVoice final : public SpeechClient {
 public:
  explicit StalledVoice(Gate& asked) : asked_(asked) {}
  void save(const fs::path& file, std::stop_token stop) const override {
    test::write_file(file, "ID3 partial");
    asked_.open();
    std::mutex mutex;
    std::condition_variable_any cancelled;
    std::unique_lock lock(mutex);
    cancelled.wait(lock, stop, [] { return false; });
    throw std::runtime_error("the speech request was cancelled");
  }

 private:
  Gate& asked_;
};

class Closing : public ::testing::Test {
 protected:
  Closing() {
    fs::create_directories(saves());
    test::write_file(dir_.path() / "in.txt", "あいう");
    request_.input = (dir_.path() / "in.txt").string();
    request_.working_dir = dir_.path();
    request_.results_dir = saves();
    channels_.kana.make_converter = [this] {
      return std::make_unique<GatedConverter>(entered_, leave_);
    };
    channels_.log = [this](const std::string& insert) {
      if (on_insert_) on_insert_(insert);
    };
  }

  [[nodiscard]] MakeJobRequest requests() const {
    return [this] { return request_; };
  }

  [[nodiscard]] fs::path saves() const { return dir_.path() / "save"; }
  [[nodiscard]] std::vector<std::string> paragraphs(const std::string& name) const {
    return docx::Document::open(saves() / name).paragraphs();
  }
  // Both documents are there and the Hangul one is the reading of the other.
  void expect_documents_of_one_job() const {
    ASSERT_TRUE(fs::exists(saves() / "hiragana.docx"));
    ASSERT_TRUE(fs::exists(saves() / "hangul.docx"));
    const auto hiragana = paragraphs("hiragana.docx");
    ASSERT_EQ(hiragana.size(), 1u);
    EXPECT_THAT(paragraphs("hangul.docx"), ::testing::ElementsAre(kana2hangul(hiragana[0])));
  }

  TempDir dir_;
  AppState state_;
  JobRequest request_;
  JobChannels channels_;
  Gate* entered_ = nullptr;
  Gate* leave_ = nullptr;
  std::function<void(const std::string&)> on_insert_;
};

// A stop that comes once hiragana.docx is saved still lets hangul.docx be
// saved, but no speech is asked for.
TEST_F(Closing, AJobStoppedAfterTheHiraganaDocumentStillSavesTheHangulOne) {
  std::stop_source closing;
  bool spoken = false;
  channels_.speech = [&](const std::string&, const VoiceChoice&, std::stop_token stop) {
    spoken = !stop.stop_requested();
  };
  // The first Hangul block is shown after hiragana.docx is saved and before
  // hangul.docx is.
  on_insert_ = [&](const std::string& insert) {
    if (insert.find(kana2hangul("あいう")) != std::string::npos) closing.request_stop();
  };
  thred_replace2hangul(request_, channels_, closing.get_token());
  expect_documents_of_one_job();
  EXPECT_FALSE(spoken);
}

// Closing while the speech service stalls: the request is cancelled, the
// runner's destructor returns, no partial sound.mp3 is left, and the jobs
// still waiting never run.
TEST_F(Closing, ClosingDuringAStalledSpeechRequestCancelsItAndDropsWaitingJobs) {
  Gate asked;
  SpeechStageContext speech;
  speech.state = &state_;
  speech.save_dir = saves();
  const SpeechClientFactory stalled = [&](const std::string&) {
    return std::make_unique<StalledVoice>(asked);
  };
  speech.voices = {{VoiceSource::online, SpeakerGender::male, stalled},
                   {VoiceSource::online, SpeakerGender::female, stalled}};
  speech.log = [](const std::string&) {};
  speech.play_sound = [] { ADD_FAILURE() << "nothing plays after a close"; };
  channels_.speech = make_speech_stage(speech);
  std::atomic<int> converters{0};
  channels_.kana.make_converter = [&] {
    ++converters;
    return std::make_unique<GatedConverter>(nullptr, nullptr);
  };
  {
    JobRunner runner(requests(), channels_);
    runner.replace2hangul();
    runner.replace2hangul();
    asked.wait();
    runner.request_stop();
  }
  expect_documents_of_one_job();
  EXPECT_FALSE(fs::exists(saves() / "sound.mp3"));
  EXPECT_EQ(converters.load(), 1);
}

// A stop that comes while the converter reads replaces neither document: the
// job stops once the reading is done, before hiragana.docx.
TEST_F(Closing, AJobStoppedWhileItReadsReplacesNeitherDocument) {
  test::write_file(saves() / "hiragana.docx", "old");
  Gate entered;
  Gate leave;
  entered_ = &entered;
  leave_ = &leave;
  std::stop_source closing;
  std::jthread job([&] { thred_replace2hangul(request_, channels_, closing.get_token()); });
  entered.wait();
  closing.request_stop();
  leave.open();
  job.join();
  EXPECT_EQ(test::read_file(saves() / "hiragana.docx"), "old");
  EXPECT_FALSE(fs::exists(saves() / "hangul.docx"));
}

// Fails to start the threads whose turn `fail` says, and starts the others.
ThreadStart failing_start(std::function<bool(int)> fail) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  return [calls, fail = std::move(fail)](std::function<void(std::stop_token)> body) {
    if (fail((*calls)++))
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return start_thread(std::move(body));
  };
}

// A job whose thread cannot start is reported and skipped; the job before it
// still runs, and so does the job after it, also while the first one is
// still at work when the start fails.
TEST_F(Closing, AJobWhoseThreadCannotStartIsReportedAndDoesNotBlockLaterJobs) {
  Gate converting;
  leave_ = &converting;
  std::atomic<int> spoken{0};
  channels_.speech = [&](const std::string&, const VoiceChoice&, std::stop_token) { ++spoken; };
  std::vector<std::string> said;
  channels_.diagnostics = [&](std::string_view line) { said.emplace_back(line); };
  JobRunner runner(requests(), channels_, failing_start([](int call) { return call == 1; }));
  runner.replace2hangul();
  EXPECT_NO_THROW(runner.replace2hangul());
  runner.replace2hangul();
  converting.open();
  runner.wait_idle();
  // The stand-in converter pairs nothing, which the study sheet says too.
  EXPECT_THAT(said,
              ::testing::Contains(::testing::StartsWith("a conversion job could not be started: "))
                  .Times(1));
  EXPECT_EQ(spoken.load(), 2);
}

TEST_F(Closing, ARunnerWhoseFirstThreadCannotStartRunsTheNextJob) {
  std::atomic<int> spoken{0};
  channels_.speech = [&](const std::string&, const VoiceChoice&, std::stop_token) { ++spoken; };
  JobRunner runner(requests(), channels_, failing_start([](int call) { return call == 0; }));
  runner.replace2hangul();
  runner.replace2hangul();
  runner.wait_idle();
  EXPECT_EQ(spoken.load(), 1);
}

}  // namespace
}  // namespace tavimo
