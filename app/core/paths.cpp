/*
 * Turns UTF-8 text into filesystem paths and back, and works out which folders the program reads
 * from and writes to. The choice of the base folder rests on two looks at the disk: where the icon
 * lies, and whether a file can really be created beside the executable. Filesystem queries here
 * take an error_code, so a failed one counts as "no" instead of throwing.
 */
#include "app/core/paths.hpp"

#include <cstdlib>
#include <fstream>
#include <random>
#include <system_error>

namespace tavimo {

namespace fs = std::filesystem;

// Building from char8_t has the bytes read as UTF-8, whatever narrow encoding the platform uses
// for plain char.
fs::path path_from_utf8(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string utf8_from_path(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path user_settings_folder() {
  const auto absolute = [](const char* name) -> fs::path {
    const char* value = std::getenv(name);
    if (value == nullptr) return {};
    // An empty value gives an empty path, which is not absolute, so it counts as unset too.
    fs::path path = path_from_utf8(value);
    return path.is_absolute() ? path : fs::path();
  };
  if (fs::path config = absolute("XDG_CONFIG_HOME"); !config.empty()) return config / "Tavimo";
  if (fs::path home = absolute("HOME"); !home.empty()) return home / ".config" / "Tavimo";
  return {};
}

fs::path save_dir(const fs::path& base_dir) { return base_dir / "save"; }

bool is_writable_dir(const fs::path& dir) {
  std::error_code error;
  if (!fs::is_directory(dir, error)) return false;
  std::random_device random;
  const fs::path probe = dir / (".tavimo-probe-" + std::to_string(random()));
  bool created = false;
  {
    // Trying to create a file also catches a read-only mount, which permission bits alone would
    // not show.
    std::ofstream out(probe, std::ios::binary | std::ios::app);
    created = static_cast<bool>(out);
  }
  if (created) fs::remove(probe, error);
  return created;
}

fs::path program_files_folder(const fs::path& program_dir) {
  std::error_code error;
  if (fs::exists(program_dir / "wa.ico", error)) return program_dir;
  // Where the install rules put the program's own files.
  const fs::path installed = program_dir.parent_path() / "share" / "tavimo";
  if (fs::exists(installed / "wa.ico", error)) return installed;
  return program_dir;
}

fs::path choose_base_folder(const fs::path& program_dir, const fs::path& user_data_dir) {
  // The equality also holds when the icon is found nowhere, because program_files_folder falls
  // back to program_dir.
  if (program_files_folder(program_dir) == program_dir && is_writable_dir(program_dir))
    return program_dir;
  std::error_code error;
  fs::create_directories(user_data_dir, error);
  return user_data_dir;
}

void make_new_dir(const fs::path& base_dir, std::string_view name) {
  const fs::path dir = base_dir / path_from_utf8(name);
  std::error_code error;
  // symlink_status: a dangling link is something, and is left alone too.
  if (fs::exists(fs::symlink_status(dir, error))) return;
  fs::create_directory(dir, error);
}

}  // namespace tavimo
