#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/app_state.hpp"

namespace tavimo {

// The text that the log holds at start, below everything written later.
// Twenty lines; no line end after the last.
[[nodiscard]] const std::string& help_text();

// The save folder: the subfolder "save" of the base folder.
[[nodiscard]] std::filesystem::path save_dir(const std::filesystem::path& base_dir);

// The folder of the program's own files (its icon wa.ico): the executable's
// folder in a build tree or an unpacked copy; <prefix>/share/tavimo for a
// copy installed into <prefix>/bin, which keeps nothing beside the
// executable. The executable's folder when neither holds the icon.
//
//   program_files_folder("/usr/bin") == "/usr/share/tavimo"
[[nodiscard]] std::filesystem::path program_files_folder(const std::filesystem::path& program_dir);

// The base folder is the executable's folder when the program's own files are
// there and it may write there; an installed copy, or one in a read-only
// folder, gets the per-user data folder instead (created when missing). An
// installed copy never writes beside the system's programs, even when run by
// a user who could.
//
//   choose_base_folder("/opt/tavimo", "/home/u/.local/share/tavimo")
//     == "/home/u/.local/share/tavimo" when /opt/tavimo is read-only
[[nodiscard]] std::filesystem::path choose_base_folder(const std::filesystem::path& program_dir,
                                                       const std::filesystem::path& user_data_dir);

// Whether a file can be created in `dir`; tries it with a probe file that is
// removed again.
[[nodiscard]] bool is_writable_dir(const std::filesystem::path& dir);

// Creates base_dir/name when nothing exists at that path yet; one level only.
// Failures are silent: a missing save folder shows up when a job saves.
void make_new_dir(const std::filesystem::path& base_dir, std::string_view name);

// What the file-open dialog offers: its title and the file types, the first
// of which the dialog selects.
struct FileDialogSpec {
  std::string title;
  std::vector<std::pair<std::string, std::string>> types;  // name, pattern
};
[[nodiscard]] const FileDialogSpec& input_file_dialog();

// The part of choose_File after the dialog, with its result (empty when
// cancelled): stores iniFile, target_dir and target_file, deletes
// before_text.txt from the base folder. Returns whether anything exists at the
// chosen path, which makes the "自動" check button usable.
[[nodiscard]] bool take_file_choice(AppState& state, const std::filesystem::path& base_dir,
                                    const std::string& chosen);

// Paths cross our interfaces as UTF-8 text.
[[nodiscard]] std::filesystem::path path_from_utf8(std::string_view text);
[[nodiscard]] std::string utf8_from_path(const std::filesystem::path& path);

}  // namespace tavimo
