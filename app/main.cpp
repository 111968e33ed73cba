#include <QApplication>

#include "app/core/app_state.hpp"
#include "app/core/kana_converter.hpp"
#include "app/core/voices.hpp"
#include "app/gui/desktop.hpp"
#include "app/gui/job_starter.hpp"
#include "app/gui/main_window.hpp"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Tavimo");
  // Ties the window to its desktop entry, whose icon a Wayland desktop shows.
  QApplication::setDesktopFileName(TAVIMO_APP_ID);

  tavimo::AppState state;
  tavimo::WindowSetup setup;
  setup.base_dir = tavimo::default_base_folder();
  setup.icon_file = tavimo::program_files_folder(tavimo::program_folder()) / "wa.ico";
  setup.choose_file = tavimo::qt_file_chooser();
  setup.open_file = tavimo::desktop_opener();
  setup.voices = tavimo::online_voices();
  setup.make_converter = tavimo::make_kakasi_converter;
  setup.make_jobs = tavimo::job_runner();

  tavimo::MainWindow window(state, std::move(setup));
  window.show();
  return QApplication::exec();
}
