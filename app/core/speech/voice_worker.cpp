// tavimo-voice male|female [DATA_FOLDER]: the voice on this machine (the
// speech library's LocalTts over espeak-ng and LAME) in a process of its own,
// so that what crashes espeak-ng (its data, damaged past what can be checked
// before use) ends this process and not the program. It reads the text from
// stdin and answers on stdout (see voice_wire.hpp); DATA_FOLDER is espeak-ng's
// data folder, the system's when it is not given. Started by the program's
// local voice alone.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>

#include "app/core/process/frames.hpp"
#include "app/core/speech/voice_wire.hpp"
#include "wendrel/errors.hpp"
#include "wendrel/local_tts.hpp"

namespace {

namespace wire = tavimo::voice_wire;

// The audio as 'A' frames on stdout, a buffer's worth each.
class AudioFrames final : public std::streambuf {
 public:
  AudioFrames() { setp(buffer_.data(), buffer_.data() + buffer_.size()); }

  // Sends what is buffered; false when nobody reads any more.
  bool drain() {
    const auto size = static_cast<std::size_t>(pptr() - pbase());
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return size == 0 ||
           tavimo::frames::write_all(
               STDOUT_FILENO,
               tavimo::frames::frame(wire::AUDIO, std::string_view(buffer_.data(), size)));
  }

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() ? 0 : -1; }

 private:
  std::array<char, 64 * 1024> buffer_{};
};

void send(std::string_view frame) {
  // A program that no longer reads has given this voice up.
  if (!tavimo::frames::write_all(STDOUT_FILENO, frame)) std::_Exit(1);
}

// Speaks `text` into frames on stdout, and says how it ended.
int speak(std::string text, wendrel::VoiceGender gender, const std::filesystem::path& data) {
  AudioFrames audio;
  std::ostream out(&audio);
  try {
    wendrel::TransferSettings settings;
    // Each part's audio goes before the word that it is written.
    settings.progress = [&](std::size_t done, std::size_t total) {
      if (!audio.drain()) std::_Exit(1);
      send(wire::progress(done, total));
    };
    const wendrel::LocalTts tts(std::move(text), "ko", wendrel::LocalVoice(gender, data),
                                std::move(settings));
    tts.write_to_fp(out);
    if (!audio.drain()) return 1;
    send(tavimo::frames::frame(wire::DONE, ""));
    return 0;
  } catch (const wendrel::LocalTtsError& error) {
    send(wire::failure(wire::FailureKind::voice, error.what()));
  } catch (const std::invalid_argument& error) {
    send(wire::failure(wire::FailureKind::refused, error.what()));
  } catch (const std::exception& error) {
    send(wire::failure(wire::FailureKind::other, error.what()));
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A voice whose program is gone has nobody to speak to.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const std::string_view variant = argc >= 2 ? argv[1] : "";
  if ((argc != 2 && argc != 3) || (variant != "male" && variant != "female")) {
    std::fputs("usage: tavimo-voice male|female [DATA_FOLDER]\n", stderr);
    return 2;
  }
  char kind = 0;
  std::string text;
  if (tavimo::frames::read_frame(STDIN_FILENO, wire::MOST_TEXT, kind, text) !=
          tavimo::frames::Received::frame ||
      kind != wire::TEXT)
    return 2;
  return speak(std::move(text),
               variant == "male" ? wendrel::VoiceGender::MALE : wendrel::VoiceGender::FEMALE,
               argc == 3 ? std::filesystem::path(argv[2]) : std::filesystem::path());
}
