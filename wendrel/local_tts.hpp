#pragma once

// The local voice: espeak-ng's Korean voice reads a text of any length on
// this machine, with no network, and LAME encodes it into one MP3 stream.
//
//   const wendrel::LocalTts tts("안녕하세요");   // the female voice
//   tts.save("sound.mp3");
//
//   const wendrel::LocalTts male("안녕하세요", "ko",
//   wendrel::LocalVoice(wendrel::VoiceGender::MALE));
//
// The MP3 is mono at the synthesiser's own rate (22 050 Hz with espeak-ng's
// voices, which makes it MPEG-2 Layer III), constant LOCAL_TTS_BITRATE_KBPS,
// without tags. Speech and encoding overlap on two threads, and the audio is
// written as it is made: the memory a call needs does not grow with the
// length of the text beyond the text itself.

#include <cstddef>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wendrel/errors.hpp"
#include "wendrel/transfer.hpp"

namespace wendrel {

// The most characters (code points) in one part, as for the online voices,
// so that all voices pause at the same places.
inline constexpr std::size_t LOCAL_TTS_MAX_CHARS = 100;

// The MP3's constant bit rate.
inline constexpr int LOCAL_TTS_BITRATE_KBPS = 48;

// The espeak-ng voice variants of each gender: clearly apart in pitch (about
// 80 to 120 Hz against 140 to 240 Hz) and in the formants.
inline constexpr std::string_view LOCAL_TTS_MALE_VARIANT = "m3";
inline constexpr std::string_view LOCAL_TTS_FEMALE_VARIANT = "f3";

// The local voice could not speak: its voice data is missing, espeak-ng would
// not start or failed, or LAME failed. A failed speech request like the
// online voices' errors, but never with a response: no service is asked.
struct LocalTtsError : SpeechError {
  explicit LocalTtsError(const std::string& message) : SpeechError(message) {}
};

enum class VoiceGender { FEMALE, MALE };

struct LocalVoice {
  LocalVoice() = default;
  explicit LocalVoice(VoiceGender voice_gender, std::filesystem::path folder = {})
      : gender(voice_gender), data_folder(std::move(folder)) {}

  VoiceGender gender = VoiceGender::FEMALE;
  // espeak-ng's data folder (the one holding phontab, ko_dict, lang/ and
  // voices/, or a folder holding such an espeak-ng-data folder); empty for
  // the system's. One process speaks from one data folder: the first call
  // that speaks chooses it, and a later call naming another one fails with
  // LocalTtsError.
  std::filesystem::path data_folder;
};

class LocalTts {
 public:
  // Throws std::invalid_argument "No text to speak" for an empty text, the
  // byte offset of the first flaw for a text that is not UTF-8, and
  // "Language not supported: <lang>" for any language but Korean ("ko", in
  // any case). The voice data is looked at only when the text is spoken.
  explicit LocalTts(std::string text, std::string lang = "ko", LocalVoice voice = {},
                    TransferSettings transfer = {});

  // Writes the MP3 audio of the whole text to `fp`; neither flushes nor
  // closes it. `transfer.progress` is told (done, total) on this thread each
  // time a part has been written. Throws std::runtime_error "No text left to
  // read" when the cutting leaves nothing to speak, LocalTtsError when the
  // voice data is missing or synthesis or encoding fails, and
  // std::ios_base::failure when `fp` fails; what progress throws passes
  // through unchanged. After a failure `fp` holds part of the audio.
  void write_to_fp(std::ostream& fp) const;
  // The same, ended by a stop request from another thread within a fraction
  // of a second: Cancelled is thrown.
  void write_to_fp(std::ostream& fp, std::stop_token stop) const;

  // Writes the audio into the file at `file`, which takes its place only
  // once the audio is complete: after any failure or a stop the file there is
  // as it was before. It grows in a temporary beside it, as GoogleTts::save
  // does (permission bits kept, a link replaced, not followed); a file that
  // cannot be made is a std::filesystem::filesystem_error. The voice data is
  // checked before the file is touched.
  void save(const std::filesystem::path& file) const;
  void save(const std::filesystem::path& file, std::stop_token stop) const;

  // What espeak-ng reads, one synthesis each, in order: the text cut as the
  // online voices cut it (the same pre-processors, tokenizer, cleaning and
  // cutting into parts of at most LOCAL_TTS_MAX_CHARS characters), without
  // the empty parts. Within a part each run of ideographic spaces becomes
  // "; ", which espeak-ng reads as a pause (it reads an ideographic space as
  // a word space); every part ends in a pause of its own. Only what the
  // Korean voice reads as Korean or as a pause is kept: Hangul, ASCII letters
  // and digits (full-width ones become ASCII), the marks it pauses at
  // (。、.,!?:; and the like, ASCII brackets, quotes and hyphen). Anything
  // else it would read by name, in English ("Japanese letter" for a kana
  // such as っ, "Chinese letter" for a kanji, "asterisk"): a run of such
  // characters and white space is one word space, which says nothing, and a
  // part left with nothing to say is dropped.
  //   LocalTts("가나\u3000다라。마").parts() == {"가나; 다라。마"}
  //   LocalTts("가っ나 * 다１").parts() == {"가 나 다1"}
  [[nodiscard]] std::vector<std::string> parts() const;

  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  [[nodiscard]] const std::string& lang() const noexcept { return lang_; }
  [[nodiscard]] const LocalVoice& voice() const noexcept { return voice_; }
  [[nodiscard]] const TransferSettings& transfer_settings() const noexcept { return transfer_; }

 private:
  std::string text_;
  std::string lang_;
  LocalVoice voice_;
  TransferSettings transfer_;

  void speak(std::ostream& out, const std::vector<std::string>& parts, int sample_rate,
             const std::stop_token& stop) const;
};

}  // namespace wendrel
