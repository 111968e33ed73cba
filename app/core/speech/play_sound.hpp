#pragma once

#include <filesystem>

#include "app/core/log/log_sink.hpp"
#include "app/core/speech/speech.hpp"

namespace tavimo {

// Plays the last audio: hands save_dir/sound.mp3 to `open` (which returns
// without waiting for the playback), or, when there is no such file, shows the
// error block for a missing audio file and opens nothing. Callable from any
// thread; `open` and `log` must be too.
void play_sound(const std::filesystem::path& save_dir, const FileOpener& open, const LogSink& log);

}  // namespace tavimo
