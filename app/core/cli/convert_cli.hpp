#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/job/job.hpp"
#include "app/core/kakasi/kana_converter.hpp"

namespace tavimo::cli {

// What tavimo-convert does: each FILE through the window's conversion job, its
// results in a folder of their own, N files at once in worker processes.
//
//   tavimo-convert --out handouts --jobs 2 lesson1.docx lesson2.txt
//     -> handouts/lesson1.docx/{hiragana,hangul}.docx, handouts/lesson2.txt/...

enum class Voice { none, papago, google };

// Which kana converter reads the text: KAKASI, or MeCab with IPAdic.
enum class Reader { kakasi, mecab };

struct Options {
  std::filesystem::path out = "tavimo-out";
  Voice voice = Voice::none;
  Reader reader = Reader::kakasi;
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

// A message naming both files of the first pair with the same file name, or
// nothing when every name is its own.
[[nodiscard]] std::optional<std::string> same_name_error(const std::vector<std::string>& files);

// out/<file name>.
[[nodiscard]] std::filesystem::path result_folder(const std::filesystem::path& out,
                                                  const std::string& file);

// One file through the job in a private temporary folder, whose results are
// then copied into `folder` (created); the temporary folder is removed in any
// case, a stop request included. `progress` is told each step's name and,
// while the speech is fetched, "speech <parts written>/<parts>". A stop
// request ends the job at its next step, or cancels the speech request, with
// the reason "interrupted". Never throws.
[[nodiscard]] JobOutcome convert_file(
    const std::string& file, const std::filesystem::path& folder, Voice voice,
    const std::function<void(std::string_view step)>& progress,
    const std::function<std::unique_ptr<KanaConverter>()>& make_converter = make_kakasi_converter,
    std::stop_token stop = {});

// The messages from a worker to its parent, one line each.
struct WorkerMessage {
  enum class Kind { step, ok, failed };
  Kind kind;
  std::string text;  // the step, the result folder or the reason; one line
};
[[nodiscard]] std::string encode(const WorkerMessage& message);
[[nodiscard]] std::optional<WorkerMessage> decode(std::string_view line);

// The whole program; argv as main gets it. Returns the exit status.
int convert_main(int argc, char** argv, std::string_view version);

}  // namespace tavimo::cli
