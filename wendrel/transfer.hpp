#pragma once

// How a speech client's requests go out: how many parts are asked for at
// once, the bounds every part's answer must keep, and who is told as the
// parts come in. Both clients take these settings.
//
//   wendrel::Wendrel tts("안녕하세요");
//   wendrel::TransferSettings settings;
//   settings.max_parallel = 4;   // unless WENDREL_MAX_PARALLEL says otherwise
//   settings.progress = [](std::size_t done, std::size_t total) {
//     std::cerr << "part " << done << " of " << total << " written\n";
//   };
//   tts.set_transfer_settings(settings);

#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>

namespace wendrel {

// The environment variable that sets how many parts are asked for at once,
// read at each call; when set and not empty it wins over the setting below.
inline constexpr std::string_view MAX_PARALLEL_ENV = "WENDREL_MAX_PARALLEL";
// The most parts that may be asked for at once.
inline constexpr int MAX_PARALLEL = 16;

struct TransferSettings {
  // How many parts may be in flight at once, 1 to MAX_PARALLEL. The output is
  // the same whatever the number: the parts' audio in text order, each part
  // only after every earlier one, and a failed part leaves every earlier part
  // written and nothing of it or later ones.
  int max_parallel = 1;
  // A part's audio must have arrived whole within this time of its request,
  // over and above the 15-second limit on connecting and the giving-up on a
  // transfer that stands still; past it the request has failed.
  std::chrono::milliseconds part_time_limit = std::chrono::seconds(60);
  // The most bytes a part's audio may hold, counted after any content coding
  // is undone; past it the request has failed.
  std::size_t part_size_limit = std::size_t{16} << 20;
  // When set, called once a part's audio has been written to the output, with
  // the number of parts written so far and the number of parts of the text:
  // (1, n), (2, n), ... (n, n), in that order, whatever max_parallel is. It is
  // called on the thread that called save or write_to_fp, one call at a time
  // and with no lock of the library held, so it may take its time (though the
  // parts in flight wait for it); a client used on several threads at once
  // calls it from each. What it throws ends the call as a failure of the
  // output would: the exception passes to the caller unchanged.
  std::function<void(std::size_t done, std::size_t total)> progress;
};

// The number of parts a call asks for at once: WENDREL_MAX_PARALLEL when it is
// set and not empty, else `settings.max_parallel`. Throws
// std::invalid_argument, naming the variable or the setting, for anything
// but an integer from 1 to MAX_PARALLEL.
[[nodiscard]] int max_parallel_now(const TransferSettings& settings);

}  // namespace wendrel
