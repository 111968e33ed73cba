#include <QApplication>
#include <filesystem>
#include <utility>

#include "app/core/app_state.hpp"
#include "app/core/paths.hpp"
#include "app/core/program.hpp"
#include "app/core/speech/voices.hpp"
#include "app/core/watch/file_watcher.hpp"
#include "app/gui/desktop.hpp"
#include "app/gui/main_window.hpp"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Tavimo");
  // Ties the window to its desktop entry, whose icon a Wayland desktop shows.
  QApplication::setDesktopFileName(TAVIMO_APP_ID);

  tavimo::AppState state;
  const std::filesystem::path base_dir = tavimo::default_base_folder();
  // The save folder is there before the window is. What a window that died
  // left half written goes, unless another window runs.
  tavimo::make_new_dir(base_dir, "save");
  const tavimo::FolderClaim claim = tavimo::claim_base_folder(base_dir);

  // The conversion side: its jobs read with the reader of the settings (KAKASI
  // in two worker processes, or MeCab) and speak with the voice they choose;
  // the one record of the program's own writes goes to them and to the watch.
  const std::filesystem::path readings_file = tavimo::user_readings_file();
  tavimo::SpeechVoices voices = tavimo::program_voices({.diagnostics = tavimo::report_to_stderr});
  tavimo::Conversions conversions(state, {base_dir, {}, std::move(voices), readings_file},
                                  tavimo::report_to_stderr);

  tavimo::WindowSetup setup;
  setup.base_dir = base_dir;
  setup.icon_file = tavimo::program_files_folder(tavimo::program_folder()) / "wa.ico";
  setup.choose_file = tavimo::qt_file_chooser();
  setup.open_file = tavimo::desktop_opener();
  setup.make_jobs = conversions.make_jobs();
  setup.own_writes = &conversions.own_writes();
  setup.settings_file = tavimo::user_settings_file();
  setup.readings_file = readings_file;

  tavimo::MainWindow window(state, std::move(setup));
  window.show();
  return QApplication::exec();
}
