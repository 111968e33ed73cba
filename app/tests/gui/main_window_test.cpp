#include "app/gui/main_window.hpp"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextBlock>
#include <QThread>
#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "app/core/docx/document.hpp"

#include "app/core/paths.hpp"
#include "app/core/program.hpp"
#include "app/core/window/window_support.hpp"
#include "app/gui/log_bridge.hpp"
#include "app/gui/message_log.hpp"
#include "app/tests/support/files.hpp"
#include "app/tests/support/gate.hpp"
#include "app/tests/support/kana_segments.hpp"
#include "app/tests/support/log_texts.hpp"
#include "app/tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using tavimo::AppState;
using tavimo::MainWindow;
using tavimo::MessageLog;
using tavimo::WindowSetup;
using tavimo::test::Gate;
using tavimo::test::OpenAtExit;

namespace {

// The text of the block at the top of the log's view.
QString top_line(const MessageLog* log) {
  return log->cursorForPosition(QPoint(4, 4)).block().text();
}

// A file dialog that answers with a queued path and records what it was asked.
struct FakeChooser {
  std::string answer;
  std::optional<tavimo::FileDialogSpec> asked;
};

// A job starter whose jobs only write to the log, each on its own thread, and
// keep writing until they are stopped.
class EndlessJobs : public tavimo::JobStarter {
 public:
  EndlessJobs(tavimo::LogSink log, std::shared_ptr<std::atomic<int>> joined)
      : log_(std::move(log)), joined_(std::move(joined)) {}
  ~EndlessJobs() override {
    for (auto& thread : threads_) {
      thread.request_stop();
      thread.join();
      ++*joined_;
    }
  }
  void replace2hangul() override {
    threads_.emplace_back([log = log_](std::stop_token stop) {
      for (int i = 0; !stop.stop_requested(); ++i) {
        log("job line " + std::to_string(i) + "\n");
        std::this_thread::yield();
      }
    });
  }

 private:
  tavimo::LogSink log_;
  std::shared_ptr<std::atomic<int>> joined_;
  std::vector<std::jthread> threads_;
};

// One segment for the whole text, read as it stands.
class EchoConverter : public tavimo::test::UnpairedConverter {
 public:
  std::vector<std::string> readings(std::string_view text) override { return {std::string(text)}; }
};

// Stands for KAKASI's time on a long text: reads the text as it stands once
// `held` opens. On the window's thread it opens the gate itself: a job run
// there by mistake then ends at once and fails the test, where waiting would
// hang it.
class GatedConverter : public tavimo::test::UnpairedConverter {
 public:
  explicit GatedConverter(Gate held) : held_(std::move(held)) {}
  std::vector<std::string> readings(std::string_view text) override {
    if (QThread::currentThread() == qApp->thread()) held_.open();
    held_.pass();
    return {std::string(text)};
  }

 private:
  Gate held_;
};

// The program's job runner, whose jobs are asked to stop before `held`
// opens: closing the window is then sure to fall inside the conversion.
class StopFirstJobs : public tavimo::JobStarter {
 public:
  StopFirstJobs(tavimo::MakeJobRequest requests, tavimo::JobChannels channels, Gate held)
      : runner_(std::move(requests), std::move(channels)), held_(std::move(held)) {}
  ~StopFirstJobs() override {
    runner_.request_stop();
    held_.open();
  }  // the runner joins its jobs after this
  void replace2hangul() override { runner_.replace2hangul(); }

 private:
  tavimo::JobRunner runner_;
  Gate held_;
};

// A job starter that cannot start anything, and counts the stop requests.
class BrokenJobs : public tavimo::JobStarter {
 public:
  explicit BrokenJobs(std::shared_ptr<std::atomic<int>> stops) : stops_(std::move(stops)) {}
  void replace2hangul() override { throw std::runtime_error("no thread left"); }
  void request_stop() override { ++*stops_; }

 private:
  std::shared_ptr<std::atomic<int>> stops_;
};

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<tavimo::test::TempDir> temp_;
  fs::path base_;
  std::unique_ptr<AppState> owned_state_;
  std::shared_ptr<FakeChooser> chooser_;
  std::vector<fs::path> opened_;
  std::unique_ptr<tavimo::Conversions> conversions_;

