#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace tavimo {

// Paths cross our interfaces as UTF-8 text.
[[nodiscard]] std::filesystem::path path_from_utf8(std::string_view text);
[[nodiscard]] std::string utf8_from_path(const std::filesystem::path& path);

// The results of a conversion, by their names in the save folder or in a
// result folder of tavimo-convert.
inline constexpr std::string_view HIRAGANA_DOCX = "hiragana.docx";
inline constexpr std::string_view HANGUL_DOCX = "hangul.docx";
inline constexpr std::string_view STUDY_SHEET_DOCX = "hangul_ruby.docx";
inline constexpr std::string_view FURIGANA_DOCX = "furigana.docx";
inline constexpr std::string_view SENTENCES_TSV = "sentences.tsv";
inline constexpr std::string_view SOUND_MP3 = "sound.mp3";
// Every one of them: a results folder holds the results of one text, and a
// new text's results take the place of all of an earlier one's
// (clear_earlier_results in results.hpp). A new result is one more name here.
inline constexpr std::array<std::string_view, 6> RESULT_FILES = {
    HIRAGANA_DOCX, HANGUL_DOCX, STUDY_SHEET_DOCX, FURIGANA_DOCX, SENTENCES_TSV, SOUND_MP3};

// The job's working files, in its working folder.
inline constexpr std::string_view WORKING_COPY = "replace.txt";
inline constexpr std::string_view WORKING_LISTING = "replace2.txt";

// The per-user settings folder, which holds tavimo.conf and the user's own
// readings: Tavimo/ in $XDG_CONFIG_HOME, or in ~/.config where that is
// unset or not an absolute path, as the XDG base directories have it. Empty
// when $HOME does not say where either.
//   user_settings_folder() == "/home/u/.config/Tavimo"   // HOME=/home/u
[[nodiscard]] std::filesystem::path user_settings_folder();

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

}  // namespace tavimo
