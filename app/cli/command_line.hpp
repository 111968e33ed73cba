#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/core/readers/readers.hpp"
#include "app/core/speech/voices.hpp"

namespace tavimo::cli {

// What tavimo-convert is asked to do: each FILE through the window's
// conversion job, its results in a folder of their own, N files at once.
//
//   tavimo-convert --out handouts --jobs 2 lesson1.docx lesson2.txt
//     -> handouts/lesson1.docx/{hiragana,hangul}.docx, handouts/lesson2.txt/...

struct Options {
  std::filesystem::path out = "tavimo-out";
  // A voice of the program's table (voice_table()), by its name; none: no
  // speech.
  const Voice* voice = nullptr;
  KanaReaderChoice reader = DEFAULT_READER;
  // The user's own readings: --readings FILE, which must be there; none:
  // readings.tsv of the settings folder, where there is one.
  std::optional<std::filesystem::path> readings;
  unsigned jobs = 1;
  bool quiet = false;
  std::vector<std::string> files;
};

struct Command {
  enum class Kind { convert, help, version, usage_error };
  Kind kind = Kind::usage_error;
  Options options;
  std::string error;  // for usage_error
};

// The command line after the program name. `cores` is the default of --jobs.
[[nodiscard]] Command parse_command_line(const std::vector<std::string>& arguments, unsigned cores);

[[nodiscard]] std::string usage_text();

// A message naming both files of the first pair with the same file name,
// shown as shown_name() shows them, or nothing when every name is its own.
[[nodiscard]] std::optional<std::string> same_name_error(const std::vector<std::string>& files);

// out/<file name>.
[[nodiscard]] std::filesystem::path result_folder(const std::filesystem::path& out,
                                                  const std::string& file);

// The voice's name on the command line, "none" for no voice (nullptr), and
// back; none for a name that is no voice.
[[nodiscard]] std::string_view voice_name(const Voice* voice);
[[nodiscard]] std::optional<const Voice*> voice_named(std::string_view name);

// The readers' names on the command line are those of the reader table
// (reader_row(id).name, reader_named(name)).

}  // namespace tavimo::cli
