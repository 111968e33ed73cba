/*
 * Turns a text into speech requests and writes the audio that comes back to a stream or a file.
 * The constructor checks and stores what the requests need, so the const methods after it only
 * read that state. save makes a replacing file and runs write_to_fp on its stream; write_to_fp
 * cuts the text, builds one URL per part and hands the URLs to write_parts with handlers for
 * arrival, failure and writing. The failure handler throws a WendrelError, which carries a copy of
 * the client and a message worked out from its settings and the response.
 */
#include "wendrel/tts.hpp"

#include <spdlog/fmt/ranges.h>

#include <algorithm>
#include <cstdlib>

#include "wendrel/constants.hpp"
#include "wendrel/detail/http.hpp"
#include "wendrel/detail/log.hpp"
#include "wendrel/detail/output.hpp"
#include "wendrel/detail/part_writer.hpp"
#include "wendrel/detail/parts.hpp"
#include "wendrel/detail/replacing_file.hpp"
#include "wendrel/detail/request_url.hpp"
#include "wendrel/detail/utf8.hpp"
#include "wendrel/lang.hpp"
#include "wendrel/tokenizer/core.hpp"
#include "wendrel/tokenizer/pre_processors.hpp"
#include "wendrel/tokenizer/tokenizer_cases.hpp"
#include "wendrel/utils.hpp"

