/*
 * Examines MP3 output in two independent ways. read_frames parses the frame headers itself and
 * stops at the first flaw, while decode_with_mpg123 runs the external decoder and collects its
 * samples through a pipe. loudness, inner_pauses and median_pitch then measure such samples. The
 * last two turn times into sample counts with the rate their caller passes, so it must be the rate
 * of the decoded audio.
 */
#include "wendrel/tests/support/mp3_audio.hpp"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

extern char** environ;

namespace wendrel::testing {
namespace {

// Both bit rate tables are indexed by the header's four-bit field. read_frames refuses 0 and 15
// before the lookup, so entry 0 only keeps the positions right and 15 needs no entry.
constexpr std::array<int, 15> KBPS_MPEG1 = {0,   32,  40,  48,  56,  64,  80, 96,
                                            112, 128, 160, 192, 224, 256, 320};
constexpr std::array<int, 15> KBPS_MPEG2 = {0,  8,  16, 24,  32,  40,  48, 56,
                                            64, 80, 96, 112, 128, 144, 160};
constexpr std::array<int, 3> RATES_MPEG1 = {44100, 48000, 32000};

}  // namespace

// After a flaw the counts cover the whole frames before it. Empty input gives zero frames and no
// flaw, so a caller has to check both.
Mp3Frames read_frames(std::string_view mp3) {
  Mp3Frames result;
  std::size_t at = 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(mp3[at + i]); };
  while (at < mp3.size()) {
    const std::string where = " at byte " + std::to_string(at);
    if (mp3.size() - at < 4 || byte(0) != 0xFF || (byte(1) & 0xE0) != 0xE0) {
      result.flaw = "no frame header" + where;
      return result;
    }
    const int version_bits = (byte(1) >> 3) & 3;
    const int layer_bits = (byte(1) >> 1) & 3;
    const int kbps_index = byte(2) >> 4;
    const int rate_index = (byte(2) >> 2) & 3;
    const int padding = (byte(2) >> 1) & 1;
    const bool mono = (byte(3) >> 6) == 3;
    if (version_bits == 1 || layer_bits != 1 || kbps_index == 0 || kbps_index == 15 ||
        rate_index == 3) {
      result.flaw = "not a Layer III frame with a bit rate" + where;
      return result;
    }
    // Bits 3, 2 and 0 remain here, as 1 was refused above. The lower versions halve or quarter the
    // rate: 44100 becomes 22050 or 11025.
    const int version = version_bits == 3 ? 1 : version_bits == 2 ? 2 : 25;
    const int divisor = version == 1 ? 1 : version == 2 ? 2 : 4;
    const int rate = RATES_MPEG1.at(rate_index) / divisor;
    const int kbps = (version == 1 ? KBPS_MPEG1 : KBPS_MPEG2).at(kbps_index);
    const std::size_t samples = version == 1 ? 1152 : 576;
    // The multiplication comes before the division, which rounds down: MPEG-1 at 128 kbps and
    // 44100 Hz gives 1152 / 8 * 1000 * 128 / 44100 = 417 bytes, or 418 with padding.
    const auto length = static_cast<std::size_t>(samples / 8 * 1000 * kbps / rate + padding);
    if (result.frames == 0) {
      result.version = version;
      result.layer = 3;
      result.sample_rate = rate;
      result.kbps = kbps;
      result.mono = mono;
    } else if (version != result.version || rate != result.sample_rate || kbps != result.kbps ||
               mono != result.mono) {
      result.constant = false;
    }
    if (mp3.size() - at < length) {
      result.flaw = "a frame cut off" + where;
      return result;
    }
    ++result.frames;
    result.samples += samples;
    at += length;
  }
  return result;
}

