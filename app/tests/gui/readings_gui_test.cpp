// The settings menu's item for the user's own readings: the file made with
// its example where nothing is, handed to the window's opener, and what a
// conversion started from the window then reads with it.
#include <QAction>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/paths.hpp"
#include "app/core/program.hpp"
#include "app/core/text/user_readings.hpp"
#include "app/gui/main_window.hpp"
#include "app/gui/message_log.hpp"
#include "app/tests/support/files.hpp"
#include "app/tests/support/temp_dir.hpp"

namespace fs = std::filesystem;
using tavimo::AppState;
using tavimo::MainWindow;
using tavimo::WindowSetup;

namespace {

class ReadingsGuiTest : public QObject {
  Q_OBJECT

  std::unique_ptr<tavimo::test::TempDir> temp_;
  fs::path base_;
  fs::path readings_;
  std::unique_ptr<AppState> state_;
  std::unique_ptr<tavimo::Conversions> conversions_;
  std::vector<fs::path> opened_;

  // The window as the program builds it, with the real reader, the
  // readings file in a settings folder of the test's own.
  WindowSetup setup() {
    WindowSetup setup;
    setup.base_dir = base_;
    setup.readings_file = readings_;
    setup.open_file = [this](const fs::path& file) { opened_.push_back(file); };
    const fs::path input = base_ / "in.txt";
    tavimo::test::write_file(input, "月見里さん");
    setup.choose_file = [input](QWidget*, const tavimo::FileDialogSpec&) {
      return tavimo::utf8_from_path(input);
    };
    conversions_ = std::make_unique<tavimo::Conversions>(
        *state_, tavimo::ConversionParts{base_, {}, {}, readings_});
    setup.make_jobs = conversions_->make_jobs();
    setup.own_writes = &conversions_->own_writes();
    return setup;
  }

  static void edit_readings(MainWindow& window) {
    auto* item = window.findChild<QAction*>("edit_readings");
    if (item == nullptr) qFatal("no menu item edit_readings");
    item->trigger();
  }

  static void convert(MainWindow& window) {
    for (const char* name : {"button3", "button1"})
      QTest::mouseClick(window.findChild<QPushButton*>(name), Qt::LeftButton);
  }

  static std::string log_of(MainWindow& window) {
    return window.findChild<tavimo::MessageLog*>("box")->text();
  }

 private slots:
  void init() {
    temp_ = std::make_unique<tavimo::test::TempDir>();
    base_ = temp_->path();
    fs::create_directory(base_ / "save");
    readings_ = base_ / "config" / "Tavimo" / "readings.tsv";
    state_ = std::make_unique<AppState>();
    opened_.clear();
  }

  // Missing, the file is made, folder and all, with its commented example,
  // and opened; the user's own is opened as it is.
  void the_item_makes_the_file_where_it_is_missing_and_opens_it() {
    MainWindow window(*state_, setup());
    edit_readings(window);
    QCOMPARE(opened_, std::vector<fs::path>{readings_});
    QCOMPARE(tavimo::test::read_file(readings_), std::string(tavimo::USER_READINGS_EXAMPLE));

    tavimo::test::write_file(readings_, "月見里\tやまなし\n");
    edit_readings(window);
    QCOMPARE(opened_.size(), std::size_t{2});
    QCOMPARE(tavimo::test::read_file(readings_), std::string("月見里\tやまなし\n"));
  }

  // A settings folder that cannot be made opens nothing.
  void a_file_that_cannot_be_made_opens_nothing() {
    tavimo::test::write_file(base_ / "config", "a file where the folder would be");
    MainWindow window(*state_, setup());
    edit_readings(window);
    QVERIFY(opened_.empty());
  }

  // What the user saved holds from the next 変換 on.
  void the_next_conversion_reads_with_the_users_readings() {
    MainWindow window(*state_, setup());
    edit_readings(window);
    tavimo::test::write_file(readings_, "月見里\tやまなし\n");
    convert(window);
    QTRY_VERIFY_WITH_TIMEOUT(log_of(window).find("やまなしさん") != std::string::npos, 20000);
  }
};

}  // namespace

QTEST_MAIN(ReadingsGuiTest)
#include "readings_gui_test.moc"