namespace wendrel {

namespace {

namespace http = detail::http;

std::string speed_text(const SpeedArg& speed) {
  return std::visit(
      [](const auto& v) -> std::string {
        // The branch must be chosen at compile time: std::to_string has no overload for a string,
        // so a plain if would not compile for both alternatives.
        if constexpr (std::is_same_v<std::decay_t<decltype(v)>, int>) {
          return std::to_string(v);
        } else {
          return v;
        }
      },
      speed);
}

// Both bounds are included, so -5 and 5 pass, while 6 falls through to the throw at the end. Words
// must match exactly: "Slow" is refused.
int parse_speed(const SpeedArg& speed) {
  if (const int* n = std::get_if<int>(&speed)) {
    if (*n >= Speed::FAST && *n <= Speed::SLOW) return *n;
  } else {
    const auto& word = std::get<std::string>(speed);
    if (word == "slow") return Speed::SLOW;
    if (word == "normal") return Speed::NORMAL;
    if (word == "fast") return Speed::FAST;
  }
  throw std::invalid_argument(
      "Expected `speed` in 'slow', 'normal', 'fast' or an integer between -5 and 5. Got " +
      speed_text(speed));
}

// A null list gives "None" and an empty one "[]". The constructor logs its arguments before it
// checks them, so null has to be handled here and in the overload below.
std::string describe(const std::shared_ptr<const PreProcessorList>& list) {
  if (!list) return "None";
  std::vector<std::string> names;
  for (const auto& p : *list) names.push_back(p.name);
  return fmt::format("[{}]", fmt::join(names, ", "));
}

std::string describe(const std::shared_ptr<const TokenizerFunc>& func) {
  return func ? func->description : "None";
}

std::string describe(const std::vector<std::pair<std::string, std::string>>& headers) {
  std::vector<std::string> entries;
  for (const auto& [k, v] : headers) entries.push_back(fmt::format("'{}': '{}'", k, v));
  // Doubled braces print as one brace in fmt, so the outer pairs frame the list and the inner pair
  // is the placeholder.
  return fmt::format("{{{}}}", fmt::join(entries, ", "));
}

std::string describe(const std::ostream& fp) {
  return fmt::format("<std::ostream at {}>", static_cast<const void*>(&fp));
}

std::string describe(const TransferSettings& t) {
  return fmt::format(
      "{{max_parallel: {}, part_time_limit: {} ms, part_size_limit: {}, ca_bundle: {}, progress: "
      "{}}}",
      t.max_parallel ? std::to_string(*t.max_parallel) : "None", t.part_time_limit.count(),
      t.part_size_limit, t.ca_bundle ? t.ca_bundle->string() : "None",
      t.progress ? "<function>" : "None");
}

// Shared by the is_audio and fail handlers of write_to_fp, so that both draw the line at the same
// statuses: 400 and 599 are errors, 399 and 600 are not.
bool is_error_status(int status) { return status >= 400 && status <= 599; }

PreProcessor named(const char* name, std::string (*run)(std::string_view)) {
  return PreProcessor{fmt::format("<function {}>", name), run};
}

}  // namespace

const std::shared_ptr<const PreProcessorList>& default_pre_processor_funcs() {
  namespace pp = tokenizer::pre_processors;
  // A function-local static is built on the first call, and the language makes that safe when
  // several threads arrive together.
  static const std::shared_ptr<const PreProcessorList> list =
      std::make_shared<const PreProcessorList>(PreProcessorList{
          named("tone_marks", pp::tone_marks),
          named("end_of_line_hyphen", pp::end_of_line_hyphen),
          named("newline", pp::newline),
          named("abbreviations", pp::abbreviations),
          named("word_sub", pp::word_sub),
      });
  return list;
}

const std::shared_ptr<const TokenizerFunc>& default_tokenizer_func() {
  static const std::shared_ptr<const TokenizerFunc> func = [] {
    namespace cases = tokenizer::tokenizer_cases;
    auto shared = std::make_shared<const tokenizer::Tokenizer>(std::vector<tokenizer::RegexFunc>{
        cases::tone_marks, cases::period_comma, cases::colon, cases::other_punctuation});
    // The lambda holds its own shared_ptr to the Tokenizer, which therefore lives as long as any
    // copy of this operation.
    return std::make_shared<const TokenizerFunc>(
        TokenizerFunc{fmt::format("<bound method Tokenizer.run of {}>", shared->describe()),
                      [shared](std::string_view text) { return shared->run(text); }});
  }();
  return func;
}

std::vector<std::pair<std::string, std::string>> Wendrel::WENDREL_HEADERS() {
  // getenv needs a terminated string, which a string_view does not promise, hence the temporary
  // std::string.
  const char* referer = std::getenv(std::string(REFERER_ENV).c_str());
  return {
      {"Referer", referer != nullptr && *referer != '\0' ? referer : std::string(DEFAULT_REFERER)},
      {"User-Agent", std::string(USER_AGENT)},
  };
}

Wendrel::Wendrel(std::optional<std::string> text, std::string lang, std::string tld, SpeedArg speed,
                 std::string gender, bool lang_check,
                 std::shared_ptr<const PreProcessorList> pre_processor_funcs,
                 std::shared_ptr<const TokenizerFunc> tokenizer_func, TransferSettings transfer) {
  // Logged before any check, so the records also show arguments that are then refused, and before
  // the moves below empty them.
  auto& log = detail::tts_log();
  log.debug("{}: {}", "text", text ? *text : std::string("None"));
  log.debug("{}: {}", "lang", lang);
  log.debug("{}: {}", "tld", tld);
  log.debug("{}: {}", "speed", speed_text(speed));
  log.debug("{}: {}", "gender", gender);
  log.debug("{}: {}", "lang_check", lang_check);
  log.debug("{}: {}", "pre_processor_funcs", describe(pre_processor_funcs));
  log.debug("{}: {}", "tokenizer_func", describe(tokenizer_func));
  log.debug("{}: {}", "transfer", describe(transfer));

  if (!text || text->empty()) throw AssertionError("No text to speak");
  // Every later step cuts the text by code points.
  check_utf8(*text);

  text_ = std::move(*text);
  // The top-level domain becomes part of the host name; refuse here, before
  // any request, what could point the request elsewhere.
  base_ = translate_base(tld);
  tld_ = std::move(tld);

  // Only the lowered form is looked up and stored; `lang` itself is kept for the error message.
  // "KO" is thus accepted wherever "ko" is.
  const std::string lowered = detail::utf8::ascii_lower(lang);
  if (lang_check) {
    std::optional<LanguageTable> langs;
    try {
      langs = tts_langs(tld_);
    } catch (const std::runtime_error& e) {
      // Without the table the language cannot be tested; it counts as
      // supported and the speaker choice below has the last word.
      log.debug("{}", e.what());
      log.warn("{}", e.what());
    }
    // `langs` is empty when the check is off for lack of a table, and then no language is refused
    // here.
    if (langs && std::none_of(langs->begin(), langs->end(),
                              [&](const auto& entry) { return entry.first == lowered; })) {
      throw std::invalid_argument("Language not supported: " + lang);
    }
  }

  lang_check_ = lang_check;
  lang_ = lowered;
  speaker_ = get_speaker(lang_, gender);
  speed_ = parse_speed(speed);

  // The null test has to come first, since the list is dereferenced after it. An empty list
  // passes: it means no pre-processing.
  const bool pre_ok =
      pre_processor_funcs && std::all_of(pre_processor_funcs->begin(), pre_processor_funcs->end(),
                                         [](const PreProcessor& p) { return bool(p.run); });
  if (!pre_ok) throw TypeError("pre_processor_funcs must be a list of text operations");
  if (!tokenizer_func || !tokenizer_func->run) {
    throw TypeError("tokenizer_func must be an operation from text to a list of texts");
  }
  pre_processor_funcs_ = std::move(pre_processor_funcs);
  tokenizer_func_ = std::move(tokenizer_func);
  headers_ = WENDREL_HEADERS();
  transfer_ = with_environment(std::move(transfer));
}

std::vector<std::string> Wendrel::_tokenize(std::string_view text) const {
  return detail::text_parts(text, *pre_processor_funcs_, *tokenizer_func_, WENDREL_MAX_CHARS,
                            &detail::tts_log());
}

// A default-made stop_token has no stop state, so this form can never be cancelled.
void Wendrel::write_to_fp(std::ostream& fp) const { write_to_fp(fp, std::stop_token()); }

void Wendrel::write_to_fp(std::ostream& fp, std::stop_token stop) const {
  auto& log = detail::tts_log();
  const auto parts = _tokenize(text_);
  log.debug("text_parts: {}", parts.size());
  // A text that was not empty at construction can still yield no parts once it has been
  // pre-processed and cut. This is tested before the stream, so it is the error reported when both
  // are unusable.
  if (parts.empty()) throw AssertionError("No text to send to TTS API");
  detail::check_output(fp);

  http::Headers headers;
  for (const auto& [k, v] : headers_) headers.push_back({k, v});
  std::vector<std::string> urls;
  urls.reserve(parts.size());
  // All URLs exist before the first request goes out, so a failure to build one cannot leave half
  // the audio written.
  for (const auto& part : parts) {
    urls.push_back(detail::papago_request_url(base_, part, speaker_, speed_));
  }

  // The handlers refer to this call's locals and to `fp` by reference, so they must not be kept
  // beyond it.
  detail::PartHandling handling;
  // An error answer's body never reaches the output.
  handling.is_audio = [](int status) { return !is_error_status(status); };
  handling.arrived = [&](std::size_t idx, const http::Result& result) {
    if (!result.response) return;
    log.debug("headers-{}: {}", idx, describe(headers_));
    log.debug("url-{}: {}", idx, result.response->url);
    log.debug("status-{}: {}", idx, result.response->status);
  };
  // Throws on either path. Only an error status travels with the exception; a request that failed
  // after, say, a 200 is reported without a response, just like one that got no answer. The absent
  // message makes WendrelError infer one.
  handling.fail = [&](const http::Result& result) {
    if (result.response && is_error_status(result.response->status)) {
      const auto& r = *result.response;
      log.debug("{} {} for url: {}", r.status, r.reason, r.url);
      throw WendrelError(std::nullopt, this, ResponseInfo{r.status, r.reason, r.url});
    }
    log.debug("{}", result.failure.value_or(""));
    throw WendrelError(std::nullopt, this, std::nullopt);
  };
  handling.written = [&](std::size_t idx) {
    log.debug("part-{} written to {}", idx, describe(fp));
  };
  detail::write_parts(fp, urls, headers, transfer_, handling, std::move(stop));
}

void Wendrel::save(const std::filesystem::path& savefile) const {
  save(savefile, std::stop_token());
}

void Wendrel::save(const std::filesystem::path& savefile, std::stop_token stop) const {
  // The audio grows beside the file and takes its place when complete. On
  // any failure but the two below, what arrived is put in place as it is.
  detail::ReplacingFile file(savefile, detail::ReplacingFile::OnFailure::KEEP_PARTIAL);
  try {
    write_to_fp(file.stream(), std::move(stop));
    detail::tts_log().debug("Saved to {}", savefile.string());
  } catch (const WendrelError&) {
    // Callers take a failed request to mean that no file is left.
    file.discard_with_target();
    throw;
  } catch (const Cancelled&) {
    // A cancelled save leaves no file behind, as a failed request does.
    file.discard_with_target();
    throw;
  }
  // Reached only when the whole audio was written. It stands outside the try, so an exception from
  // it does not run the discards above.
  file.commit();
}

// Gathers all that the error shares between its copies. An empty `msg` counts as absent; without a
// client nothing can be inferred, so the message stays absent and what() is "".
std::shared_ptr<const WendrelError::Data> WendrelError::data_for(
    std::optional<std::string> msg, const Wendrel* tts,
    const std::optional<ResponseInfo>& response) {
  auto data = std::make_shared<Data>();
  if (tts != nullptr) {
    data->tts = *tts;
    // The error outlives the call; the caller's hook may not.
    data->tts->transfer_.progress = nullptr;
  }
  if (msg && !msg->empty()) {
    data->msg = std::move(msg);
  } else if (tts != nullptr) {
    data->msg = infer_msg(*tts, response);
  }
  return data;
}

// The base is initialised before the member, so the message is read from `data` before `data` is
// moved away.
WendrelError::WendrelError(std::shared_ptr<const Data> data, std::optional<ResponseInfo> response)
    : SpeechError(data->msg.value_or(""), std::move(response)), data_(std::move(data)) {}

// `response` is copied, not moved: data_for reads it in the same argument list, whose order of
// evaluation is not fixed.
WendrelError::WendrelError(std::optional<std::string> msg, const Wendrel* tts,
                           std::optional<ResponseInfo> response)
    : WendrelError(data_for(std::move(msg), tts, response), response) {}

// The pointer leads into the shared data and stays valid only while this error or a copy of it
// lives.
const Wendrel* WendrelError::tts() const noexcept { return data_->tts ? &*data_->tts : nullptr; }

const std::optional<std::string>& WendrelError::msg() const noexcept { return data_->msg; }

// Statuses without a case of their own keep the cause "Unknown". A 404 is blamed on the language
// only if the client was made without the language check; with the check on, it reads "404 (Not
// Found) from TTS API. Probable cause: Unknown".
std::string WendrelError::infer_msg(const Wendrel& tts, const std::optional<ResponseInfo>& rsp) {
  std::string premise;
  std::string cause = "Unknown";
  if (!rsp) {
    premise = "Failed to connect";
    // The address the client asked, as the environment gave it then.
    if (tts.tld() != "com") cause = fmt::format("Host '{}' is not reachable", tts.base_);
  } else {
    premise = fmt::format("{:d} ({}) from TTS API", rsp->status, rsp->reason);
    if (rsp->status == 403) {
      cause = "Bad token or upstream API changes";
    } else if (rsp->status == 404 && !tts.lang_check()) {
      cause = fmt::format("Unsupported language '{}'", tts.lang());
    } else if (rsp->status >= 500) {
      cause = "Uptream API error. Try again later.";
    }
  }
  return fmt::format("{}. Probable cause: {}", premise, cause);
}

}  // namespace wendrel
