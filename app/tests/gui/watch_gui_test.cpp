#include <QPushButton>
#include <QTest>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/paths.hpp"
#include "app/gui/check_dog.hpp"
#include "app/gui/main_window.hpp"
#include "app/tests/support/temp_dir.hpp"
#include "app/tests/support/watch_events.hpp"

namespace {

namespace fs = std::filesystem;
using tavimo::test::TempDir;
using tavimo::test::write_file;

// A real watcher that also writes down what was asked of it.
class RecordingWatcher : public tavimo::FileWatcher {
 public:
  explicit RecordingWatcher(std::vector<std::string>& calls) : calls_(calls) {}
  void schedule(tavimo::WatchHandler& handler, const fs::path& folder) override {
    calls_.push_back("schedule " + folder.string());
    real_->schedule(handler, folder);
  }
  void start() override {
    calls_.push_back("start");
    real_->start();
  }
  void stop() override {
    calls_.push_back("stop");
    real_->stop();
  }
  void join() override {
    real_->join();
    calls_.push_back("joined");
  }

 private:
  std::vector<std::string>& calls_;
  std::unique_ptr<tavimo::FileWatcher> real_ = tavimo::make_file_watcher();
};

// Starts nothing; counts the jobs it was asked for.
class CountingJobs : public tavimo::JobStarter {
 public:
  explicit CountingJobs(std::shared_ptr<std::atomic<int>> count) : count_(std::move(count)) {}
  void replace2hangul() override { ++*count_; }

 private:
  std::shared_ptr<std::atomic<int>> count_;
};

}  // namespace

class WatchGuiTest : public QObject {
  Q_OBJECT

 private:
  // One window-like parent with the button, a chosen file in a temporary
  // folder, a fake job starter and a clock the test sets.
  struct Setup {
    explicit Setup(const fs::path& folder) {
      state.set_target_dir(folder.string());
      state.set_target_file("input.txt");
      state.set_var_btn1("stop");
      write_file(folder / "input.txt", "old");
      root.show();
    }
    tavimo::AppState state;
    std::vector<std::string> calls;
    std::atomic<int> jobs{0};
    std::atomic<std::int64_t> now{2000};
    QWidget root;
    tavimo::check_dog* button = new tavimo::check_dog(
        &root, state, [this] { ++jobs; },
        [this] { return std::make_unique<RecordingWatcher>(calls); },
        [this] { return now.load(); });
  };

  static void click(tavimo::check_dog* button) {
    button->resize(button->sizeHint());
    QTest::mouseClick(button, Qt::LeftButton);
  }

 private slots:
  void is_created_disabled_and_cannot_be_ticked() {
    TempDir dir;
    Setup s(dir.path());
    QCOMPARE(s.button->text(), QString("自動"));
    QVERIFY(!s.button->isEnabled());
    click(s.button);
    QVERIFY(!s.button->isChecked());
    QVERIFY(!s.button->var());
    QVERIFY(!s.state.var_check());
    QVERIFY(s.calls.empty());
  }

  void ticking_watches_the_folder_and_a_save_starts_a_job_that_plays() {
    TempDir dir;
    Setup s(dir.path());
    s.button->setEnabled(true);
    click(s.button);
    QVERIFY(s.button->var());
    QCOMPARE(s.state.var_check(), std::optional<bool>(true));
    QCOMPARE(s.calls, (std::vector<std::string>{"schedule " + dir.path().string(), "start"}));

    write_file(dir.path() / "input.txt", "new");
    QTRY_COMPARE(s.jobs.load(), 1);
    QCOMPARE(s.state.var_btn1(), std::string("play"));
  }

  // When swich_dog returns the watch thread has ended, so nothing can start
  // a job any more.
  void unticking_stops_the_watch_and_waits_for_its_thread() {
    TempDir dir;
    Setup s(dir.path());
    s.button->setEnabled(true);
    click(s.button);
    click(s.button);
    QVERIFY(!s.button->var());
    QCOMPARE(s.state.var_check(), std::optional<bool>(false));
    QCOMPARE(s.calls, (std::vector<std::string>{"schedule " + dir.path().string(), "start", "stop",
                                                "joined"}));
    write_file(dir.path() / "input.txt", "new");
    QCOMPARE(s.jobs.load(), 0);
  }

