// The play button, and conversions from the window that end with a voice
// served on 127.0.0.1.
#include <QCoreApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <memory>

#include "app/core/paths.hpp"
#include "app/core/speech/voices.hpp"
#include "app/core/window/window_support.hpp"
#include "app/gui/main_window.hpp"
#include "app/gui/message_log.hpp"
#include "app/tests/support/files.hpp"
#include "app/tests/support/gate.hpp"
#include "app/tests/support/kana_segments.hpp"
#include "app/tests/support/log_texts.hpp"
#include "app/tests/support/temp_dir.hpp"
#include "wendrel/tests/support/loopback.hpp"

namespace fs = std::filesystem;
using tavimo::AppState;
using tavimo::MainWindow;
using tavimo::WindowSetup;
using tavimo::test::BANNER;
using tavimo::test::Gate;
using tavimo::test::read_file;
using tavimo::test::SOUND_MISSING_BLOCK;
using tavimo::test::SPEECH_FAILED_BLOCK;
using tavimo::test::SUCCESS_LINE;
using tavimo::test::write_file;
using wendrel::testing::HttpsServer;
using wendrel::testing::Loopback;
using wendrel::testing::RecordedRequest;
using wendrel::testing::Reply;
using wendrel::testing::ScopedEnv;

namespace {

// Drives a real MainWindow by clicking its buttons and compares the log text, the paths handed to
// the opener and the bytes of save/sound.mp3 with fixed expectations. Qt Test runs init before and
// cleanup after each test slot, so every test gets a new folder, state and pair of local servers.
// Each test builds its window from setup(), which lends it jobs made over the fixture's members.
// The window is a local of the test, so it is gone before cleanup stops the servers.
class EchoConverter : public tavimo::test::UnpairedConverter {
 public:
  std::vector<std::string> readings(std::string_view text) override { return {std::string(text)}; }
};

// The log shows its newest insert on top, so the hangul block, written after the hiragana one,
// comes first here.
std::string results(const std::string& hiragana, const std::string& hangul) {
  return tavimo::test::hangul_block(hangul) + tavimo::test::hiragana_block(hiragana);
}

}  // namespace

class SpeechGuiTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<tavimo::test::TempDir> temp_;
  fs::path base_;
  std::unique_ptr<AppState> state_;
  // Built over *state_, so it has to go first: init resets it before replacing state_, and reverse
  // member destruction keeps the same order.
  std::unique_ptr<tavimo::Conversions> conversions_;
  // Every path the window asks to open, in order; nothing is really played.
  std::vector<fs::path> opened_;
  std::unique_ptr<Loopback> loopback_;
  // Both pointers are owned by loopback_ and dangle once cleanup has reset it, until the next
  // init.
  HttpsServer* papago_ = nullptr;
  HttpsServer* google_ = nullptr;
  std::unique_ptr<ScopedEnv> papago_at_;
  std::unique_ptr<ScopedEnv> google_at_;

  fs::path sound() const { return base_ / "save" / "sound.mp3"; }

  // The window as the program builds it, over loopback voice servers.
  WindowSetup setup() {
    WindowSetup setup;
    setup.base_dir = base_;
    const fs::path input = base_ / "in.txt";
    write_file(input, "かな");
    // Answers the file dialog at once. The path is captured by value because the click comes after
    // setup() has returned.
    setup.choose_file = [input](QWidget*, const tavimo::FileDialogSpec&) {
      return tavimo::utf8_from_path(input);
    };
    setup.open_file = [this](const fs::path& path) { opened_.push_back(path); };
    conversions_ = std::make_unique<tavimo::Conversions>(
        *state_, tavimo::ConversionParts{base_, [] { return std::make_unique<EchoConverter>(); },
                                         tavimo::voices_from(tavimo::VoiceSource::online)});
    setup.make_jobs = conversions_->make_jobs();
    // Points into conversions_, which therefore must outlive the window.
    setup.own_writes = &conversions_->own_writes();
    return setup;
  }

  static tavimo::MessageLog* log_of(MainWindow& window) {
    return window.findChild<tavimo::MessageLog*>("box");
  }
  static void click(MainWindow& window, const char* name) {
    // Looked up as QAbstractButton so that push buttons and radio buttons are both found by object
    // name.
    auto* button = window.findChild<QAbstractButton*>(name);
    QVERIFY(button != nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
  }
  static void convert(MainWindow& window) {
    // The file must be chosen before the job starts, or there is nothing to convert.
    click(window, "button3");
    click(window, "button1");
  }

 private slots:
  void init() {
    temp_ = std::make_unique<tavimo::test::TempDir>();
    base_ = temp_->path();
    fs::create_directory(base_ / "save");
    conversions_.reset();
    state_ = std::make_unique<AppState>();
    opened_.clear();
    loopback_ = std::make_unique<Loopback>(2);
    papago_ = &loopback_->server(0);
    google_ = &loopback_->server(1);
    // The two servers answer with different bytes, so the content of sound.mp3 tells which service
    // was asked.
    papago_->set_handler([](const RecordedRequest&) { return Reply("papago-mp3"); });
    google_->set_handler([](const RecordedRequest&) { return Reply("google-mp3"); });
    papago_at_ = std::make_unique<ScopedEnv>("WENDREL_ENDPOINT", papago_->url("/api/nvoice"));
    google_at_ = std::make_unique<ScopedEnv>(std::string(tavimo::GOOGLE_ENDPOINT_ENV),
                                             google_->url("/translate_tts"));
  }
  void cleanup() {
    google_at_.reset();
    papago_at_.reset();
    loopback_.reset();
  }

  void play_button_opens_the_saved_audio() {
    MainWindow window(*state_, setup());
    write_file(sound(), "ID3");
    click(window, "button2");
    QCOMPARE(opened_, std::vector<fs::path>{sound()});
    QCOMPARE(log_of(window)->text(), tavimo::help_text());
  }

  void play_button_without_audio_shows_its_error_block() {
    MainWindow window(*state_, setup());
    click(window, "button2");
    QTRY_COMPARE(log_of(window)->text(), SOUND_MISSING_BLOCK + tavimo::help_text());
    QVERIFY(opened_.empty());
  }

  void conversion_ends_with_the_chosen_voice_in_sound_mp3() {
    MainWindow window(*state_, setup());
    convert(window);
    // Read from the bottom up this is the order of the job: hiragana, hangul, banner, success
    // line.
    const std::string one_job = SUCCESS_LINE + BANNER + results("かな", "카나");
    // The success line is the job's last insert, so waiting for the full text comes before reading
    // the audio file.
    QTRY_COMPARE_WITH_TIMEOUT(log_of(window)->text(), one_job + tavimo::help_text(), 20000);
    QCOMPARE(read_file(sound()), std::string("google-mp3"));

    // The first run used the preselected voice, served by google_; this choice sends the second
    // run to papago_.
    click(window, "r_button5");  // 女
    convert(window);
    QTRY_COMPARE_WITH_TIMEOUT(log_of(window)->text(), one_job + one_job + tavimo::help_text(),
                              20000);
    QCOMPARE(read_file(sound()), std::string("papago-mp3"));
    // Two runs and one request at each server: neither run asked the other service or asked twice.
    QCOMPARE(papago_->requests().size(), std::size_t{1});
    QCOMPARE(google_->requests().size(), std::size_t{1});
    QVERIFY(opened_.empty());
  }

  // The first job of a run in auto mode plays its audio; the open happens on
  // the window's thread once the job hands it over.
  void auto_mode_plays_the_new_audio_once() {
    state_->set_var_check(true);
    MainWindow window(*state_, setup());
    convert(window);
    // Waits for the first playback before converting again, so the second run cannot be mistaken
    // for it.
    QTRY_COMPARE_WITH_TIMEOUT(opened_, std::vector<fs::path>{sound()}, 20000);
    convert(window);
    const std::string one_job = SUCCESS_LINE + BANNER + results("かな", "카나");
    QTRY_COMPARE_WITH_TIMEOUT(log_of(window)->text(), one_job + one_job + tavimo::help_text(),
                              20000);
    // An open would have been posted after the job's last insert.
    QCoreApplication::processEvents();
    QCOMPARE(opened_, std::vector<fs::path>{sound()});
    QCOMPARE(state_->var_btn1(), std::string("stop"));
  }

  // While the service takes its time the window goes on working; its failure
  // then shows up in the log.
  void a_slow_failing_service_neither_freezes_the_window_nor_escapes() {
    // Holds every request until opened, to stand for a slow service.
    auto gate = std::make_shared<Gate>();
    // The handler holds its own share of the gate, since it runs on a server's thread and may
    // outlast the test's locals.
    google_->set_handler([gate](const RecordedRequest&) {
      gate->wait();
      return Reply("", 500);
    });
    MainWindow window(*state_, setup());
    // Opened before the window joins its job, whatever happens below.
    const std::unique_ptr<Gate, void (*)(Gate*)> release(gate.get(), [](Gate* g) { g->open(); });
    convert(window);
    // From here the job is known to be held inside the service, so what follows happens in the
    // middle of a job.
    QTRY_VERIFY_WITH_TIMEOUT(!google_->requests().empty(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(log_of(window)->text().starts_with(BANNER), 20000);
    // There is no sound.mp3 yet, so a window that still handles clicks must put the missing-audio
    // block above the banner.
    click(window, "button2");
    QTRY_VERIFY(log_of(window)->text().starts_with(SOUND_MISSING_BLOCK + BANNER));
    gate->open();
    // The failure comes last and so stands on top, above the block from the click made while the
    // job waited.
    QTRY_COMPARE_WITH_TIMEOUT(log_of(window)->text(),
                              SPEECH_FAILED_BLOCK + SOUND_MISSING_BLOCK + BANNER +
                                  results("かな", "카나") + tavimo::help_text(),
                              20000);
    // The error reply must not be saved as audio.
    QVERIFY(!fs::exists(sound()));
  }
};

// Supplies main() with a Qt application; the .moc include after it is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_MAIN(SpeechGuiTest)
#include "speech_gui_test.moc"
