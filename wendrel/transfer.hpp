#pragma once

// How a speech client's requests go out: the bounds every part's answer must
// keep. Both clients take these settings.
//
//   wendrel::Wendrel tts("안녕하세요");
//   wendrel::TransferSettings settings;
//   settings.part_time_limit = std::chrono::seconds(20);
//   tts.set_transfer_settings(settings);

#include <chrono>
#include <cstddef>

namespace wendrel {

struct TransferSettings {
  // A part's audio must have arrived whole within this time of its request,
  // over and above the 15-second limit on connecting and the giving-up on a
  // transfer that stands still; past it the request has failed.
  std::chrono::milliseconds part_time_limit = std::chrono::seconds(60);
  // The most bytes a part's audio may hold, counted after any content coding
  // is undone; past it the request has failed.
  std::size_t part_size_limit = std::size_t{16} << 20;
};

}  // namespace wendrel
