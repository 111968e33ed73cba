#include <QApplication>
#include <filesystem>

#include "app/core/app_state.hpp"
#include "app/core/paths.hpp"
#include "app/core/program.hpp"
#include "app/core/speech/voices.hpp"
#include "app/gui/desktop.hpp"
#include "app/gui/main_window.hpp"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Tavimo");
  // Ties the window to its desktop entry, whose icon a Wayland desktop shows.
  QApplication::setDesktopFileName(TAVIMO_APP_ID);

  tavimo::AppState state;
  const std::filesystem::path base_dir = tavimo::default_base_folder();
  // The save folder is there before the window is.
  tavimo::make_new_dir(base_dir, "save");

  tavimo::WindowSetup setup;
  setup.base_dir = base_dir;
  setup.icon_file = tavimo::program_files_folder(tavimo::program_folder()) / "wa.ico";
  setup.choose_file = tavimo::qt_file_chooser();
  setup.open_file = tavimo::desktop_opener();
  // No converter of its own: each job reads its text with KAKASI in worker
  // processes, on every core.
  setup.make_jobs = tavimo::conversion_jobs(state, {base_dir, {}, tavimo::online_voices()});

  tavimo::MainWindow window(state, std::move(setup));
  window.show();
  return QApplication::exec();
}