  AppState& state() { return *owned_state_; }

  WindowSetup setup() {
    WindowSetup setup;
    setup.base_dir = base_;
    setup.choose_file = [chooser = chooser_](QWidget*, const tavimo::FileDialogSpec& dialog) {
      chooser->asked = dialog;
      return chooser->answer;
    };
    setup.open_file = [this](const fs::path& path) { opened_.push_back(path); };
    return setup;
  }

  // The window as the program builds it, with the real job runner.
  WindowSetup converting(std::function<std::unique_ptr<tavimo::KanaConverter>()> converter) {
    WindowSetup with = setup();
    conversions_ = std::make_unique<tavimo::Conversions>(
        state(), tavimo::ConversionParts{base_, std::move(converter), {}});
    with.make_jobs = conversions_->make_jobs();
    with.own_writes = &conversions_->own_writes();
    return with;
  }

  static MessageLog* log_of(MainWindow& window) { return window.findChild<MessageLog*>("box"); }
  template <typename T>
  static T* control(MainWindow& window, const char* name) {
    auto* found = window.findChild<T*>(name);
    if (found == nullptr) qFatal("no control %s", name);
    return found;
  }

 private slots:
  void init() {
    temp_ = std::make_unique<tavimo::test::TempDir>();
    base_ = temp_->path();
    // As the program makes it before the window.
    fs::create_directory(base_ / "save");
    conversions_.reset();
    owned_state_ = std::make_unique<AppState>();
    chooser_ = std::make_shared<FakeChooser>();
    opened_.clear();
  }

  void start_shows_help_text_with_man_selected_and_auto_disabled() {
    MainWindow window(state(), setup());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(top_line(log_of(window)), QString());
    QCOMPARE(log_of(window)->verticalScrollBar()->value(), 0);
    const std::string log = log_of(window)->text();
    QCOMPARE(log, tavimo::help_text());
    QVERIFY(log.starts_with("\n【アプリ説明】\n"));
    QVERIFY(control<QRadioButton>(window, "r_button4")->isChecked());
    QVERIFY(!control<QRadioButton>(window, "r_button5")->isChecked());
    QVERIFY(!control<QCheckBox>(window, "check_box1")->isEnabled());
    QVERIFY(!state().var_num().has_value());
    QCOMPARE(window.windowTitle(), QString("Tavimo [JP to Hangul] v2.01"));
    QCOMPARE(window.size(), QSize(370, 400));
    QCOMPARE(window.minimumSize(), window.maximumSize());
  }

  void start_leaves_an_existing_save_folder_alone() {
    tavimo::test::write_file(base_ / "save" / "hangul.docx", "earlier result");
    MainWindow window(state(), setup());
    QCOMPARE(tavimo::test::read_file(base_ / "save" / "hangul.docx"),
             std::string("earlier result"));
  }

  void radio_buttons_set_the_voice_choice() {
    MainWindow window(state(), setup());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* man = control<QRadioButton>(window, "r_button4");
    auto* woman = control<QRadioButton>(window, "r_button5");
    QTest::mouseClick(woman, Qt::LeftButton);
    QCOMPARE(state().var_num(), std::optional<int>(1));
    QTest::mouseClick(man, Qt::LeftButton);
    QCOMPARE(state().var_num(), std::optional<int>(0));
    QTest::mouseClick(man, Qt::LeftButton);
    QCOMPARE(state().var_num(), std::optional<int>(0));
  }

  void choosing_a_file_fills_the_entry_and_enables_auto() {
    MainWindow window(state(), setup());
    const fs::path chosen = base_ / "入力.docx";
    tavimo::test::write_file(chosen);
    chooser_->answer = tavimo::utf8_from_path(chosen);
    QTest::mouseClick(control<QPushButton>(window, "button3"), Qt::LeftButton);

    QVERIFY(chooser_->asked.has_value());
    QCOMPARE(chooser_->asked->title, std::string("ファイルを開く"));
    QCOMPARE(chooser_->asked->types.front().second, std::string("*.docx"));
    QCOMPARE(control<QLineEdit>(window, "box_s")->text().toStdString(), chooser_->answer);
    QVERIFY(control<QCheckBox>(window, "check_box1")->isEnabled());
    QCOMPARE(state().iniFile(), chooser_->answer);
    QCOMPARE(state().target_file(), std::optional<std::string>("入力.docx"));
  }

