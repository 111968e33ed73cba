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

// The one place where a voice hands the stop request to the library's client.
// TODO(merge): pass `stop` to the clients' cancellable save once the library
// has it; until then a request in flight runs to its own time-out.
template <class Client>
void save_cancellable(const Client& client, const std::filesystem::path& file,
                      std::stop_token stop) {
  if (stop.stop_requested()) throw std::runtime_error("the speech request was cancelled");
  client.save(file);
}

class PapagoClient final : public SpeechClient {
 public:
  explicit PapagoClient(const std::string& text) : client_(text, "ko") {}
  void save(const std::filesystem::path& file, std::stop_token stop) const override {
    save_cancellable(client_, file, std::move(stop));
  }

 private:
  wendrel::Wendrel client_;
};

class GoogleClient final : public SpeechClient {
 public:
  explicit GoogleClient(const std::string& text) : client_(text, "ko") {}
  void save(const std::filesystem::path& file, std::stop_token stop) const override {
    save_cancellable(client_, file, std::move(stop));
  }

 private:
  wendrel::GoogleTts client_;
};

}  // namespace

SpeechClientFactory papago_voice() {
  return [](const std::string& text) -> std::unique_ptr<SpeechClient> {
    return std::make_unique<PapagoClient>(text);
  };
}

SpeechClientFactory google_voice() {
  return [](const std::string& text) -> std::unique_ptr<SpeechClient> {
    return std::make_unique<GoogleClient>(text);
  };
}

SpeechVoices online_voices() { return SpeechVoices{papago_voice(), google_voice()}; }

}  // namespace tavimo
