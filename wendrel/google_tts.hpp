#pragma once

// The Google speech client: Google Translate's text-to-speech service reads a
// text of any length into one MP3 stream.
//
//   const wendrel::GoogleTts tts("안녕하세요", "ko");
//   tts.save("sound.mp3");   // one HTTPS GET per part, over one connection
//
// It keeps the contract of every client of the library (speech_client.hpp).

#include <cstddef>
#include <filesystem>
#include <optional>
#include <ostream>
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
inline constexpr std::string_view GOOGLE_TTS_ENDPOINT_ENV = "WENDREL_GOOGLE_TTS_ENDPOINT";

// The most characters (code points) sent in one request.
inline constexpr std::size_t GOOGLE_TTS_MAX_CHARS = 100;

// A request that the service answered with an error status, or not at all.
// The message reads "<status> (<reason>) from TTS API" for an error status,
// "Audio broken off: <why>" for a body that stopped short and "Failed to
// connect: <why>" without any response; response() holds the status and the
// reason whenever a response came (for a broken-off body, its success status).
struct GoogleTtsError : SpeechError {
  using SpeechError::SpeechError;
};

// The base address in force now: WENDREL_GOOGLE_TTS_ENDPOINT when set and
// not empty, else GOOGLE_TTS_ENDPOINT.
[[nodiscard]] std::string google_tts_endpoint();

// The text is cut as Wendrel cuts it (the same pre-processors, tokenizer,
// cleaning and cutting) into parts of at most GOOGLE_TTS_MAX_CHARS
// characters; empty parts are not requested. The MP3 audio of the parts is
// written one after another. The server's certificate is checked against the
// system's authorities, or those that the settings name.
class GoogleTts {
 public:
  // Throws std::invalid_argument "No text to speak" for an empty text, and for
  // a text that is not UTF-8, an empty language, or a base address that is
  // not https; then for `transfer` (or, where it leaves a setting absent, the
  // environment) asking for a number of parts in flight outside
  // 1..MAX_PARALLEL. The environment is read here and never again by this
  // client: `endpoint` defaults to google_tts_endpoint() at this moment, and
  // what `transfer` leaves absent is filled in as transfer.hpp says.
  explicit GoogleTts(std::string text, std::string lang = "ko",
                     std::optional<std::string> endpoint = std::nullopt,
                     TransferSettings transfer = {});

  // Writes the MP3 audio of every part to `out`, one part after another, in
  // writes of at most 1024 bytes; neither flushes nor closes `out`. Up to
  // transfer_settings().max_parallel parts are asked for at once; the output
  // is the same whatever the number. Throws std::runtime_error "No text to
  // send to TTS API" when nothing of the text is left to read (before any
  // request), TypeError when `out` has failed before anything is written,
  // GoogleTtsError when a request fails and std::ios_base::failure when a
  // write to `out` fails; the parts before the failure are already written.
  void write_to_fp(std::ostream& out) const;
  // The same, ended by a stop request from another thread: the request in
  // flight is abandoned at once and Cancelled is thrown; parts before it are
  // already written.
  void write_to_fp(std::ostream& out, std::stop_token stop) const;

  // Writes the audio of the whole text to `file`, replacing it only once every
  // part has arrived: after any failure or a cancel the path holds what it
  // held before (an earlier file unchanged, or nothing), never a part of the
  // audio. So an earlier audio outlives a failed request; a caller that must
  // not keep it removes the file itself. The audio grows in a temporary file
  // beside it that then takes its place, as Wendrel::save does: permission
  // bits kept, a link replaced, not followed; a file that cannot be made is a
  // std::filesystem::filesystem_error before any request. Throws what
  // write_to_fp throws (the output being the temporary file), and checks for
  // text to read before it touches anything.
  void save(const std::filesystem::path& file) const;
  // The same, ended by a stop request as write_to_fp is.
  void save(const std::filesystem::path& file, std::stop_token stop) const;

  // The texts sent, one request each, in order.
  [[nodiscard]] std::vector<std::string> parts() const;

  // The address of the request for part `index` of `total`.
  //   GoogleTts("가", "ko", "https://h/tts").request_url("가 나", 0, 1) ==
  //     "https://h/tts?ie=UTF-8&client=tw-ob&tl=ko&total=1&idx=0&textlen=3&q=%EA%B0%80%20%EB%82%98"
  [[nodiscard]] std::string request_url(std::string_view part, std::size_t index,
                                        std::size_t total) const;

  // The settings of this client's requests as it keeps them, with what the
  // caller left absent filled in from the environment (max_parallel always
  // holds a value).
  [[nodiscard]] const TransferSettings& transfer_settings() const noexcept { return transfer_; }

  [[nodiscard]] const std::string& text() const { return text_; }
  [[nodiscard]] const std::string& lang() const { return lang_; }
  [[nodiscard]] const std::string& endpoint() const { return endpoint_; }

 private:
  std::string text_;
  std::string lang_;
  std::string endpoint_;
  TransferSettings transfer_;

  void write_parts(std::ostream& out, const std::vector<std::string>& texts,
                   const std::stop_token& stop) const;
};

}  // namespace wendrel
