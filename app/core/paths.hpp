#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavimo {

// Paths cross our interfaces as UTF-8 text.
[[nodiscard]] std::filesystem::path path_from_utf8(std::string_view text);
[[nodiscard]] std::string utf8_from_path(const std::filesystem::path& path);

// The save folder: the subfolder "save" of the base folder.
[[nodiscard]] std::filesystem::path save_dir(const std::filesystem::path& base_dir);

// The base folder is where the program's own files are (the executable's
// folder) when it may write there; an installed copy gets the per-user data
// folder instead.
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

}  // namespace tavimo