  void cancelled_dialog_empties_the_entry_and_disables_auto_but_keeps_its_tick() {
    MainWindow window(state(), setup());
    auto* check = control<QCheckBox>(window, "check_box1");
    auto* button = control<QPushButton>(window, "button3");
    tavimo::test::write_file(base_ / "in.txt");
    chooser_->answer = tavimo::utf8_from_path(base_ / "in.txt");
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(check->isEnabled());
    check->setChecked(true);

    chooser_->answer.clear();
    QTest::mouseClick(button, Qt::LeftButton);

    QCOMPARE(control<QLineEdit>(window, "box_s")->text(), QString());
    QVERIFY(!check->isEnabled());
    QVERIFY(check->isChecked());
    QCOMPARE(state().iniFile(), std::string());
    QCOMPARE(state().target_dir(), std::optional<std::string>(""));
  }

  void file_button_deletes_before_text_every_time() {
    MainWindow window(state(), setup());
    tavimo::test::write_file(base_ / "in.txt");
    for (const std::string& answer : {tavimo::utf8_from_path(base_ / "in.txt"), std::string()}) {
      tavimo::test::write_file(base_ / "before_text.txt");
      chooser_->answer = answer;
      QTest::mouseClick(control<QPushButton>(window, "button3"), Qt::LeftButton);
      QVERIFY2(!fs::exists(base_ / "before_text.txt"), answer.c_str());
    }
  }

  void folder_button_shows_the_save_folder() {
    MainWindow window(state(), setup());
    QTest::mouseClick(control<QPushButton>(window, "button6"), Qt::LeftButton);
    QCOMPARE(opened_.size(), std::size_t{1});
    QCOMPARE(opened_.front(), base_ / "save");
    QVERIFY(log_of(window)->text() == tavimo::help_text());
  }

  // Each message is issued from its last piece to its first; from a job
  // thread, two messages read newest first with their lines in order.
  void messages_from_a_job_thread_read_newest_first() {
    MainWindow window(state(), setup());
    const tavimo::LogSink sink = window.log_sink();
    std::thread job([&] {
      for (const char* piece : {"　first b\n", "　first a\n", "　second b\n", "　second a\n"})
        sink(piece);
    });
    job.join();
    QTRY_VERIFY(
        log_of(window)->text().starts_with("　second a\n　second b\n　first a\n　first b\n\n【"));
  }

  // Bytes that are not UTF-8 show as replacement characters; the rest stays.
  void invalid_utf8_shows_replacement_characters() {
    MainWindow window(state(), setup());
    window.log_sink()("\xC3(ok\n");
    QTRY_VERIFY(log_of(window)->text().starts_with("\xEF\xBF\xBD(ok\n\n【"));
  }

  // Several threads at once: each thread's inserts keep their order.
  void inserts_of_each_thread_keep_their_order() {
    MainWindow window(state(), setup());
    const tavimo::LogSink sink = window.log_sink();
    constexpr int COUNT = 300;
    {
      std::vector<std::jthread> jobs;
      for (char name : {'a', 'b', 'c'})
        jobs.emplace_back([&sink, name] {
          for (int i = 0; i < COUNT; ++i) sink(std::string(1, name) + std::to_string(i) + "\n");
        });
    }
    QTRY_VERIFY(log_of(window)->document()->blockCount() >= 3 * COUNT + 20);
    std::map<char, int> last;
    const QStringList lines = log_of(window)->toPlainText().split('\n');
    // The log reads newest first, so each thread's numbers fall from the top.
    for (const QString& line : lines.mid(0, 3 * COUNT)) {
      const char name = line.at(0).toLatin1();
      const int number = line.mid(1).toInt();
      if (last.contains(name)) QVERIFY2(number == last[name] - 1, qPrintable(line));
      last[name] = number;
    }
    for (const auto& [name, number] : last) QCOMPARE(number, 0);
  }

