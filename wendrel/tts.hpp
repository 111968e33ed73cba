#pragma once

// The Papago speech client: a text of any length in, one MP3 stream out.
//
//   wendrel::Wendrel tts("안녕하세요");         // lang "ko", speaker "kyuri"
//   tts.save("sound.mp3");                      // one HTTPS GET per part
//
// Construction validates the settings without any network access; save() and
// write_to_fp() fetch the audio of each part of at most WENDREL_MAX_CHARS
// characters, in text order, over one connection, and append it. It keeps
// the contract of every client of the library (speech_client.hpp).

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "wendrel/errors.hpp"
#include "wendrel/transfer.hpp"

namespace wendrel {

// Named speeds on the service's scale: positive reads slower, negative faster.
// Any integer from -5 to 5 is accepted.
struct Speed {
  static constexpr int SLOW = 5;
  static constexpr int NORMAL = 0;
  static constexpr int FAST = -5;
};

// One pre-processor: a text-to-text operation and the name it shows in the
// debug records.
struct PreProcessor {
  std::string name;
  std::function<std::string(std::string_view)> run;
};
using PreProcessorList = std::vector<PreProcessor>;

// The operation that cuts a long text at punctuation, with the printable
// description it shows in the debug records.
struct TokenizerFunc {
  std::string description;
  std::function<std::vector<std::string>(std::string_view)> run;
};

// The shared defaults: the pre-processors tone_marks, end_of_line_hyphen,
// newline, abbreviations and word_sub, and the run of the one Tokenizer over
// the cases tone_marks, period_comma, colon and other_punctuation. Built once;
// every client made without its own shares these very objects, and GoogleTts
// cuts its texts with them too.
[[nodiscard]] const std::shared_ptr<const PreProcessorList>& default_pre_processor_funcs();
[[nodiscard]] const std::shared_ptr<const TokenizerFunc>& default_tokenizer_func();

// `speed` as the caller gives it: "slow", "normal", "fast" or an integer.
using SpeedArg = std::variant<std::string, int>;

class Wendrel {
 public:
  static constexpr std::size_t WENDREL_MAX_CHARS = 100;

  // The default Referer; WENDREL_REFERER, when set and not empty as a client
  // is made, replaces it for that client.
  static constexpr std::string_view DEFAULT_REFERER = "https://papago.naver.com/";
  static constexpr std::string_view REFERER_ENV = "WENDREL_REFERER";
  static constexpr std::string_view USER_AGENT =
      "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/47.0.2526.106 Safari/537.36";

  // The headers of every request, in order: Referer, User-Agent, with the
  // Referer in force now.
  [[nodiscard]] static std::vector<std::pair<std::string, std::string>> WENDREL_HEADERS();

  // Validates in this order and throws the first failure:
  //   - `text` absent or empty: AssertionError "No text to speak";
  //     not well-formed UTF-8: std::invalid_argument naming the byte offset;
  //   - `tld` not a host-name suffix (letters, digits, '-', inner '.'):
  //     std::invalid_argument;
  //   - with `lang_check`, `lang` (lowered) not a supported language:
  //     std::invalid_argument "Language not supported: <lang as given>";
  //   - no speaker for the language: std::invalid_argument
  //     "No speaker for language ...", and a warning for a gender the
  //     language lacks (its first speaker is used);
  //   - `speed` not "slow"/"normal"/"fast" nor an integer in -5..5:
  //     std::invalid_argument "Expected `speed` in ...";
  //   - a null `pre_processor_funcs` or `tokenizer_func`, or one without an
  //     operation: TypeError;
  //   - `transfer` (or, where it leaves a setting absent, the environment)
  //     asking for a number of parts in flight outside 1..MAX_PARALLEL:
  //     std::invalid_argument naming the setting or the variable.
  // The environment is read here and never again by this client: the base
  // address (WENDREL_ENDPOINT, see translate_base), the Referer
  // (WENDREL_REFERER) and what `transfer` leaves absent (transfer.hpp).
  explicit Wendrel(
      std::optional<std::string> text, std::string lang = "ko", std::string tld = "com",
      SpeedArg speed = std::string("normal"), std::string gender = "f", bool lang_check = true,
      std::shared_ptr<const PreProcessorList> pre_processor_funcs = default_pre_processor_funcs(),
      std::shared_ptr<const TokenizerFunc> tokenizer_func = default_tokenizer_func(),
      TransferSettings transfer = {});

  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  [[nodiscard]] const std::string& tld() const noexcept { return tld_; }
  [[nodiscard]] bool lang_check() const noexcept { return lang_check_; }
  [[nodiscard]] const std::string& lang() const noexcept { return lang_; }
  [[nodiscard]] const std::string& speaker() const noexcept { return speaker_; }
  [[nodiscard]] int speed() const noexcept { return speed_; }
  [[nodiscard]] const std::shared_ptr<const PreProcessorList>& pre_processor_funcs()
      const noexcept {
    return pre_processor_funcs_;
  }
  [[nodiscard]] const std::shared_ptr<const TokenizerFunc>& tokenizer_func() const noexcept {
    return tokenizer_func_;
  }

