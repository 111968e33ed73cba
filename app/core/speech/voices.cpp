#include "app/core/speech/voices.hpp"

#include <memory>
#include <string>
#include <utility>

#include "app/core/speech/google_tts.hpp"
#include "wendrel/tts.hpp"

namespace tavimo {
namespace {

class PapagoClient final : public SpeechClient {
 public:
  explicit PapagoClient(const std::string& text) : client_(text, "ko") {}
  void save(const std::filesystem::path& file) const override { client_.save(file); }

 private:
  wendrel::Wendrel client_;
};

}  // namespace

SpeechClientFactory papago_voice() {
  return [](const std::string& text) -> std::unique_ptr<SpeechClient> {
    return std::make_unique<PapagoClient>(text);
  };
}

SpeechVoices online_voices() { return SpeechVoices{papago_voice(), google_voice()}; }

}  // namespace tavimo