  void log_keeps_the_readers_view() {
    MainWindow window(state(), setup());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    MessageLog* log = log_of(window);
    for (int i = 0; i < 2000; ++i) log->insert_front("line " + std::to_string(i) + "\n");
    QScrollBar* bar = log->verticalScrollBar();
    QCOMPARE(bar->value(), 0);
    QCOMPARE(top_line(log), QString("line 1999"));

    log->insert_front("newest\n");
    QCOMPARE(top_line(log), QString("newest"));

    bar->setValue(bar->maximum() / 2);
    const QString reading = top_line(log);
    log->insert_front("a\nb\nc\n");
    log->insert_front(std::string(2000, 'w') + "\n");
    QCOMPARE(top_line(log), reading);
  }

  void controls_keep_their_places_without_overlap_or_cut_text() {
    MainWindow window(state(), setup());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    struct Expected {
      const char* name;
      QPoint at;
    };
    const std::vector<Expected> places = {
        {"button1", {10, 10}},   {"button2", {60, 10}},     {"box_s", {110, 13}},
        {"button3", {270, 10}},  {"button6", {110, 45}},    {"r_button4", {10, 55}},
        {"r_button5", {50, 55}}, {"check_box1", {270, 55}}, {"frame", {5, 80}},
        {"settings", {341, 53}},
    };
    std::vector<QWidget*> widgets;
    for (const auto& [name, at] : places) {
      auto* widget = control<QWidget>(window, name);
      QCOMPARE(widget->pos(), at);
      QVERIFY2(window.rect().contains(widget->geometry()), name);
      widgets.push_back(widget);
    }
    for (std::size_t i = 0; i < widgets.size(); ++i)
      for (std::size_t j = i + 1; j < widgets.size(); ++j)
        QVERIFY2(!widgets[i]->geometry().intersects(widgets[j]->geometry()),
                 qPrintable(widgets[i]->objectName() + " overlaps " + widgets[j]->objectName()));

    for (const char* name : {"button1", "button2", "button3", "button6"}) {
      auto* button = control<QPushButton>(window, name);
      const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
      QVERIFY2(button->width() >= text.width() + 4 && button->height() >= text.height() + 4, name);
    }
    const std::vector<std::pair<const char*, QStyle::SubElement>> toggles = {
        {"r_button4", QStyle::SE_RadioButtonContents},
        {"r_button5", QStyle::SE_RadioButtonContents},
        {"check_box1", QStyle::SE_CheckBoxContents},
    };
    for (const auto& [name, contents] : toggles) {
      auto* toggle = control<QAbstractButton>(window, name);
      QStyleOptionButton option;
      option.initFrom(toggle);
      const QRect room = toggle->style()->subElementRect(contents, &option, toggle);
      const QSize text = toggle->fontMetrics().size(Qt::TextShowMnemonic, toggle->text());
      QVERIFY2(room.width() >= text.width() && room.height() >= text.height(), name);
    }
    auto* entry = control<QLineEdit>(window, "box_s");
    QVERIFY(entry->height() >= entry->minimumSizeHint().height());
    QCOMPARE(control<QWidget>(window, "settings")->size(), QSize(24, 24));
    const QRect frame = control<QWidget>(window, "frame")->geometry();
    QCOMPARE(frame.width(), 360);
    QCOMPARE(frame.bottom(), window.height() - 1);
    QCOMPARE(log_of(window)->width(), 360);
  }

  void icon_comes_from_the_icon_file_and_is_left_out_when_missing() {
    {
      WindowSetup with = setup();
      with.icon_file = fs::path(TAVIMO_ICON_FILE);
      MainWindow window(state(), std::move(with));
      QVERIFY(!window.windowIcon().isNull());
    }
    for (const fs::path& bad : {base_ / "missing.ico", base_ / "broken.ico"}) {
      tavimo::test::write_file(base_ / "broken.ico", "not an icon");
      WindowSetup with = setup();
      with.icon_file = bad;
      MainWindow window(state(), std::move(with));
      QVERIFY(window.windowIcon().isNull());
    }
  }

