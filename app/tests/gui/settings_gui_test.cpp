// The settings menu: the reader and the voice's source, kept across starts
// in a settings file of a temporary folder, and what they change in a
// conversion started from the window.
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/paths.hpp"
#include "app/core/program.hpp"
#include "app/core/speech/voices.hpp"
#include "app/core/window/settings_file.hpp"
#include "app/core/window/window_support.hpp"
#include "app/gui/main_window.hpp"
#include "app/gui/message_log.hpp"
#include "app/tests/support/files.hpp"
#include "app/tests/support/gate.hpp"
#include "app/tests/support/kana_segments.hpp"
#include "app/tests/support/log_texts.hpp"
#include "app/tests/support/temp_dir.hpp"
#include "wendrel/local_tts.hpp"

namespace fs = std::filesystem;
using tavimo::AppState;
using tavimo::KanaReaderChoice;
using tavimo::MainWindow;
using tavimo::SpeakerGender;
using tavimo::VoiceSource;
using tavimo::WindowSetup;
using tavimo::test::BANNER;
using tavimo::test::SPEECH_FAILED_BLOCK;
using tavimo::test::SUCCESS_LINE;

Q_DECLARE_METATYPE(KanaReaderChoice)
Q_DECLARE_METATYPE(VoiceSource)

namespace {

class EchoConverter : public tavimo::test::UnpairedConverter {
 public:
  std::vector<std::string> readings(std::string_view text) override { return {std::string(text)}; }
};

// What the fake voices were asked, from the job's thread.
struct Asked {
  std::mutex mutex;
  std::vector<std::string> voices;  // "papago", "google", "local male", "local female"

  void add(std::string voice) {
    const std::lock_guard lock(mutex);
    voices.push_back(std::move(voice));
  }
  std::vector<std::string> all() {
    const std::lock_guard lock(mutex);
    return voices;
  }
};

// A voice that writes its own name into the file, or fails as the voice of
// this machine does when its data is missing.
class FakeClient : public tavimo::SpeechClient {
 public:
  FakeClient(std::string audio, bool fails) : audio_(std::move(audio)), fails_(fails) {}
  void save(const fs::path& file, std::stop_token) const override {
    if (fails_)
      throw wendrel::LocalTtsError("No espeak-ng voice for 'ko' in /data: ko_dict is missing");
    tavimo::test::write_file(file, audio_);
  }

 private:
  std::string audio_;
  bool fails_;
};

tavimo::SpeechVoices fake_voices(std::shared_ptr<Asked> asked, bool local_fails = false) {
  const auto fake = [asked](std::string name, std::string audio,
                            bool fails) -> tavimo::SpeechClientFactory {
    return [asked, name, audio, fails](const std::string&) {
      asked->add(name);
      return std::make_unique<FakeClient>(audio, fails);
    };
  };
  return {{VoiceSource::online, SpeakerGender::female, fake("papago", "papago-mp3", false)},
          {VoiceSource::online, SpeakerGender::male, fake("google", "google-mp3", false)},
          {VoiceSource::local, SpeakerGender::male, fake("local male", "local male", local_fails)},
          {VoiceSource::local, SpeakerGender::female,
           fake("local female", "local female", local_fails)}};
}

// Records the reader of each job's request, made as the program makes it.
class RequestRecorder : public tavimo::JobStarter {
 public:
  RequestRecorder(const AppState& state, fs::path base, std::vector<KanaReaderChoice>* readers)
      : state_(state), base_(std::move(base)), readers_(readers) {}
  void replace2hangul() override {
    readers_->push_back(tavimo::window_request(state_, base_).reader);
  }

