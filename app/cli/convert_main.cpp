#include "app/cli/convert_main.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/batch.hpp"
#include "app/cli/command_line.hpp"
#include "app/cli/worker.hpp"
#include "app/core/paths.hpp"
#include "app/core/reading/lanes.hpp"
#include "app/core/text/text_file.hpp"
#include "app/core/text/user_readings.hpp"

namespace tavimo::cli {
namespace {

// Writes `text` to stdout; says on stderr why it could not, and returns the
// exit status: a help text that never arrived is no success.
int print(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int error = written < 0 ? errno : EIO;
      std::cerr << "tavimo-convert: cannot write to standard output: " << std::strerror(error)
                << '\n';
      return 1;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// The user's readings for every file's job: the file --readings named,
// which must be there and readable now, so that a mistyped name stops the
// batch before it starts; else readings.tsv of the settings folder, which
// may well be missing. None when the named file cannot be read, with the
// reason in `error`.
std::optional<std::filesystem::path> readings_file(const Options& options, std::string& error) {
  if (!options.readings) {
    const std::filesystem::path folder = user_settings_folder();
    return folder.empty() ? std::filesystem::path() : folder / USER_READINGS_FILE;
  }
  try {
    static_cast<void>(read_file(*options.readings, MAX_USER_READINGS_BYTES));
  } catch (const FileError& failure) {
    error = "--readings: " + std::string(failure.what());
    return std::nullopt;
  }
  // The workers may not start where this program did.
  return std::filesystem::absolute(*options.readings);
}

}  // namespace

int convert_main(int argc, char** argv, std::string_view version) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (const std::optional<FileJob> job = worker_job(arguments)) return worker_main(*job);

  // Those the program may run on (taskset, a container's cpuset), not all
  // the machine has.
  const unsigned cores = usable_cores();
  const Command command = parse_command_line(arguments, cores);
  switch (command.kind) {
    case Command::Kind::help:
      return print(usage_text());
    case Command::Kind::version:
      return print("tavimo-convert " + std::string(version) + '\n');
    case Command::Kind::usage_error:
      std::cerr << "tavimo-convert: " << command.error << '\n' << usage_text();
      return 2;
    case Command::Kind::convert:
      break;
  }
  // Checked before any work, as a usage error: the files are all there is
  // to go on until the batch writes.
  if (const std::optional<std::string> collision = out_collision_error(command.options)) {
    std::cerr << "tavimo-convert: " << *collision << '\n' << usage_text();
    return 2;
  }
  Options options = command.options;
  std::string error;
  const std::optional<std::filesystem::path> readings = readings_file(options, error);
  if (!readings) {
    std::cerr << "tavimo-convert: " << error << '\n';
    return 2;
  }
  options.readings = *readings;
  return run_batch(options, cores);
}

}  // namespace tavimo::cli