  // Closing the window while jobs still write to the log: the jobs are
  // stopped and joined, their later inserts dropped, nothing crashes.
  void closing_while_jobs_run_stops_and_joins_them() {
    auto joined = std::make_shared<std::atomic<int>>(0);
    {
      WindowSetup with = setup();
      with.make_jobs = [joined](tavimo::LogSink log, tavimo::FileOpener) {
        return std::make_unique<EndlessJobs>(std::move(log), joined);
      };
      MainWindow window(state(), std::move(with));
      window.show();
      QTest::mouseClick(control<QPushButton>(window, "button1"), Qt::LeftButton);
      QTest::mouseClick(control<QPushButton>(window, "button1"), Qt::LeftButton);
      QTRY_VERIFY(log_of(window)->document()->blockCount() > 100);
      window.close();
    }
    QCOMPARE(joined->load(), 2);
    QCoreApplication::processEvents();
  }

  // Closing hides the window at once and asks the jobs to stop there and
  // then, before the window is destroyed; a starter that throws never takes
  // the event loop down.
  void closing_hides_first_and_a_failing_start_stays_in_the_slot() {
    auto stops = std::make_shared<std::atomic<int>>(0);
    WindowSetup with = setup();
    with.make_jobs = [stops](tavimo::LogSink, tavimo::FileOpener) {
      return std::make_unique<BrokenJobs>(stops);
    };
    MainWindow window(state(), std::move(with));
    window.show();
    QTest::mouseClick(control<QPushButton>(window, "button1"), Qt::LeftButton);
    window.close();
    QVERIFY(!window.isVisible());
    QCOMPARE(stops->load(), 1);
  }

  void convert_button_shows_both_results_above_the_help_text() {
    MainWindow window(state(), converting([] { return std::make_unique<EchoConverter>(); }));
    tavimo::test::write_file(base_ / "in.txt", "はな");
    chooser_->answer = tavimo::utf8_from_path(base_ / "in.txt");
    QTest::mouseClick(control<QPushButton>(window, "button3"), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>(window, "button1"), Qt::LeftButton);

    const std::string expected = tavimo::test::hangul_block("하나") +
                                 tavimo::test::hiragana_block("はな") + tavimo::help_text();
    QTRY_COMPARE_WITH_TIMEOUT(log_of(window)->text(), expected, 20000);
    QVERIFY(fs::exists(base_ / "save" / "hiragana.docx"));
    // The job saves hangul.docx after showing its block.
    QTRY_VERIFY(fs::exists(base_ / "save" / "hangul.docx"));
  }

  void conversion_after_a_cancelled_dialog_shows_the_missing_file_error() {
    MainWindow window(state(), converting([] { return std::make_unique<EchoConverter>(); }));
    chooser_->answer.clear();
    QTest::mouseClick(control<QPushButton>(window, "button3"), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>(window, "button1"), Qt::LeftButton);

    const std::string expected = tavimo::test::NO_FILE_BLOCK + tavimo::help_text();
    QTRY_COMPARE_WITH_TIMEOUT(log_of(window)->text(), expected, 20000);
  }

  // Closing in the middle of a conversion: the program does not wait for the
  // job to finish; the job stops at its next step and writes no document.
  void closing_during_a_conversion_leaves_no_half_written_document() {
    const Gate held;
    tavimo::test::write_file(base_ / "in.txt", "はな");
    {
      WindowSetup with = setup();
      with.make_jobs = [this, held](tavimo::LogSink log, tavimo::FileOpener open) {
        const tavimo::ConversionParts parts{
            base_, [held] { return std::make_unique<GatedConverter>(held); }, {}};
        return std::make_unique<StopFirstJobs>(
            [this] { return tavimo::window_request(state(), base_); },
            tavimo::window_channels(state(), parts, nullptr, std::move(log), std::move(open)),
            held);
      };
      MainWindow window(state(), std::move(with));
      chooser_->answer = tavimo::utf8_from_path(base_ / "in.txt");
      QTest::mouseClick(control<QPushButton>(window, "button3"), Qt::LeftButton);
      QTest::mouseClick(control<QPushButton>(window, "button1"), Qt::LeftButton);
      QTRY_COMPARE_WITH_TIMEOUT(held.arrived(), std::size_t{1}, 60000);
      window.close();
    }
    QVERIFY(held.is_open());
    QVERIFY(!fs::exists(base_ / "save" / "hiragana.docx"));
    QVERIFY(!fs::exists(base_ / "save" / "hangul.docx"));
    QCoreApplication::processEvents();
  }

