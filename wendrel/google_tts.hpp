#pragma once

// The Google speech client: Google Translate's text-to-speech service reads a
// text of any length into one MP3 file.
//
//   const wendrel::GoogleTts tts("안녕하세요", "ko");
//   tts.save("sound.mp3");   // one HTTPS GET per part, over one connection

#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "wendrel/errors.hpp"
#include "wendrel/transfer.hpp"

namespace wendrel {

// The base address of Google Translate's speech service, and the environment
// variable that replaces it as a whole (for a test server, say); the query
// follows it directly.
inline constexpr std::string_view GOOGLE_TTS_ENDPOINT =
    "https://translate.google.com/translate_tts";
inline constexpr std::string_view GOOGLE_TTS_ENDPOINT_ENV = "TAVIMO_GOOGLE_TTS_ENDPOINT";

// The most characters (code points) sent in one request.
inline constexpr std::size_t GOOGLE_TTS_MAX_CHARS = 100;

// A request that the service answered with an error status, or not at all.
struct GoogleTtsError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The base address in force now: TAVIMO_GOOGLE_TTS_ENDPOINT when set and not
// empty, else GOOGLE_TTS_ENDPOINT.
[[nodiscard]] std::string google_tts_endpoint();

// The text is cut as Wendrel cuts it (the same pre-processors, tokenizer,
// cleaning and cutting) into parts of at most GOOGLE_TTS_MAX_CHARS
// characters; empty parts are not requested. The MP3 audio of the parts is
// written one after another. The server's certificate is checked against the
// system's authorities, or those of the PEM file that WENDREL_CA_BUNDLE
// names.
class GoogleTts {
 public:
  // Throws std::invalid_argument "No text to speak" for an empty text, and for
  // a text that is not UTF-8, an empty language, or a base address that is
  // not https. `endpoint` defaults to google_tts_endpoint() at this moment.
  explicit GoogleTts(std::string text, std::string lang = "ko",
                     std::optional<std::string> endpoint = std::nullopt);

  // Writes the audio of the whole text to `file`, replacing it only once every
  // part has arrived: after a failure the file is as it was before. The audio
  // grows in a temporary file beside it that then takes its place, as
  // Wendrel::save does: permission bits kept, a link replaced, not followed;
  // a file that cannot be made is a std::filesystem::filesystem_error. Up to
  // max_parallel_now(transfer_settings()) parts are asked for at once (an
  // invalid WENDREL_MAX_PARALLEL is a std::invalid_argument before any
  // request); the file is the same whatever the number. Throws
  // GoogleTtsError for a failed request, std::runtime_error when nothing of
  // the text is left to read or the file cannot be written.
  void save(const std::filesystem::path& file) const;
  // The same, ended by a stop request from another thread: the request in
  // flight is abandoned at once, Cancelled is thrown and the file is as it
  // was before.
  void save(const std::filesystem::path& file, std::stop_token stop) const;

  // The texts sent, one request each, in order.
  [[nodiscard]] std::vector<std::string> parts() const;

  // The address of the request for part `index` of `total`.
  //   GoogleTts("가", "ko", "https://h/tts").request_url("가 나", 0, 1) ==
  //     "https://h/tts?ie=UTF-8&client=tw-ob&tl=ko&total=1&idx=0&textlen=3&q=%EA%B0%80%20%EB%82%98"
  [[nodiscard]] std::string request_url(std::string_view part, std::size_t index,
                                        std::size_t total) const;

  // The bounds of this client's requests; the defaults until set. Set them
  // before the client is used, not while another thread uses it.
  [[nodiscard]] const TransferSettings& transfer_settings() const noexcept { return transfer_; }
  void set_transfer_settings(const TransferSettings& settings) { transfer_ = settings; }

  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] const std::string& lang() const { return lang_; }
  [[nodiscard]] const std::string& endpoint() const { return endpoint_; }

 private:
  std::string text_;
  std::string lang_;
  std::string endpoint_;
  TransferSettings transfer_;
};

}  // namespace wendrel
