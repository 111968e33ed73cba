/*
 * Joins the core code, which holds paths as std::filesystem::path and text as UTF-8, to Qt's
 * dialogs, desktop services and standard folders, converting at each crossing.
 */
#include "app/gui/desktop.hpp"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include "app/core/paths.hpp"
#include "app/core/text/user_readings.hpp"

namespace tavimo {

namespace {

QString qstring(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// toStdString gives UTF-8 on every platform, which is what path_from_utf8 takes.
std::filesystem::path path_of(const QString& text) { return path_from_utf8(text.toStdString()); }

}  // namespace

FileChooser qt_file_chooser() {
  return [](QWidget* parent, const FileDialogSpec& dialog) {
    QStringList filters;
    // Qt wants "name (pattern)" entries joined by ";;": "Text" with "*.txt" becomes "Text
    // (*.txt)". A cancelled dialog gives a null QString, hence the empty result.
    for (const auto& [name, pattern] : dialog.types)
      filters << qstring(name + " (" + pattern + ")");
    const QString chosen =
        QFileDialog::getOpenFileName(parent, qstring(dialog.title), QString(), filters.join(";;"));
    return chosen.toStdString();
  };
}

FileOpener desktop_opener() {
  return [](const std::filesystem::path& file) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(qstring(utf8_from_path(file))));
  };
}

// Needs the QCoreApplication to exist already.
std::filesystem::path program_folder() { return path_of(QCoreApplication::applicationDirPath()); }

std::filesystem::path default_base_folder() {
  return choose_base_folder(
      program_folder(), path_of(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
}

// GenericConfigLocation carries no application name, so the folder is added here; nothing is
// created on disk.
std::filesystem::path user_settings_file() {
  return path_of(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)) /
         "Tavimo" / "tavimo.conf";
}

std::filesystem::path user_readings_file() {
  return user_settings_file().parent_path() / USER_READINGS_FILE;
}

}  // namespace tavimo
