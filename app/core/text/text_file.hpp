#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tavimo {

// Replaces every line end (CR LF, CR or LF, each counted once) by `with`.
//   replace_line_ends("a\r\nb\rc\nd", "|") == "a|b|c|d"
[[nodiscard]] std::string replace_line_ends(std::string_view text, std::string_view with);

// The whole file as bytes. Throws std::runtime_error naming the path when it
// cannot be read.
[[nodiscard]] std::string read_file(const std::filesystem::path& path);

// Replaces the file at `path` with `bytes`. The bytes go to a temporary file
// beside it first and are renamed into place, so a reader never sees half of
// them and a failed write leaves what was there. Throws std::runtime_error.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// Text files are written as UTF-8 without a byte-order mark, each "\n" of
// `text` as CR LF.
void write_text_file(const std::filesystem::path& path, std::string_view text);

}  // namespace tavimo