 private:
  const AppState& state_;
  fs::path base_;
  std::vector<KanaReaderChoice>* readers_;
};

// Whether `file` starts with an MPEG audio Layer III frame header, and how
// many bytes of samples mpg123, a standard decoder, makes of it.
// The voices on this machine in this build's helper.
tavimo::SpeechVoices local_voices(tavimo::SpeechProgress progress = {}) {
  tavimo::VoiceSetup setup;
  setup.progress = std::move(progress);
  setup.local.program = TAVIMO_VOICE_PROGRAM;
  return tavimo::voices_from(VoiceSource::local, setup);
}

bool starts_as_mp3(const fs::path& file) {
  const std::string bytes = tavimo::test::read_file(file);
  return bytes.size() > 4 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
         (static_cast<unsigned char>(bytes[1]) & 0xE6) == 0xE2;
}
qint64 decoded_bytes(const fs::path& file) {
  QProcess mpg123;
  mpg123.start(TAVIMO_MPG123_PROGRAM, {"-q", "-s", QString::fromStdString(file.string())});
  if (!mpg123.waitForFinished(60000) || mpg123.exitCode() != 0) return -1;
  return mpg123.readAllStandardOutput().size();
}

std::string results(const std::string& hiragana, const std::string& hangul) {
  return tavimo::test::hangul_block(hangul) + tavimo::test::hiragana_block(hiragana);
}

}  // namespace

class SettingsGuiTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<tavimo::test::TempDir> temp_;
  fs::path base_;
  fs::path settings_file_;
  std::unique_ptr<AppState> state_;
  std::unique_ptr<tavimo::Conversions> conversions_;
  std::vector<std::string> diagnostics_;
  std::mutex diagnostics_mutex_;

  fs::path sound() const { return base_ / "save" / "sound.mp3"; }

  WindowSetup setup() {
    WindowSetup setup;
    setup.base_dir = base_;
    setup.settings_file = settings_file_;
    const fs::path input = base_ / "in.txt";
    tavimo::test::write_file(input, "かな");
    setup.choose_file = [input](QWidget*, const tavimo::FileDialogSpec&) {
      return tavimo::utf8_from_path(input);
    };
    return setup;
  }

  // The window as the program builds it, over the given voices.
  WindowSetup converting(tavimo::SpeechVoices voices) {
    WindowSetup with = setup();
    conversions_ = std::make_unique<tavimo::Conversions>(
        *state_,
        tavimo::ConversionParts{base_, [] { return std::make_unique<EchoConverter>(); },
                                std::move(voices)},
        [this](std::string_view line) {
          const std::lock_guard lock(diagnostics_mutex_);
          diagnostics_.emplace_back(line);
        });
    with.make_jobs = conversions_->make_jobs();
    with.own_writes = &conversions_->own_writes();
    return with;
  }

  static tavimo::MessageLog* log_of(MainWindow& window) {
    return window.findChild<tavimo::MessageLog*>("box");
  }
  static QAction* item(MainWindow& window, const char* name) {
    auto* found = window.findChild<QAction*>(name);
    if (found == nullptr) qFatal("no menu item %s", name);
    return found;
  }
  static void click(MainWindow& window, const char* name) {
    auto* button = window.findChild<QAbstractButton*>(name);
    if (button == nullptr) qFatal("no control %s", name);
    QTest::mouseClick(button, Qt::LeftButton);
  }
  static void convert(MainWindow& window) {
    click(window, "button3");
    click(window, "button1");
  }
  // The items of the menu that are ticked, by name.
  static QStringList ticked(MainWindow& window) {
    QStringList names;
    for (const char* name : {"reader_kakasi", "reader_mecab", "voice_online", "voice_local"})
      if (item(window, name)->isChecked()) names << name;
    return names;
  }

 private slots:
  void init() {
    temp_ = std::make_unique<tavimo::test::TempDir>();
    base_ = temp_->path();
    fs::create_directory(base_ / "save");
    settings_file_ = base_ / "config" / "Tavimo" / "tavimo.conf";
    conversions_.reset();
    state_ = std::make_unique<AppState>();
    diagnostics_.clear();
  }

  void start_takes_the_kept_choices_or_the_defaults_data() {
    // The settings file; "-" for none, "/" for a folder, "|" for a FIFO.
    QTest::addColumn<QByteArray>("kept");
    QTest::addColumn<KanaReaderChoice>("reader");
    QTest::addColumn<VoiceSource>("source");
    QTest::newRow("no file") << QByteArray("-") << KanaReaderChoice::kakasi << VoiceSource::online;
    QTest::newRow("both kept") << QByteArray("[General]\nreader=mecab\nvoice=local\n")
                               << KanaReaderChoice::mecab << VoiceSource::local;
    QTest::newRow("one kept") << QByteArray("[General]\nvoice=local\n") << KanaReaderChoice::kakasi
                              << VoiceSource::local;
    QTest::newRow("unknown values") << QByteArray("[General]\nreader=chasen\nvoice=loud\n")
                                    << KanaReaderChoice::kakasi << VoiceSource::online;
    QTest::newRow("values of another kind")
        << QByteArray("[General]\nreader=mecab, kakasi\nvoice=@Variant(\\0\\0\\0\\x7f)\n")
        << KanaReaderChoice::kakasi << VoiceSource::online;
    QTest::newRow("garbage") << QByteArray("\xff\xfe\0[[=\n\x01reader\n=", 16)
                             << KanaReaderChoice::kakasi << VoiceSource::online;
    QTest::newRow("a folder in its place")
        << QByteArray("/") << KanaReaderChoice::kakasi << VoiceSource::online;
    // Opening one would wait for a writer for good: the window would never show.
    QTest::newRow("a FIFO in its place")
        << QByteArray("|") << KanaReaderChoice::kakasi << VoiceSource::online;
    QTest::newRow("larger than a settings file")
        << QByteArray("[General]\nreader=mecab\nvoice=local\n")
               .append(QByteArray(tavimo::SETTINGS_FILE_MOST, '#'))
        << KanaReaderChoice::kakasi << VoiceSource::online;
  }
  // The state starts from the other values, so that the window is seen to set them.
  void start_takes_the_kept_choices_or_the_defaults() {
    QFETCH(QByteArray, kept);
    QFETCH(KanaReaderChoice, reader);
    QFETCH(VoiceSource, source);
    fs::create_directories(settings_file_.parent_path());
    if (kept == "/") {
      fs::create_directory(settings_file_);
    } else if (kept == "|") {
      QCOMPARE(::mkfifo(settings_file_.c_str(), 0600), 0);
    } else if (kept != "-") {
      tavimo::test::write_file(settings_file_, kept.toStdString());
    }
    state_->set_reader(reader == KanaReaderChoice::kakasi ? KanaReaderChoice::mecab
                                                          : KanaReaderChoice::kakasi);
    state_->set_voice_source(source == VoiceSource::online ? VoiceSource::local
                                                           : VoiceSource::online);
    MainWindow window(*state_, setup());
    QCOMPARE(state_->reader(), reader);
    QCOMPARE(state_->voice_source(), source);
    QCOMPARE(ticked(window),
             QStringList({reader == KanaReaderChoice::mecab ? "reader_mecab" : "reader_kakasi",
                          source == VoiceSource::local ? "voice_local" : "voice_online"}));
  }

  void choices_set_the_state_at_once_and_are_kept_for_the_next_start() {
    {
      MainWindow window(*state_, setup());
      item(window, "reader_mecab")->trigger();
      item(window, "voice_local")->trigger();
      QCOMPARE(state_->reader(), KanaReaderChoice::mecab);
      QCOMPARE(state_->voice_source(), VoiceSource::local);
      QCOMPARE(ticked(window), QStringList({"reader_mecab", "voice_local"}));
    }
    const std::string kept = tavimo::test::read_file(settings_file_);
    QVERIFY2(kept.find("reader=mecab") != std::string::npos, kept.c_str());
    QVERIFY2(kept.find("voice=local") != std::string::npos, kept.c_str());

    state_ = std::make_unique<AppState>();  // a new run
    {
      MainWindow window(*state_, setup());
      QCOMPARE(state_->reader(), KanaReaderChoice::mecab);
      QCOMPARE(state_->voice_source(), VoiceSource::local);
      QCOMPARE(ticked(window), QStringList({"reader_mecab", "voice_local"}));
      item(window, "reader_kakasi")->trigger();
      item(window, "voice_online")->trigger();
    }
    state_ = std::make_unique<AppState>();
    MainWindow window(*state_, setup());
    QCOMPARE(state_->reader(), KanaReaderChoice::kakasi);
    QCOMPARE(state_->voice_source(), VoiceSource::online);
  }

  // A settings file that is a link is replaced by the new settings; the file
  // it pointed at stays as it was.
  void a_choice_replaces_a_linked_settings_file_and_not_its_target() {
    const fs::path elsewhere = base_ / "passwd";
    const std::string theirs = "root:x:0:0:root:/root:/bin/bash\n";
    tavimo::test::write_file(elsewhere, theirs);
    fs::create_directories(settings_file_.parent_path());
    fs::create_symlink(elsewhere, settings_file_);
    MainWindow window(*state_, setup());
    item(window, "reader_mecab")->trigger();
    QCOMPARE(tavimo::test::read_file(elsewhere), theirs);
    QVERIFY(!fs::is_symlink(settings_file_));
    const std::string kept = tavimo::test::read_file(settings_file_);
    QVERIFY2(kept.find("reader=mecab") != std::string::npos, kept.c_str());
  }

  // Where the file cannot be written the choice still holds for this run.
  void a_settings_file_that_cannot_be_written_is_no_failure() {
    fs::create_directories(settings_file_);
    MainWindow window(*state_, setup());
    item(window, "voice_local")->trigger();
    QCOMPARE(state_->voice_source(), VoiceSource::local);
    QVERIFY(fs::is_directory(settings_file_));
  }

  // Tab from 保存先を開く reaches the settings button; the keys open its menu
  // and choose in it.
  void the_keyboard_reaches_the_menu_and_chooses_in_it() {
    MainWindow window(*state_, setup());
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.findChild<QPushButton*>("button6")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    auto* settings = window.findChild<QToolButton*>("settings");
    QCOMPARE(QApplication::focusWidget(), settings);

    QAction* mecab = item(window, "reader_mecab");
    QString seen = "no menu opened";
    // Runs inside the menu's own event loop, once it is up.
    QTimer::singleShot(0, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr) return;
      for (int i = 0; i < 8 && menu->activeAction() != mecab; ++i)
        QTest::keyClick(menu, Qt::Key_Down);
      seen = menu->activeAction() == nullptr ? "no item" : menu->activeAction()->text();
      QTest::keyClick(menu, Qt::Key_Return);
    });
    QTest::keyClick(settings, Qt::Key_Space);
    QCOMPARE(seen, QString("MeCab"));
    QCOMPARE(state_->reader(), KanaReaderChoice::mecab);
  }

  // 変換 asks for a job whose request names the reader chosen at that moment.
  void the_reader_goes_into_each_jobs_request() {
    std::vector<KanaReaderChoice> readers;
    WindowSetup with = setup();
    with.make_jobs = [this, &readers](tavimo::LogSink, tavimo::FileOpener) {
      return std::make_unique<RequestRecorder>(*state_, base_, &readers);
    };
    MainWindow window(*state_, std::move(with));
    click(window, "button1");
    item(window, "reader_mecab")->trigger();
    click(window, "button1");
    item(window, "reader_kakasi")->trigger();
    click(window, "button1");
    QCOMPARE(readers,
             std::vector<KanaReaderChoice>(
                 {KanaReaderChoice::kakasi, KanaReaderChoice::mecab, KanaReaderChoice::kakasi}));
  }

  // With the voice of this machine, 男 and 女 keep their places and pick its
  // male and female variants; the log reads as with the online voices.
  void man_and_woman_pick_the_local_voices_variants() {
    const auto asked = std::make_shared<Asked>();
    MainWindow window(*state_, converting(fake_voices(asked)));
    const std::string one_job = SUCCESS_LINE + BANNER + results("かな", "카나");
    std::string shown = tavimo::help_text();
    const auto convert_and_wait = [&] {
      convert(window);
      shown = one_job + shown;
      QTRY_COMPARE_WITH_TIMEOUT(log_of(window)->text(), shown, 20000);
    };

    item(window, "voice_local")->trigger();
    convert_and_wait();  // no radio button clicked yet: 男
    QCOMPARE(tavimo::test::read_file(sound()), std::string("local male"));
    click(window, "r_button5");
    convert_and_wait();
    QCOMPARE(tavimo::test::read_file(sound()), std::string("local female"));
    click(window, "r_button4");
    convert_and_wait();
    item(window, "voice_online")->trigger();
    convert_and_wait();
    QCOMPARE(tavimo::test::read_file(sound()), std::string("google-mp3"));
    QCOMPARE(asked->all(),
             std::vector<std::string>({"local male", "local female", "local male", "google"}));
  }

  void a_failing_local_voice_shows_the_error_block_and_says_why_on_the_diagnostics() {
    const auto asked = std::make_shared<Asked>();
    MainWindow window(*state_, converting(fake_voices(asked, true)));
    item(window, "voice_local")->trigger();
    convert(window);
    QTRY_COMPARE_WITH_TIMEOUT(
        log_of(window)->text(),
        SPEECH_FAILED_BLOCK + BANNER + results("かな", "카나") + tavimo::help_text(), 20000);
    QVERIFY(!fs::exists(sound()));
    // The job may say other things too (the fake reader gives no readings to
    // the study sheet); the voice's reason is the last word.
    const std::lock_guard lock(diagnostics_mutex_);
    QVERIFY(!diagnostics_.empty());
    QCOMPARE(diagnostics_.back(),
             std::string("sound.mp3 was not made: No espeak-ng voice for 'ko' in /data: ko_dict "
                         "is missing"));
  }

  // The real voice of this machine, and no online voice at all: the menu's
  // choice alone gives an MP3 that a decoder reads.
  void the_local_voice_makes_sound_mp3_with_no_network() {
    MainWindow window(*state_, converting(local_voices()));
    item(window, "voice_local")->trigger();
    click(window, "r_button5");
    convert(window);
    QTRY_COMPARE_WITH_TIMEOUT(log_of(window)->text(),
                              SUCCESS_LINE + BANNER + results("かな", "카나") + tavimo::help_text(),
                              20000);
    QVERIFY(starts_as_mp3(sound()));
    // At least half a second of 16-bit samples at 22 050 Hz.
    QVERIFY(decoded_bytes(sound()) > 22050);
  }

  // Closing the window while the voice of this machine speaks: the job stops
  // within the part it is at, and no sound.mp3 is left, not even the last one.
  void closing_while_the_local_voice_speaks_leaves_no_sound_mp3() {
    auto speaking = std::make_shared<tavimo::test::Gate>();
    auto go_on = std::make_shared<tavimo::test::Gate>();
    tavimo::test::write_file(sound(), "earlier");
    {
      WindowSetup with = converting(local_voices([speaking, go_on](std::size_t, std::size_t) {
        speaking->open();
        go_on->wait();
      }));
      std::string long_text;
      for (int i = 0; i < 12; ++i) long_text += "らしょうもんのしたであめやみをまっていた。";
      tavimo::test::write_file(base_ / "in.txt", long_text);
      MainWindow window(*state_, std::move(with));
      item(window, "voice_local")->trigger();
      convert(window);
      QTRY_VERIFY_WITH_TIMEOUT(speaking->is_open(), 20000);
      window.close();
      go_on->open();
    }
    QVERIFY(!fs::exists(sound()));
  }
};

QTEST_MAIN(SettingsGuiTest)
#include "settings_gui_test.moc"
