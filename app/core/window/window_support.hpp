#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/core/app_state.hpp"

namespace tavimo {

// The text that the log holds at start, below everything written later.
// Twenty lines; no line end after the last.
[[nodiscard]] const std::string& help_text();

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

}  // namespace tavimo
