#pragma once

#include <QToolButton>
#include <filesystem>
#include <string>

#include "app/core/app_state.hpp"
#include "app/core/speech/speech.hpp"

namespace tavimo {

// The window's settings: a small "⚙" button whose menu holds the user's
// lasting choices, one section each, the current one ticked:
//
//   読み方   one item for each reader of the reader table, the default first:
//            KAKASI | MeCab
//            読みの登録（readings.tsv）…   opens the user's own readings
//   音声     オンライン (the default) | この端末（ネット不要）
//
// A choice is set in the application state at once and kept in the settings
// file, from which the next start takes it. Every later choice of the kind
// goes into this menu too.
class SettingsButton : public QToolButton {
  Q_OBJECT

 public:
  // Sets the state's choices from `settings_file` (an INI file, as QSettings
  // writes it; see settings_file.hpp), each to its default where the file
  // has no value that names one: a missing, unreadable or garbled file is no
  // error, and what stood in the way of reading one is said on stderr. An
  // empty path keeps nothing across runs.
  //
  //   [General]
  //   reader=kakasi   (a reader's name in the reader table: or mecab)
  //   voice=online    (or local)
  //
  // With a `readings_file`, the 読み方 section ends in an item that hands
  // the file of the user's own readings to `open` (the desktop's
  // application for it), made with a commented example first when nothing
  // is there.
  SettingsButton(QWidget* parent, AppState& state, std::filesystem::path settings_file,
                 const std::filesystem::path& readings_file = {}, FileOpener open = {});

 private:
  // Writes one choice to the settings file, replacing the file (a link to
  // one too) rather than writing through it; a file that cannot be written
  // leaves the choice to this run, and says so on stderr.
  void keep(const char* key, const std::string& value) const;

  AppState& state_;
  const std::filesystem::path settings_file_;
};

}  // namespace tavimo
