/*
 * Support for speech tests: a log recorder, whole-file helpers and the exact Japanese blocks to
 * compare with. Inserts arrive through the recorder's sink, and text() gives back the joined log.
 * Since inserts go in front, an expected log is written with the latest block first.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/core/log_sink.hpp"
#include "app/core/speech/speech_stage.hpp"
#include "app/tests/support/temp_dir.hpp"

namespace tavimo::testing {

// Collects the inserts of a message log and reads the log back as the window
// would show it, newest insert on top.
class LogRecorder {
 public:
  [[nodiscard]] LogSink sink() {
    // The lambda holds a bare pointer to this recorder, which must outlive every copy of the sink.
    return [this](std::string insert) {
      std::lock_guard lock(mutex_);
      // Inserting "a" and then "b" leaves "ba".
      text_.insert(0, insert);
    };
  }
  [[nodiscard]] std::string text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  // Mutable so that the const text() can lock it too.
  mutable std::mutex mutex_;
  std::string text_;
};

using test::TempDir;

inline void write_file(const std::filesystem::path& file, const std::string& bytes) {
  // The stream's destructor flushes and closes the file before the caller goes on.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

[[nodiscard]] inline std::string read_file(const std::filesystem::path& file) {
  // A file that cannot be opened reads as an empty string, just like an empty one.
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The error block for audio that was not generated, as the log reads it.
inline const std::string SPEECH_FAILED_BLOCK =
    "\n"
    "　※エラー\n"
    "　---------------------------------------\n"
    "　何らかの理由で、音声ファイルは生成されま\n"
    "　せんでした。インターネットに繋がっている\n"
    "　か確認してください。変換が正常に行われて\n"
    "　いれば、変換結果は下記に表示されているは\n"
    "　ずです。差分モードを仕様している場合は変\n"
    "　更があったか確認してください。\n"
    "　---------------------------------------\n"
    "\n";

inline const std::string SOUND_MISSING_BLOCK =
    "\n"
    "　※エラー\n"
    "　----------------------------------\n"
    "　音声ファイルが生成されていません。\n"
    "　最初に変換を行ってください。\n"
    "　----------------------------------\n"
    "\n";

inline const std::string BANNER =
    "++++++++++++++++++++++++++++++++++++++++++++\n"
    "+　音声を生成しています……　　　　　　　　+\n"
    "+　しばらくお待ちください……　　　　　　　+\n"
    "+　これには時間がかかる場合があります……　+\n"
    "++++++++++++++++++++++++++++++++++++++++++++\n"
    "\n";

inline const std::string SUCCESS_LINE = "\n　+音声が生成されました。\n\n";

}  // namespace tavimo::testing
