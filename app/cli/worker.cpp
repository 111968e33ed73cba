/*
 * Carries one file's conversion across a process boundary: the job goes out as a fixed row of
 * arguments, and its progress and result come back as one-line messages on a descriptor.
 * worker_arguments and worker_job share the argument positions, encode and decode the message
 * prefixes, so each pair has to change together. The working folder has to be marked before the
 * worker starts, since worker_main refuses one without a marker before it watches for signals or
 * converts.
 */
#include "app/cli/worker.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/cli/signals.hpp"
#include "app/cli/terminal.hpp"
#include "app/core/paths.hpp"
#include "app/core/results.hpp"

namespace tavimo::cli {
namespace {

constexpr std::string_view WORKER_MODE = "--worker";
// Counts the mode word itself: mode, voice, reader, cores, three paths and the file make eight.
constexpr std::size_t WORKER_ARGUMENTS = 8;

}  // namespace

std::string encode(const WorkerMessage& message) {
  static constexpr std::string_view kinds[] = {"step ", "ok ", "failed "};
  // Indexed by the value of Kind, so the prefixes have to stand in the enum's order.
  std::string line(kinds[static_cast<int>(message.kind)]);
  for (const char c : message.text) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';
  return line;
}

std::optional<WorkerMessage> decode(std::string_view line) {
  static constexpr std::pair<std::string_view, WorkerMessage::Kind> kinds[] = {
      {"step ", WorkerMessage::Kind::step},
      {"ok ", WorkerMessage::Kind::ok},
      {"failed ", WorkerMessage::Kind::failed}};
  for (const auto& [prefix, kind] : kinds) {
    // The space is part of the prefix, so "okay" is not taken for an ok message.
    if (line.starts_with(prefix))
      return WorkerMessage{kind, std::string(line.substr(prefix.size()))};
  }
  return std::nullopt;
}

std::vector<std::string> worker_arguments(const FileJob& job) {
  return {std::string(WORKER_MODE),
          std::string(voice_name(job.voice)),
          std::string(reader_row(job.reader).name),
          std::to_string(job.cores),
          job.working_dir.string(),
          job.results_dir.string(),
          job.readings.string(),
          job.file};
}

std::optional<FileJob> worker_job(const std::vector<std::string>& arguments) {
  if (arguments.size() != WORKER_ARGUMENTS || arguments[0] != WORKER_MODE) return std::nullopt;
  FileJob job;
  const std::optional<const Voice*> voice = voice_named(arguments[1]);
  const ReaderRow* reader = reader_named(arguments[2]);
  const std::string& cores = arguments[3];
  const char* end = cores.data() + cores.size();
  // The number has to use up the whole argument: for "4x" from_chars stops at the x, short of end,
  // and the job is refused, as it is for 0 or an empty string.
  if (!voice || !reader ||
      std::from_chars(cores.data(), end, job.cores) != std::from_chars_result{end, {}} ||
      job.cores == 0)
    return std::nullopt;
  job.voice = *voice;
  job.reader = reader->id;
  job.working_dir = arguments[4];
  job.results_dir = arguments[5];
  job.readings = arguments[6];
  job.file = arguments[7];
  return job;
}

void mark_working_folder(const std::filesystem::path& folder) {
  const std::filesystem::path marker = folder / WORKING_FOLDER_MARKER;
  // O_EXCL makes this fail when the name is already taken, even by a dangling link, so success
  // means the marker is new.
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    throw std::system_error(errno, std::generic_category(), "cannot mark " + folder.string());
  ::close(fd);
}

std::optional<std::string> working_folder_refusal(const std::filesystem::path& folder) {
  const std::string shown = "the working folder " + utf8_from_path(folder);
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
    return shown + " is not a folder";
  // No bit for group or others may be set: 0700 & 077 is 0, while 0750 & 077 leaves 050 and is
  // refused.
  if (status.st_uid != ::geteuid() || (status.st_mode & 077) != 0)
    return shown + " is not private to this user";
  struct stat marker {};
  const std::filesystem::path marker_path = folder / WORKING_FOLDER_MARKER;
  if (::lstat(marker_path.c_str(), &marker) != 0 || !S_ISREG(marker.st_mode) ||
      marker.st_uid != ::geteuid())
    return shown + " was not made by tavimo-convert";
  return std::nullopt;
}

void clear_working_folder(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  static constexpr std::string_view WORKING_FILES[] = {WORKING_COPY, WORKING_LISTING};
  std::error_code ignored;
  for (const std::string_view name : WORKING_FILES) fs::remove(folder / name, ignored);
  static_cast<void>(remove_temporaries(folder, WORKING_FILES));
  // The folder goes only as the batch made it: with nothing but its marker.
  for (fs::directory_iterator it(folder, ignored), end; !ignored && it != end;
       it.increment(ignored)) {
    if (it->path().filename() != WORKING_FOLDER_MARKER) return;
  }
  // A failed listing also ends the loop, so without this check a folder not fully looked through
  // would lose its marker.
  if (ignored) return;
  // A directory can be removed only when empty, so the marker has to go first.
  fs::remove(folder / WORKING_FOLDER_MARKER, ignored);
  fs::remove(folder, ignored);
}

int worker_main(const FileJob& job) {
  const auto send = [](WorkerMessage::Kind kind, std::string text) {
    write_all(REPORT_FD, encode({kind, std::move(text)}));
  };
  // A report nobody reads any more ends in EPIPE, not in death by SIGPIPE:
  // the worker still has its folder to clear.
  ::signal(SIGPIPE, SIG_IGN);
  // Only a folder that a batch made for it is the worker's to write in and
  // to clear.
  if (const std::optional<std::string> refusal = working_folder_refusal(job.working_dir)) {
    send(WorkerMessage::Kind::failed, *refusal);
    return 1;
  }
  // The optional lets a failed construction be caught and reported, while the object itself lives
  // on past the try block.
  std::optional<StopOnSignal> interrupt;
  try {
    interrupt.emplace(REPORT_FD);
  } catch (const std::system_error& error) {
    send(WorkerMessage::Kind::failed, error.what());
    return 1;
  }
  const JobOutcome outcome = convert_file(
      job, [&](std::string_view step) { send(WorkerMessage::Kind::step, std::string(step)); },
      [](std::string_view line) {
        write_all(STDERR_FILENO, "tavimo: " + std::string(line) + '\n');
      },
      {}, {}, interrupt->token());
  // Asked before the outcome: with the batch gone even a finished conversion returns 1, as no one
  // would read its message.
  if (interrupt->hung_up()) {
    // The batch is gone (killed, most likely), and with it whoever would
    // have removed the working folder.
    clear_working_folder(job.working_dir);
    return 1;
  }
  if (outcome.ok) {
    send(WorkerMessage::Kind::ok, utf8_from_path(job.results_dir));
  } else {
    send(WorkerMessage::Kind::failed, outcome.reason);
  }
  return outcome.ok ? 0 : 1;
}

}  // namespace tavimo::cli
