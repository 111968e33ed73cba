#pragma once

// What the tests of the local voice look at in its MP3: the frames as the
// format lays them out, and the samples as a standard decoder (mpg123)
// gives them back.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace wendrel::testing {

// The frame headers of an MP3 stream without tags.
struct Mp3Frames {
  std::size_t frames = 0;
  std::size_t samples = 0;  // per channel, 576 or 1152 a frame
  int version = 0;          // 1 for MPEG-1, 2 for MPEG-2, 25 for MPEG-2.5
  int layer = 0;
  int sample_rate = 0;
  int kbps = 0;
  bool mono = false;
  bool constant = true;  // every frame has the first one's rate, bit rate and mode
  std::string flaw;      // why the bytes are not one run of frames; empty when they are

  [[nodiscard]] double seconds() const {
    return sample_rate == 0 ? 0 : static_cast<double>(samples) / sample_rate;
  }
};

// Walks the stream frame by frame from its first byte to its last.
[[nodiscard]] Mp3Frames read_frames(std::string_view mp3);

// The samples that mpg123 decodes from `file` (16-bit, mono, at the file's
// rate). Fails the test when mpg123 cannot be run or fails.
[[nodiscard]] std::vector<std::int16_t> decode_with_mpg123(const std::filesystem::path& file);

// The root mean square of `samples`.
[[nodiscard]] double loudness(const std::vector<std::int16_t>& samples);

// The stretches of at least `min_seconds` in which every 10 ms is all but
// silent, leaving out those that touch either end.
[[nodiscard]] std::size_t inner_pauses(const std::vector<std::int16_t>& samples, int sample_rate,
                                       double min_seconds);

// The median pitch in Hz over the voiced stretches, by autocorrelation, for
// voices from 60 to 400 Hz.
[[nodiscard]] double median_pitch(const std::vector<std::int16_t>& samples, int sample_rate);

}  // namespace wendrel::testing
