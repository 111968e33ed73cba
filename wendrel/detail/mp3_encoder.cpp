#include "wendrel/detail/mp3_encoder.hpp"

#include <lame/lame.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "wendrel/local_tts.hpp"

namespace wendrel::detail {
namespace {

// LAME's quality scale runs from 0 (best, slowest) to 9; 7 encodes speech
// several times faster than the default and sounds the same at this rate.
constexpr int QUALITY = 7;

// Samples given to LAME in one call, and the output room it asks for them.
constexpr std::size_t CHUNK = 8192;
constexpr std::size_t OUTPUT_ROOM = CHUNK + CHUNK / 4 + 7200;

std::mutex& lame_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

Mp3Encoder::Mp3Encoder(int sample_rate, int kbps) : buffer_(OUTPUT_ROOM) {
  const std::lock_guard lock(lame_mutex());
  lame_ = lame_init();
  if (lame_ == nullptr) throw LocalTtsError("LAME could not start");
  lame_set_num_channels(lame_, 1);
  lame_set_mode(lame_, MONO);
  lame_set_in_samplerate(lame_, sample_rate);
  lame_set_out_samplerate(lame_, sample_rate);
  lame_set_VBR(lame_, vbr_off);
  lame_set_brate(lame_, kbps);
  lame_set_quality(lame_, QUALITY);
  // The audio goes out as it is made, so there is no going back to fill in
  // a header frame or tags at the end.
  lame_set_bWriteVbrTag(lame_, 0);
  lame_set_write_id3tag_automatic(lame_, 0);
  if (lame_init_params(lame_) < 0) {
    lame_close(lame_);
    throw LocalTtsError("LAME refuses a mono MP3 at " + std::to_string(sample_rate) + " Hz and " +
                        std::to_string(kbps) + " kbit/s");
  }
}

Mp3Encoder::~Mp3Encoder() {
  const std::lock_guard lock(lame_mutex());
  lame_close(lame_);
}

std::string_view Mp3Encoder::encode(std::span<const short> samples) {
  std::size_t made = 0;
  while (!samples.empty()) {
    const std::size_t count = std::min(samples.size(), CHUNK);
    if (buffer_.size() < made + OUTPUT_ROOM) buffer_.resize(made + OUTPUT_ROOM);
    int bytes = 0;
    {
      const std::lock_guard lock(lame_mutex());
      bytes = lame_encode_buffer(lame_, samples.data(), nullptr, static_cast<int>(count),
                                 buffer_.data() + made, static_cast<int>(OUTPUT_ROOM));
    }
    if (bytes < 0)
      throw LocalTtsError("LAME could not encode (error " + std::to_string(bytes) + ")");
    made += static_cast<std::size_t>(bytes);
    samples = samples.subspan(count);
  }
  return {reinterpret_cast<const char*>(buffer_.data()), made};
}

std::string_view Mp3Encoder::finish() {
  int bytes = 0;
  {
    const std::lock_guard lock(lame_mutex());
    bytes = lame_encode_flush(lame_, buffer_.data(), static_cast<int>(buffer_.size()));
  }
  if (bytes < 0) throw LocalTtsError("LAME could not finish (error " + std::to_string(bytes) + ")");
  return {reinterpret_cast<const char*>(buffer_.data()), static_cast<std::size_t>(bytes)};
}

}  // namespace wendrel::detail
