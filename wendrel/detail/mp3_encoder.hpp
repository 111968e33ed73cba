#pragma once

// The one way into LAME: 16-bit mono samples in, MP3 bytes out.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

struct lame_global_struct;

namespace wendrel::detail {

// A constant-bit-rate mono MP3 stream at the samples' own rate, without tags,
// set for speed rather than the last bit of quality. Each encoder is used by
// one thread; every LAME call of the process holds one lock, since LAME
// keeps tables that every encoder's set-up writes anew.
class Mp3Encoder {
 public:
  // Throws wendrel::LocalTtsError when LAME refuses the settings.
  Mp3Encoder(int sample_rate, int kbps);
  ~Mp3Encoder();
  Mp3Encoder(const Mp3Encoder&) = delete;
  Mp3Encoder& operator=(const Mp3Encoder&) = delete;

  // The MP3 bytes that are ready once `samples` are in: none, or a few
  // frames. The view lasts until the next call. Throws wendrel::LocalTtsError.
  [[nodiscard]] std::string_view encode(std::span<const short> samples);
  // The rest of the stream; call it once, last.
  [[nodiscard]] std::string_view finish();

 private:
  lame_global_struct* lame_ = nullptr;
  std::vector<unsigned char> buffer_;
};

}  // namespace wendrel::detail
