#include "app/cli/convert_main.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/batch.hpp"
#include "app/cli/command_line.hpp"
#include "app/cli/worker.hpp"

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

// The cores this process may run on: those of its CPU affinity, which
// taskset, a container's cpuset or a batch system may have narrowed to fewer
// than the machine has; a job given more lanes than that only crowds them.
unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace

int convert_main(int argc, char** argv, std::string_view version) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (const std::optional<FileJob> job = worker_job(arguments)) return worker_main(*job);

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
  return run_batch(command.options, cores);
}

}  // namespace tavimo::cli