  // While a conversion is held inside the kana converter, the window goes on
  // with what the user and other threads give it: clicks take effect, the log
  // takes inserts, queued calls run. Then the job ends as usual, its results
  // above what came in meanwhile.
  void window_stays_responsive_during_a_long_conversion() {
    const Gate held;
    tavimo::test::write_file(base_ / "in.txt", "はな");
    MainWindow window(state(),
                      converting([held] { return std::make_unique<GatedConverter>(held); }));
    // Declared after the window: opened before the window joins its job,
    // however the test ends.
    const OpenAtExit release(held);
    window.show();
    chooser_->answer = tavimo::utf8_from_path(base_ / "in.txt");
    QTest::mouseClick(control<QPushButton>(window, "button3"), Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>(window, "button1"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(held.arrived(), std::size_t{1}, 60000);

    QTest::mouseClick(control<QRadioButton>(window, "r_button5"), Qt::LeftButton);
    QCOMPARE(state().var_num(), std::optional<int>(1));
    QTest::mouseClick(control<QPushButton>(window, "button6"), Qt::LeftButton);
    QCOMPARE(opened_, std::vector<fs::path>{base_ / "save"});
    std::thread([sink = window.log_sink()] { sink("　meanwhile\n"); }).join();
    bool ran = false;
    QMetaObject::invokeMethod(
        &window, [&ran] { ran = true; }, Qt::QueuedConnection);
    QTRY_VERIFY(ran);
    // All of that while the job was still inside the converter.
    QCOMPARE(log_of(window)->text(), "　meanwhile\n" + tavimo::help_text());
    QVERIFY(!fs::exists(base_ / "save" / "hiragana.docx"));

    held.open();
    const std::string expected = tavimo::test::hangul_block("하나") +
                                 tavimo::test::hiragana_block("はな") + "　meanwhile\n" +
                                 tavimo::help_text();
    QTRY_COMPARE_WITH_TIMEOUT(log_of(window)->text(), expected, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(fs::exists(base_ / "save" / "hangul.docx"), 60000);
  }

  // What the window's close relies on: a sink and an opener taken from the
  // bridge stay safe to call once it is gone, and what they still had queued
  // or are handed later never reaches the log or the desktop.
  void sink_and_opener_outliving_the_bridge_drop_what_they_get() {
    MessageLog log;
    log.insert_front("before\n");
    std::vector<fs::path> opened;
    tavimo::LogSink sink;
    tavimo::FileOpener open;
    {
      tavimo::LogBridge bridge(&log);
      sink = bridge.sink();
      open = bridge.opener([&opened](const fs::path& file) { opened.push_back(file); });
      sink("queued but never shown\n");
      open(base_ / "queued.mp3");
    }
    sink("after the bridge\n");
    open(base_ / "late.mp3");
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(log.text(), std::string("before\n"));
    QVERIFY(opened.empty());
  }

  // A job's open comes on the window's thread, after the inserts before it.
  void opener_runs_on_the_gui_thread_after_earlier_inserts() {
    MessageLog log;
    tavimo::LogBridge bridge(&log);
    struct Open {
      fs::path file;
      bool on_gui_thread;
      std::string log;
    };
    std::vector<Open> seen;
    const tavimo::LogSink sink = bridge.sink();
    const tavimo::FileOpener open = bridge.opener([&](const fs::path& file) {
      seen.push_back({file, QThread::currentThread() == qApp->thread(), log.text()});
    });
    std::thread([&] {
      sink("first\n");
      open("/x/sound.mp3");
      sink("second\n");
    }).join();
    QTRY_COMPARE(seen.size(), std::size_t{1});
    QCOMPARE(seen.front().file, fs::path("/x/sound.mp3"));
    QVERIFY(seen.front().on_gui_thread);
    QVERIFY(seen.front().log.find("first\n") != std::string::npos);
  }
};

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
