#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "app/cli/command_line.hpp"

namespace tavimo::cli {

// The cores a file's job may keep busy when it starts: the machine's `cores`
// shared evenly between the files that run at once, which are `jobs` or, at
// the end of a batch, the `unfinished` files that are left. A file converted
// alone gets them all (its kana read in worker processes, its study sheet
// made beside them); a batch that fills every core gives each file one.
//   job_cores(2, 2, 8) == 1
//   job_cores(2, 2, 1) == 2
//   job_cores(2, 1, 8) == 2
[[nodiscard]] unsigned job_cores(unsigned cores, unsigned jobs, std::size_t unfinished);

// A message naming the first file whose result folder, DIR/<file name>,
// would be an input file itself or a folder that holds one (after links
// are followed), or nothing when none is: converting would write into an
// input, or fail on it only after the others were done.
//   --out inner inner/y.txt    -> inner/y.txt is its own result folder
//   --out res a.txt res/a.txt/b.txt  -> res/a.txt holds res/a.txt/b.txt
[[nodiscard]] std::optional<std::string> out_collision_error(const Options& options);

// Converts `options.files`, each in a worker process of its own, at most
// `options.jobs` at once on a machine of `cores` cores. Each worker works in
// a private temporary folder and writes its results into the file's result
// folder; a file that fails leaves no result folder that this batch made.
// On SIGINT, SIGTERM or SIGHUP the running workers are stopped (killed after a
// grace) and no more start; the process then ends by that signal. Returns
// the exit status: 0 when every file was converted, 1 otherwise.
[[nodiscard]] int run_batch(const Options& options, unsigned cores);

}  // namespace tavimo::cli
