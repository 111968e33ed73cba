#include "app/cli/worker.hpp"

#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/cli/signals.hpp"
#include "app/cli/terminal.hpp"
#include "app/core/paths.hpp"

namespace tavimo::cli {
namespace {

constexpr std::string_view WORKER_MODE = "--worker";
constexpr std::size_t WORKER_ARGUMENTS = 7;

}  // namespace

std::string encode(const WorkerMessage& message) {
  static constexpr std::string_view kinds[] = {"step ", "ok ", "failed "};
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
          job.file};
}

std::optional<FileJob> worker_job(const std::vector<std::string>& arguments) {
  if (arguments.size() != WORKER_ARGUMENTS || arguments[0] != WORKER_MODE) return std::nullopt;
  FileJob job;
  const std::optional<const Voice*> voice = voice_named(arguments[1]);
  const ReaderRow* reader = reader_named(arguments[2]);
  const std::string& cores = arguments[3];
  const char* end = cores.data() + cores.size();
  if (!voice || !reader ||
      std::from_chars(cores.data(), end, job.cores) != std::from_chars_result{end, {}} ||
      job.cores == 0)
    return std::nullopt;
  job.voice = *voice;
  job.reader = reader->id;
  job.working_dir = arguments[4];
  job.results_dir = arguments[5];
  job.file = arguments[6];
  return job;
}

int worker_main(const FileJob& job) {
  const auto send = [](WorkerMessage::Kind kind, std::string text) {
    write_all(REPORT_FD, encode({kind, std::move(text)}));
  };
  // A report nobody reads any more ends in EPIPE, not in death by SIGPIPE:
  // the worker still has its folder to remove.
  ::signal(SIGPIPE, SIG_IGN);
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
  if (interrupt->hung_up()) {
    // The batch is gone (killed, most likely), and with it whoever would
    // have removed the working folder.
    std::error_code ignored;
    std::filesystem::remove_all(job.working_dir, ignored);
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