  // The handler and its cache outlive a watch: after an untick and a tick in
  // the same second, a path already seen in that second starts nothing.
  void ticking_again_keeps_the_keys_already_seen() {
    TempDir dir;
    Setup s(dir.path());
    s.button->setEnabled(true);
    click(s.button);
    write_file(dir.path() / "input.txt", "one");
    QTRY_COMPARE(s.jobs.load(), 1);
    click(s.button);
    click(s.button);
    write_file(dir.path() / "input.txt", "two");
    // Events come in order: once the later one is in the cache, the save
    // before it has been handled.
    write_file(dir.path() / "other.txt", "a later event");
    QTRY_VERIFY(tavimo::dog::file_cache().contains({2000, (dir.path() / "other.txt").string()}));
    QCOMPARE(s.jobs.load(), 1);
    s.now = 2001;
    write_file(dir.path() / "input.txt", "three");
    QTRY_COMPARE(s.jobs.load(), 2);
  }

  // A folder that is gone by the time of the tick: the watch does not start,
  // the button keeps working, and a later tick over a folder that exists
  // again does watch.
  void a_folder_that_cannot_be_watched_leaves_the_button_working() {
    TempDir dir;
    Setup s(dir.path());
    s.state.set_target_dir((dir.path() / "gone").string());
    s.button->setEnabled(true);
    click(s.button);
    QVERIFY(s.button->isChecked());
    QCOMPARE(s.state.var_check(), std::optional<bool>(true));
    click(s.button);
    QVERIFY(!s.button->isChecked());

    fs::create_directory(dir.path() / "gone");
    click(s.button);
    write_file(dir.path() / "gone" / "input.txt", "new");
    QTRY_COMPARE(s.jobs.load(), 1);
  }

  // Destroying the button with a watch running ends the watch at once.
  void destroying_the_button_ends_a_running_watch() {
    TempDir dir;
    Setup s(dir.path());
    s.button->setEnabled(true);
    click(s.button);
    delete s.button;
    QCOMPARE(s.calls, (std::vector<std::string>{"schedule " + dir.path().string(), "start", "stop",
                                                "joined"}));
  }

  // The window's own button: usable once a file is chosen, its saves start
  // jobs through the window, and closing the window with the watch running
  // ends the watch before the jobs go away.
  void the_window_watches_the_chosen_file_until_it_is_closed() {
    TempDir dir;
    const fs::path chosen = dir.path() / "in" / "入力.txt";
    fs::create_directories(chosen.parent_path());
    write_file(chosen, "old");
    auto jobs = std::make_shared<std::atomic<int>>(0);
    tavimo::AppState state;
    tavimo::WindowSetup setup;
    setup.base_dir = dir.path();
    setup.choose_file = [&](QWidget*, const tavimo::FileDialogSpec&) {
      return tavimo::utf8_from_path(chosen);
    };
    setup.make_jobs = [jobs](tavimo::LogSink, tavimo::FileOpener) {
      return std::make_unique<CountingJobs>(jobs);
    };
    {
      tavimo::MainWindow window(state, std::move(setup));
      window.show();
      auto* check = window.findChild<QCheckBox*>("check_box1");
      QVERIFY(check != nullptr);
      QVERIFY(!check->isEnabled());
      QTest::mouseClick(window.findChild<QPushButton*>("button3"), Qt::LeftButton);
      QVERIFY(check->isEnabled());
      check->resize(check->sizeHint());
      QTest::mouseClick(check, Qt::LeftButton);
      QCOMPARE(state.var_check(), std::optional<bool>(true));

      write_file(chosen, "new");
      QTRY_COMPARE(jobs->load(), 1);
      window.close();
    }
    write_file(chosen, "after the window has gone");
    QCOMPARE(jobs->load(), 1);
  }
};

QTEST_MAIN(WatchGuiTest)
#include "watch_gui_test.moc"
