#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/convert_file.hpp"

namespace tavimo::cli {

// KAKASI cannot run two conversions in one process, so tavimo-convert has
// each file converted by a worker process of its own: the program started
// again, without a shell, in its hidden worker mode. The worker reports on
// descriptor 3, one message per line.

// The messages from a worker to the batch, one line each.
struct WorkerMessage {
  enum class Kind { step, ok, failed };
  Kind kind;
  std::string text;  // the step, the result folder or the reason; one line
};
// The message as one line, its line end included; line ends inside the text
// become spaces.
[[nodiscard]] std::string encode(const WorkerMessage& message);
// A line without its line end; none when it is no message.
[[nodiscard]] std::optional<WorkerMessage> decode(std::string_view line);

// The descriptor a worker reports on.
inline constexpr int REPORT_FD = 3;

// The arguments that start a worker for `job`:
//   --worker VOICE READER CORES WORKING_FOLDER RESULT_FOLDER READINGS FILE
// (READINGS empty for none)
[[nodiscard]] std::vector<std::string> worker_arguments(const FileJob& job);
// The job that worker arguments (after the program's name) ask for; none
// when they are not worker arguments.
[[nodiscard]] std::optional<FileJob> worker_job(const std::vector<std::string>& arguments);

// A worker's working folder is one its batch made for it: private to the
// user, with the batch's marker in it. The marker's name there.
inline constexpr std::string_view WORKING_FOLDER_MARKER = ".tavimo-convert-worker";

// Leaves the batch's marker in the working folder `folder`, which the batch
// has just made private to the user. Throws std::system_error when it
// cannot.
void mark_working_folder(const std::filesystem::path& folder);

// Why a worker refuses `folder` as its working folder: it is not a folder
// (a link to one is not either), not private to this user, or holds no
// marker of a batch. None when it takes it.
[[nodiscard]] std::optional<std::string> working_folder_refusal(
    const std::filesystem::path& folder);

// What a worker whose batch is gone removes of its working folder: the job's
// working files and their temporaries, which it made, and, once nothing but
// the batch's marker is left, the marker and the folder. Anything else in it
// stays, and so does the folder then.
void clear_working_folder(const std::filesystem::path& folder);

// The worker: converts the file of `job`, says each step and how it ended on
// REPORT_FD, and stops its job on SIGINT, SIGTERM or SIGHUP. A working
// folder it refuses (working_folder_refusal) fails the file before anything
// is touched. When the other end of REPORT_FD closes (the batch is gone) it
// stops its job too and clears its working folder itself
// (clear_working_folder). Returns the exit status.
int worker_main(const FileJob& job);

}  // namespace tavimo::cli
