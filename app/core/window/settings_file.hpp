#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace tavimo {

// The window's settings file, an INI file as QSettings writes it:
//
//   [General]
//   reader=mecab
//   voice=local
//
// The program reads and writes the keys of its [General] section (and the
// keys before any section, which QSettings takes for the same) and leaves
// every other line as it stands. Values are single words; a key's value is
// what follows its "=", without the spaces around it.

// The most a settings file may hold: a few lines are all it ever needs, and
// a larger one is not read at all, so that no file in its place can hold up
// the window's start or fill its memory.
inline constexpr std::uint64_t SETTINGS_FILE_MOST = 64 * 1024;

struct KeptSettings {
  // The [General] keys and their values; the last of a key that comes twice.
  std::map<std::string, std::string, std::less<>> values;
  // Why the file was not read, when something is in its place that could
  // not be: a FIFO, a folder, a file larger than SETTINGS_FILE_MOST, one that
  // may not be read. Empty when it was read or there is none.
  std::string problem;
};

// The settings kept in `file`. Only a regular file is read (a link to one
// too): nothing in its place can block the read. Never throws for what is
// at the path; a missing, unreadable or garbled file gives no values.
//   read_settings(file).values == {{"reader", "mecab"}, {"voice", "local"}}
[[nodiscard]] KeptSettings read_settings(const std::filesystem::path& file);

// `text` with `key` set to `value` in its [General] section: the key's line
// replaced where it has one, else added at the start of the section, and the
// section made at the start where there is none.
//   with_setting("[General]\nreader=kakasi\n", "voice", "local")
//       == "[General]\nvoice=local\nreader=kakasi\n"
[[nodiscard]] std::string with_setting(std::string_view text, std::string_view key,
                                       std::string_view value);

// Sets `key` to `value` in `file`, making its folder where there is none:
// the file as read_settings would read it (empty when it could not be) with
// the key set, written as a new file beside it that then replaces it, so that
// a symbolic link there is replaced and never written through, and a reader
// sees the old settings or the new ones whole. Throws FileError (or
// std::filesystem::filesystem_error for the folder) when it cannot be
// written; the file is then as it was.
void keep_setting(const std::filesystem::path& file, std::string_view key, std::string_view value);

}  // namespace tavimo
