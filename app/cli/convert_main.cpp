#include "app/cli/convert_main.hpp"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/batch.hpp"
#include "app/cli/command_line.hpp"
#include "app/cli/worker.hpp"

namespace tavimo::cli {

int convert_main(int argc, char** argv, std::string_view version) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (const std::optional<FileJob> job = worker_job(arguments)) return worker_main(*job);

  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  const Command command = parse_command_line(arguments, cores);
  switch (command.kind) {
    case Command::Kind::help:
      std::cout << usage_text();
      return 0;
    case Command::Kind::version:
      std::cout << "tavimo-convert " << version << '\n';
      return 0;
    case Command::Kind::usage_error:
      std::cerr << "tavimo-convert: " << command.error << '\n' << usage_text();
      return 2;
    case Command::Kind::convert:
      break;
  }
  return run_batch(command.options, cores);
}

}  // namespace tavimo::cli
