#pragma once

#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/core/app_state.hpp"
#include "app/core/job/job_runner.hpp"
#include "app/core/log/log_sink.hpp"
#include "app/core/own_writes.hpp"
#include "app/core/program.hpp"
#include "app/core/speech/speech.hpp"
#include "app/gui/desktop.hpp"
#include "app/gui/log_bridge.hpp"

class QButtonGroup;
class QCloseEvent;
class QCheckBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tavimo {

class MessageLog;
class SettingsButton;
class check_dog;

// Everything the window works with, handed in so that tests can pass fakes
// and a temporary base folder.
struct WindowSetup {
  // Holds the working files; its subfolder "save", made at start-up before
  // the window, holds the results.
  std::filesystem::path base_dir;
  // The window icon; a missing or unreadable file leaves the window without one.
  std::filesystem::path icon_file;
  FileChooser choose_file;
  // Shows the save folder and opens sound.mp3; the window calls it on its own
  // thread only.
  FileOpener open_file;
  // Makes the job starter over the window's log; without one, 変換 does nothing.
  MakeJobStarter make_jobs;
  // The program's record of its own writes, which its jobs keep; the folder
  // watch asks it so that a job's own save of the chosen file starts no job.
  OwnWrites* own_writes = nullptr;
  // Where the settings menu keeps the user's choices across runs; empty:
  // they last one run.
  std::filesystem::path settings_file;
  // The user's own readings, which the settings menu opens with
  // `open_file`; empty: the menu has no such item.
  std::filesystem::path readings_file;
};

// The one window: controls on top, the message log below.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  MainWindow(AppState& state, WindowSetup setup, QWidget* parent = nullptr);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow() override;

  // A sink into the message log, callable from any thread.
  [[nodiscard]] LogSink log_sink() const;
  [[nodiscard]] const std::filesystem::path& base_dir() const { return setup_.base_dir; }

 public slots:
  // Starts one conversion job on a thread of its own and returns at once.
  // Also called by the folder watch, from its thread.
  void replace2hangul();
  // Opens sound.mp3 with the desktop's player, or shows the error block for
  // a missing audio file.
  void play_sound();
  // The file dialog and the state that hangs on the chosen file.
  void choose_File();
  // Copies the clicked radio button's value into the voice choice.
  void set_radio_btn();
  // Shows the save folder in the desktop's file manager.
  void open_folder();

 protected:
  // The window goes at once; jobs are asked to stop here and waited for when
  // the window is destroyed.
  void closeEvent(QCloseEvent* event) override;

 private:
  void create_widgets();
  void place_widgets();
  void shut_down();

  AppState& state_;
  WindowSetup setup_;

  QFrame* frame_ = nullptr;
  MessageLog* box_ = nullptr;
  QLineEdit* box_s_ = nullptr;
  check_dog* check_box1_ = nullptr;
  QPushButton* button1_ = nullptr;
  QPushButton* button2_ = nullptr;
  QPushButton* button3_ = nullptr;
  QRadioButton* r_button4_ = nullptr;
  QRadioButton* r_button5_ = nullptr;
  QButtonGroup* var_ = nullptr;
  QPushButton* button6_ = nullptr;
  SettingsButton* settings_ = nullptr;

  std::unique_ptr<LogBridge> bridge_;
  std::unique_ptr<JobStarter> jobs_;
};

}  // namespace tavimo
