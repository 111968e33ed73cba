#include "wendrel/google_tts.hpp"

#include <cstdlib>
#include <ostream>
#include <utility>

#include "wendrel/detail/http.hpp"
#include "wendrel/detail/output.hpp"
#include "wendrel/detail/part_writer.hpp"
#include "wendrel/detail/parts.hpp"
#include "wendrel/detail/replacing_file.hpp"
#include "wendrel/tts.hpp"
#include "wendrel/utils.hpp"

namespace wendrel {
namespace {

namespace http = detail::http;

constexpr std::string_view USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";

std::string percent_encoded(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  http::percent_encode(out, text);
  return out;
}

// "https://host:port/" of an address, as a browser sends it as the referrer.
std::string origin_of(const std::string& address) {
  const std::size_t host = address.find("://");
  const std::size_t path = address.find_first_of("/?#", host == std::string::npos ? 0 : host + 3);
  return address.substr(0, path) + "/";
}

bool is_success(int status) { return status >= 200 && status < 300; }

ResponseInfo facts_of(const http::Response& response) {
  return ResponseInfo{response.status, response.reason, response.url};
}

// Checked before the output is touched, so that save leaves the path alone.
std::vector<std::string> texts_to_send(const GoogleTts& tts) {
  std::vector<std::string> texts = tts.parts();
  if (texts.empty()) throw std::runtime_error("No text to send to TTS API");
  return texts;
}

}  // namespace

std::string google_tts_endpoint() {
  // getenv is only read here; nothing in the library sets the environment.
  const char* value = std::getenv(std::string(GOOGLE_TTS_ENDPOINT_ENV).c_str());
  if (value != nullptr && *value != '\0') return value;
  return std::string(GOOGLE_TTS_ENDPOINT);
}

GoogleTts::GoogleTts(std::string text, std::string lang, std::optional<std::string> endpoint,
                     TransferSettings transfer)
    : text_(std::move(text)),
      lang_(std::move(lang)),
      endpoint_(endpoint ? std::move(*endpoint) : google_tts_endpoint()) {
  if (text_.empty()) throw std::invalid_argument("No text to speak");
  check_utf8(text_);
  if (lang_.empty()) throw std::invalid_argument("No language to speak in");
  // The text read aloud is the user's; it is never sent in the clear.
  if (!endpoint_.starts_with("https://")) {
    throw std::invalid_argument("The speech service address must be https: " + endpoint_);
  }
  transfer_ = with_environment(std::move(transfer));
}

std::vector<std::string> GoogleTts::parts() const {
  // Cut as the Papago voice cuts, so both voices pause alike.
  std::vector<std::string> parts = detail::text_parts(
      text_, *default_pre_processor_funcs(), *default_tokenizer_func(), GOOGLE_TTS_MAX_CHARS);
  // An empty request gives no sound, only an error from the service.
  std::erase_if(parts, [](const std::string& part) { return part.empty(); });
  return parts;
}

std::string GoogleTts::request_url(std::string_view part, std::size_t index,
                                   std::size_t total) const {
  return endpoint_ + "?ie=UTF-8&client=tw-ob&tl=" + percent_encoded(lang_) +
         "&total=" + std::to_string(total) + "&idx=" + std::to_string(index) +
         "&textlen=" + std::to_string(_len(part)) + "&q=" + percent_encoded(part);
}

void GoogleTts::write_to_fp(std::ostream& out) const { write_to_fp(out, std::stop_token()); }

void GoogleTts::write_to_fp(std::ostream& out, std::stop_token stop) const {
  const std::vector<std::string> texts = texts_to_send(*this);
  detail::check_output(out);
  write_parts(out, texts, stop);
}

void GoogleTts::save(const std::filesystem::path& file) const { save(file, std::stop_token()); }

void GoogleTts::save(const std::filesystem::path& file, std::stop_token stop) const {
  const std::vector<std::string> texts = texts_to_send(*this);
  // The audio grows beside the file and replaces it only when complete; on
  // any way out before commit() the path keeps what it held.
  detail::ReplacingFile partial(file, detail::ReplacingFile::OnFailure::KEEP_OLD);
  write_parts(partial.stream(), texts, stop);
  partial.commit();
}

void GoogleTts::write_parts(std::ostream& out, const std::vector<std::string>& texts,
                            const std::stop_token& stop) const {
  const http::Headers headers{{"Referer", origin_of(endpoint_)},
                              {"User-Agent", std::string(USER_AGENT)}};
  std::vector<std::string> urls;
  urls.reserve(texts.size());
  for (std::size_t index = 0; index < texts.size(); ++index) {
    urls.push_back(request_url(texts[index], index, texts.size()));
  }
  detail::PartHandling handling;
  handling.is_audio = is_success;
  handling.fail = [](const http::Result& result) {
    if (result.response && !is_success(result.response->status)) {
      const http::Response& r = *result.response;
      throw GoogleTtsError(std::to_string(r.status) + " (" + r.reason + ") from TTS API",
                           facts_of(r));
    }
    if (result.response) {
      throw GoogleTtsError("Audio broken off: " + result.failure.value_or(""),
                           facts_of(*result.response));
    }
    throw GoogleTtsError("Failed to connect: " + result.failure.value_or(""));
  };
  detail::write_parts(out, urls, headers, transfer_, handling, stop);
}

}  // namespace wendrel
