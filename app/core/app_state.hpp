#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "app/core/readers/readers.hpp"

namespace tavimo {

// The window's two choices that together pick the voice that reads
// sound.mp3; the table of voices (speech/voices.hpp) says which voice each
// pair is.

// Where the voice comes from: the ⚙ menu's 音声 section, kept across runs.
// Online voices need a network; the voice on this machine needs none.
enum class VoiceSource {
  online,
  local,
};

// Which of the source's voices reads: the radio buttons "男" and "女".
enum class SpeakerGender { male, female };

// The voice the two choices pick together, as a job takes them when it
// starts: a choice made while it runs is for the next job.
struct VoiceChoice {
  VoiceSource source = VoiceSource::online;
  SpeakerGender gender = SpeakerGender::male;

  bool operator==(const VoiceChoice&) const = default;
};

// The program-wide values that the window, the conversion jobs, the speech
// stage and the folder watch share. One object for the whole run; every field
// is read and written whole under one lock, so any thread may use it.
class AppState {
 public:
  // Full path of the chosen input file; empty at start and after a cancelled dialog.
  [[nodiscard]] std::string iniFile() const { return get(&Values::iniFile); }
  void set_iniFile(std::string value) { set(&Values::iniFile, std::move(value)); }

  // Folder and file-name parts of iniFile; absent until the first file choice.
  [[nodiscard]] std::optional<std::string> target_dir() const { return get(&Values::target_dir); }
  void set_target_dir(std::string value) { set(&Values::target_dir, {std::move(value)}); }
  [[nodiscard]] std::optional<std::string> target_file() const { return get(&Values::target_file); }
  void set_target_file(std::string value) { set(&Values::target_file, {std::move(value)}); }

  // The voice choice: absent until a radio button is clicked, then 0 or 1.
  // Only 1 is "女" (SpeakerGender::female); with the source it picks the voice.
  [[nodiscard]] std::optional<int> var_num() const { return get(&Values::var_num); }
  void set_var_num(int value) { set(&Values::var_num, {value}); }

  // Auto mode: absent until the check button is first used; only true is on.
  [[nodiscard]] std::optional<bool> var_check() const { return get(&Values::var_check); }
  void set_var_check(bool value) { set(&Values::var_check, {value}); }

  // The play flag, "play" or "stop".
  [[nodiscard]] std::string var_btn1() const { return get(&Values::var_btn1); }
  void set_var_btn1(std::string value) { set(&Values::var_btn1, std::move(value)); }

  // The reader and the voice's source the user chose in the window's
  // settings; the default reader and the online voices until then.
  [[nodiscard]] KanaReaderChoice reader() const { return get(&Values::reader); }
  void set_reader(KanaReaderChoice value) { set(&Values::reader, value); }
  [[nodiscard]] VoiceSource voice_source() const { return get(&Values::voice_source); }
  void set_voice_source(VoiceSource value) { set(&Values::voice_source, value); }

  // The source and the gender as they stand now, read together; the empty
  // choice of the radio buttons at start is "男".
  [[nodiscard]] VoiceChoice voice_choice() const {
    std::lock_guard lock(mutex_);
    const bool female = values_.var_num && *values_.var_num == 1;
    return {values_.voice_source, female ? SpeakerGender::female : SpeakerGender::male};
  }

  // The state in which the check button is created; never changes.
  [[nodiscard]] std::string checkON() const { return get(&Values::checkON); }

 private:
  struct Values {
    std::string iniFile;
    std::optional<std::string> target_dir;
    std::optional<std::string> target_file;
    std::optional<int> var_num;
    std::optional<bool> var_check;
    std::string var_btn1 = "play";
    std::string checkON = "disable";
    KanaReaderChoice reader = DEFAULT_READER;
    VoiceSource voice_source = VoiceSource::online;
  };

  template <typename T>
  [[nodiscard]] T get(T Values::*field) const {
    std::lock_guard lock(mutex_);
    return values_.*field;
  }
  template <typename T>
  void set(T Values::*field, T value) {
    std::lock_guard lock(mutex_);
    values_.*field = std::move(value);
  }

  mutable std::mutex mutex_;
  Values values_;
};

}  // namespace tavimo
