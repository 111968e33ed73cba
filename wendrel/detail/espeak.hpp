#pragma once

// The one way into espeak-ng. espeak-ng keeps its whole state (data folder,
// voice, buffers, the callback that takes its samples) in process-wide
// globals, so every use goes through here and holds one lock. It is started
// on first use, once per process, with one data folder; it is never shut
// down, since espeak-ng cannot reliably be started again in one process.

#include <filesystem>
#include <functional>
#include <span>
#include <stop_token>
#include <string>

namespace wendrel::detail::espeak {

struct Voice {
  std::filesystem::path data_folder;  // empty: the system's
  std::string language;               // "ko"
  std::string variant;                // from voices/!v, e.g. "m3"
};

// Takes each stretch of samples as espeak-ng makes it (about 50 ms of audio
// at most); returning false ends the synthesis.
using SampleSink = std::function<bool(std::span<const short> samples)>;

// Checks that the data `voice` needs is there (the phoneme data, the
// language's dictionary and voice, the variant), starts espeak-ng on first
// use, and gives its sample rate. Throws wendrel::LocalTtsError naming what is
// missing or what espeak-ng said; Cancelled when `stop` is requested while
// another synthesis holds espeak-ng.
[[nodiscard]] int prepare(const Voice& voice, std::stop_token stop);

// Speaks `text` (UTF-8; a NUL ends it) with `voice`, handing the samples to
// `sink` on this thread; waits for any other synthesis to end first. Returns
// false when it was stopped: by `sink`, or by `stop` while it waited.
// Throws wendrel::LocalTtsError when espeak-ng fails, or when `voice` lies in
// another data folder than the one espeak-ng was started with; what `sink`
// throws passes through.
[[nodiscard]] bool speak(const Voice& voice, const std::string& text, const SampleSink& sink,
                         std::stop_token stop);

}  // namespace wendrel::detail::espeak