  // The settings of this client's requests as it keeps them, with what the
  // caller left absent filled in from the environment (max_parallel always
  // holds a value).
  [[nodiscard]] const TransferSettings& transfer_settings() const noexcept { return transfer_; }

  // Internal: strips `text`, pre-processes it and cuts it into the parts that
  // are sent, each of at most WENDREL_MAX_CHARS characters.
  [[nodiscard]] std::vector<std::string> _tokenize(std::string_view text) const;

  // Writes the MP3 audio of every part to `fp`, one part after another, in
  // writes of at most 1024 bytes; neither flushes nor closes `fp`. Up to
  // transfer_settings().max_parallel parts are asked for at once; the
  // output, the records and the failures are the same whatever the number.
  // Throws AssertionError "No text to send to TTS API" when nothing is left to
  // send, TypeError when `fp` cannot be written at all, WendrelError when a
  // request fails (parts before it are already written), and
  // std::ios_base::failure when a write to `fp` fails.
  void write_to_fp(std::ostream& fp) const;
  // The same, ended by a stop request from another thread: the request in
  // flight is abandoned at once (within a wait of the network, not after it)
  // and Cancelled is thrown; parts before it are already written.
  void write_to_fp(std::ostream& fp, std::stop_token stop) const;

  // Writes the audio into the file at `savefile`. It grows in a temporary
  // file of its own beside it (".<name>.<random>.tmp"), which is flushed to
  // disk and then takes the path's place: an existing file's permission bits
  // are kept, a new file gets 0666 less the umask, and a symbolic link at the
  // path is replaced, never written through. What a failure leaves:
  //   - after a WendrelError (a failed request) or Cancelled, nothing is left
  //     at the path, an earlier file included, so no caller takes a part of
  //     the audio, or an older one, for the audio of this text;
  //   - after any other failure (AssertionError "No text to send to TTS API",
  //     a failed write, what the progress hook throws) the file there is
  //     empty or holds the parts written so far.
  // A file that cannot be made (no such folder, a folder at the path, a file
  // we may not write) is a std::filesystem::filesystem_error before any
  // request, and the path is left as it was.
  void save(const std::filesystem::path& savefile) const;
  // The same, ended by a stop request as write_to_fp is.
  void save(const std::filesystem::path& savefile, std::stop_token stop) const;

 private:
  std::string text_;
  std::string tld_;
  bool lang_check_ = true;
  std::string lang_;
  std::string speaker_;
  int speed_ = Speed::NORMAL;
  std::shared_ptr<const PreProcessorList> pre_processor_funcs_;
  std::shared_ptr<const TokenizerFunc> tokenizer_func_;
  // What the environment said when the client was made.
  std::string base_;
  std::vector<std::pair<std::string, std::string>> headers_;
  TransferSettings transfer_;

  // It keeps a copy of the client without the caller's progress hook.
  friend class WendrelError;
};

// A request to the speech service failed. Its message reads
// "<premise>. Probable cause: <cause>", e.g.
// "403 (Forbidden) from TTS API. Probable cause: Bad token or upstream API changes".
// It keeps a copy of the client and the response, so both outlive the call;
// rsp() is the SpeechError's response().
class WendrelError : public SpeechError {
 public:
  // A non-empty `msg` is the message; otherwise, with a client, the message
  // is inferred from the client and `response`; otherwise there is none.
  explicit WendrelError(std::optional<std::string> msg = std::nullopt, const Wendrel* tts = nullptr,
                        std::optional<ResponseInfo> response = std::nullopt);

  // The client whose request failed, or nullptr.
  [[nodiscard]] const Wendrel* tts() const noexcept;
  // The response, absent when none arrived.
  [[nodiscard]] const std::optional<ResponseInfo>& rsp() const noexcept { return response(); }
  // The message, absent when the error has none (what() is then "").
  [[nodiscard]] const std::optional<std::string>& msg() const noexcept;

  [[nodiscard]] static std::string infer_msg(const Wendrel& tts,
                                             const std::optional<ResponseInfo>& rsp = std::nullopt);

 private:
  struct Data {
    std::optional<Wendrel> tts;
    std::optional<std::string> msg;
  };
  // Shared, so that copying the client with the exception never throws.
  std::shared_ptr<const Data> data_;

  WendrelError(std::shared_ptr<const Data> data, std::optional<ResponseInfo> response);
  [[nodiscard]] static std::shared_ptr<const Data> data_for(
      std::optional<std::string> msg, const Wendrel* tts,
      const std::optional<ResponseInfo>& response);
};

}  // namespace wendrel