std::vector<std::int16_t> decode_with_mpg123(const std::filesystem::path& file) {
  std::vector<std::int16_t> samples;
  std::array<int, 2> pipe_ends{};
  if (::pipe(pipe_ends.data()) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return samples;
  }
  // The child gets the pipe's write end as its stdout and closes both original descriptors.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
  std::string program = WENDREL_MPG123_PROGRAM;
  std::string quiet = "-q";
  std::string raw = "-s";  // raw 16-bit samples on stdout
  std::string path = file.string();
  std::array<char*, 5> argv = {program.data(), quiet.data(), raw.data(), path.data(), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  // The parent's own write end is closed before reading starts: while it stayed open, read would
  // never report the end of the data.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  // posix_spawn returns its error number, so the message uses that and not errno.
  if (spawned != 0) {
    ::close(pipe_ends[0]);
    ADD_FAILURE() << "cannot run " << program << ": " << std::strerror(spawned);
    return samples;
  }
  std::string bytes;
  std::array<char, 65536> buffer{};
  // The pipe is drained before waitpid, because a decoder facing a full pipe blocks until someone
  // reads, and waiting first could hang both sides.
  for (;;) {
    const ssize_t got = ::read(pipe_ends[0], buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "mpg123 failed on " << path;
  samples.resize(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

// Squares are summed as doubles, which a long recording cannot overflow as it would an integer of
// 32 bits. No samples count as silence.
double loudness(const std::vector<std::int16_t>& samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (const std::int16_t sample : samples) sum += static_cast<double>(sample) * sample;
  return std::sqrt(sum / static_cast<double>(samples.size()));
}

std::size_t inner_pauses(const std::vector<std::int16_t>& samples, int sample_rate,
                         double min_seconds) {
  // Windows last 10 ms: at 24000 Hz each has 240 samples, and 0.25 seconds ask for 25 quiet
  // windows in a row.
  const auto window = static_cast<std::size_t>(sample_rate / 100);
  const auto min_windows = static_cast<std::size_t>(std::lround(min_seconds * 100));
  std::vector<bool> quiet;
  // A last stretch shorter than a window is not judged.
  for (std::size_t at = 0; at + window <= samples.size(); at += window) {
    const std::vector<std::int16_t> stretch(
        samples.begin() + static_cast<std::ptrdiff_t>(at),
        samples.begin() + static_cast<std::ptrdiff_t>(at + window));
    quiet.push_back(loudness(stretch) < 50);
  }
  std::size_t pauses = 0;
  std::size_t at = 0;
  while (at < quiet.size() && quiet[at]) ++at;  // silence before the first sound
  while (at < quiet.size()) {
    std::size_t run = 0;
    while (at < quiet.size() && quiet[at]) ++run, ++at;
    if (at < quiet.size() && run >= min_windows) ++pauses;  // a run up to the end is left out
    while (at < quiet.size() && !quiet[at]) ++at;
  }
  return pauses;
}

double median_pitch(const std::vector<std::int16_t>& samples, int sample_rate) {
  // At 24000 Hz a frame has 960 samples and the lags run from 60 (400 Hz) to 400 (60 Hz).
  const auto frame = static_cast<std::size_t>(sample_rate / 25);  // 40 ms
  const auto shortest = static_cast<std::size_t>(sample_rate / 400);
  const auto longest = static_cast<std::size_t>(sample_rate / 60);
  std::vector<double> pitches;
  // The bound keeps room for the longest lag, since the correlation reads that far past the
  // frame's end.
  for (std::size_t at = 0; at + frame + longest <= samples.size(); at += frame) {
    double energy = 0;
    for (std::size_t i = 0; i < frame; ++i)
      energy += static_cast<double>(samples[at + i]) * samples[at + i];
    // This compares the mean square with 1000 squared, which is a loudness of 1000 without taking
    // the root.
    if (energy / static_cast<double>(frame) < 1000.0 * 1000.0) continue;  // not voiced enough
    double best = 0;
    std::size_t best_lag = 0;
    for (std::size_t lag = shortest; lag <= longest; ++lag) {
      double sum = 0;
      for (std::size_t i = 0; i < frame; ++i) {
        sum += static_cast<double>(samples[at + i]) * samples[at + i + lag];
      }
      // Only a positive sum can win, and on a tie the shorter lag stays. If none is positive,
      // best_lag stays 0 and the frame gives no pitch.
      if (sum > best) best = sum, best_lag = lag;
    }
    // Periodic enough: the best lag keeps at least half the energy.
    if (best_lag != 0 && best > 0.5 * energy) {
      pitches.push_back(static_cast<double>(sample_rate) / static_cast<double>(best_lag));
    }
  }
  if (pitches.empty()) return 0;
  // Only the middle element has to be in its sorted place. With an even count that is the upper of
  // the two middle pitches.
  std::nth_element(pitches.begin(),
                   pitches.begin() + static_cast<std::ptrdiff_t>(pitches.size() / 2),
                   pitches.end());
  return pitches[pitches.size() / 2];
}

}  // namespace wendrel::testing
