#include "app/core/speech/voices.hpp"

#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>

#include "wendrel/google_tts.hpp"
#include "wendrel/tts.hpp"

namespace tavimo {
namespace {

// Four parts in flight: a long text's audio arrives about four times sooner
// from a slow service; WENDREL_MAX_PARALLEL, when set, still decides.
wendrel::TransferSettings program_transfer(SpeechProgress progress) {
  wendrel::TransferSettings settings;
  settings.max_parallel = 4;
  settings.progress = std::move(progress);
  return settings;
}

class PapagoClient final : public SpeechClient {
 public:
  PapagoClient(const std::string& text, SpeechProgress progress) : client_(text, "ko") {
    client_.set_transfer_settings(program_transfer(std::move(progress)));
  }
  void save(const std::filesystem::path& file, std::stop_token stop) const override {
    client_.save(file, std::move(stop));
  }

 private:
  wendrel::Wendrel client_;
};

class GoogleClient final : public SpeechClient {
 public:
  GoogleClient(const std::string& text, SpeechProgress progress) : client_(text, "ko") {
    client_.set_transfer_settings(program_transfer(std::move(progress)));
  }
  void save(const std::filesystem::path& file, std::stop_token stop) const override {
    client_.save(file, std::move(stop));
  }

 private:
  wendrel::GoogleTts client_;
};

}  // namespace

SpeechClientFactory papago_voice(SpeechProgress progress) {
  return
      [progress = std::move(progress)](const std::string& text) -> std::unique_ptr<SpeechClient> {
        return std::make_unique<PapagoClient>(text, progress);
      };
}

SpeechClientFactory google_voice(SpeechProgress progress) {
  return
      [progress = std::move(progress)](const std::string& text) -> std::unique_ptr<SpeechClient> {
        return std::make_unique<GoogleClient>(text, progress);
      };
}

SpeechVoices online_voices() { return SpeechVoices{papago_voice(), google_voice()}; }

}  // namespace tavimo
