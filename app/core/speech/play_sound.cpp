#include "app/core/speech/play_sound.hpp"

#include <system_error>

#include "app/core/log/log_frames.hpp"
#include "app/core/paths.hpp"

namespace tavimo {

void play_sound(const std::filesystem::path& save_dir, const FileOpener& open, const LogSink& log) {
  const std::filesystem::path sound = save_dir / SOUND_MP3;
  std::error_code error;
  // A folder or an unreadable entry under that name is no audio to play.
  if (std::filesystem::is_regular_file(sound, error)) {
    open(sound);
    return;
  }
  show_error_block(log, play_error_dash_line(),
                   {"　音声ファイルが生成されていません。", "　最初に変換を行ってください。"});
}

}  // namespace tavimo
