#pragma once

// How a speech client's requests go out: how many parts are asked for at
// once, the bounds every part's answer must keep, which authorities are
// trusted, and who is told as the parts come in. Every client takes these
// settings when it is made and keeps them.
//
//   wendrel::TransferSettings settings;
//   settings.max_parallel = 4;   // wins over WENDREL_MAX_PARALLEL
//   settings.progress = [](std::size_t done, std::size_t total) {
//     std::cerr << "part " << done << " of " << total << " written\n";
//   };
//   const wendrel::GoogleTts tts("안녕하세요", "ko", std::nullopt, settings);
//
// What a setting leaves absent comes from the environment, read once, when
// the client is made; a client never reads it again.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace wendrel {

// The environment variables that give an absent setting its value.
inline constexpr std::string_view MAX_PARALLEL_ENV = "WENDREL_MAX_PARALLEL";
inline constexpr std::string_view CA_BUNDLE_ENV = "WENDREL_CA_BUNDLE";
// The most parts that may be asked for at once.
inline constexpr int MAX_PARALLEL = 16;

struct TransferSettings {
  // How many parts may be in flight at once, 1 to MAX_PARALLEL. Absent:
  // WENDREL_MAX_PARALLEL when it is set and not empty, else 1. The output is
  // the same whatever the number: the parts' audio in text order, each part
  // only after every earlier one, and a failed part leaves every earlier part
  // written and nothing of it or later ones.
  std::optional<int> max_parallel;
  // A part's audio must have arrived whole within this time of its request,
  // over and above the 15-second limit on connecting and the giving-up on a
  // transfer that stands still; past it the request has failed.
  std::chrono::milliseconds part_time_limit = std::chrono::seconds(60);
  // The most bytes a part's audio may hold, counted after any content coding
  // is undone; past it the request has failed.
  std::size_t part_size_limit = std::size_t{16} << 20;
  // A PEM file of the certificate authorities to trust instead of the
  // system's. Absent: the file WENDREL_CA_BUNDLE names when it is set and not
  // empty, else the system's authorities. Certificate and host name are
  // verified whatever is set.
  std::optional<std::filesystem::path> ca_bundle;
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

// What a client keeps of `settings`: each absent setting filled in from the
// environment as it is now, as described above, so that max_parallel always
// holds a value. Throws std::invalid_argument, naming the setting or the
// variable, for a number of parts in flight that is not an integer from 1
// to MAX_PARALLEL; a variable is not read when its setting is given.
//
//   TransferSettings given;
//   given.max_parallel = 4;
//   with_environment(given).max_parallel == 4   // whatever WENDREL_MAX_PARALLEL says
[[nodiscard]] TransferSettings with_environment(TransferSettings settings);

}  // namespace wendrel
