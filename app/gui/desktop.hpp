#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "app/core/speech/speech.hpp"
#include "app/core/window/window_support.hpp"

class QWidget;

namespace tavimo {

// Shows a file-open dialog over `parent` and gives the chosen file's full
// path as UTF-8, or the empty text when the user cancelled.
using FileChooser = std::function<std::string(QWidget* parent, const FileDialogSpec& dialog)>;

// The desktop's own file-open dialog.
[[nodiscard]] FileChooser qt_file_chooser();

// Opens a file or shows a folder with the desktop's default application,
// through Qt's desktop services: no command shell ever sees the path.
[[nodiscard]] FileOpener desktop_opener();

// The folder of the running executable.
[[nodiscard]] std::filesystem::path program_folder();

// The executable's folder or Qt's per-user app-data folder, as
// choose_base_folder decides.
[[nodiscard]] std::filesystem::path default_base_folder();

// The file that keeps the settings menu's choices: Tavimo/tavimo.conf in the
// per-user configuration folder (~/.config, or $XDG_CONFIG_HOME).
[[nodiscard]] std::filesystem::path user_settings_file();

// The user's own readings, readings.tsv beside that file.
[[nodiscard]] std::filesystem::path user_readings_file();

}  // namespace tavimo
