/*
 * Picks a speaker for a language and builds the address of a speech request, with one process-wide
 * channel for warnings. An address starts in translate_base, which checks the top-level domain and
 * chooses the base; papago_request_url then appends the query with the encoded values filled in.
 * The speaker lookup reports a missing gender through warn, which shares the mutex-guarded channel
 * with set_warning_handler.
 */
#include "wendrel/constants.hpp"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "wendrel/detail/http.hpp"
#include "wendrel/detail/request_url.hpp"

namespace wendrel {

namespace {

struct WarningChannel {
  std::mutex mutex;
  // Null means default_warning. Shared ownership keeps a handler alive for a warn still running it
  // after another thread has swapped it out.
  std::shared_ptr<const WarningHandler> handler;
};

WarningChannel& warning_channel() {
  static WarningChannel channel;
  return channel;
}

void default_warning(std::string_view message) {
  std::cerr << "wendrel: warning: " << message << '\n';
}

void warn(std::string_view message) {
  auto& channel = warning_channel();
  std::shared_ptr<const WarningHandler> handler;
  {
    const std::lock_guard lock(channel.mutex);
    handler = channel.handler;
  }
  // Called outside the lock so that a handler may itself swap handlers.
  if (handler) {
    (*handler)(message);
  } else {
    default_warning(message);
  }
}

// Skips a code equal to the one before it, so the rows of a language must stay adjacent in
// SPEAKERS or its code is listed twice.
std::string language_codes() {
  std::string list = "[";
  std::string_view last;
  for (const auto& s : SPEAKERS) {
    if (s.lang == last) continue;
    if (list.size() > 1) list += ", ";
    list += "'";
    list += s.lang;
    list += "'";
    last = s.lang;
  }
  return list + "]";
}

bool valid_tld(std::string_view tld) {
  if (tld.empty() || tld.front() == '.' || tld.back() == '.' || tld.find("..") != tld.npos) {
    return false;
  }
  for (const char c : tld) {
    // Leaves out characters such as '/', ':' and '@', which would end or reshape the host name.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

void replace_all(std::string& s, std::string_view what, std::string_view with) {
  // The search resumes behind the inserted text, so a replacement that contains `what` is not
  // expanded again. An empty `what` would match forever.
  for (auto pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + with.size())) {
    s.replace(pos, what.size(), with);
  }
}

}  // namespace

WarningHandler set_warning_handler(WarningHandler handler) {
  auto& channel = warning_channel();
  auto next = handler ? std::make_shared<const WarningHandler>(std::move(handler)) : nullptr;
  const std::lock_guard lock(channel.mutex);
  auto previous = std::exchange(channel.handler, std::move(next));
  return previous ? *previous : WarningHandler(&default_warning);
}

std::string get_speaker(std::string_view lang, std::string_view gender) {
  // The first row of the language, kept as the fallback: "ja" with "f" passes shinji, finds no
  // match, then warns and returns shinji.
  const Speaker* first = nullptr;
  for (const auto& s : SPEAKERS) {
    if (s.lang != lang) continue;
    if (first == nullptr) first = &s;
    if (s.gender == gender) return std::string(s.name);
  }
  if (first == nullptr) {
    throw std::invalid_argument("No speaker for language " + std::string(lang) +
                                ". Available languages: " + language_codes());
  }
  warn("Gender " + std::string(gender) + " not available for language " + std::string(lang));
  return std::string(first->name);
}

std::string translate_base(std::string_view tld) {
  // Checked before the environment is read, so a bad domain throws even when the configured base
  // has no {tld}.
  if (!valid_tld(tld)) {
    throw std::invalid_argument("Invalid top-level domain: '" + std::string(tld) + "'");
  }
  const char* configured = std::getenv(std::string(ENDPOINT_ENV).c_str());
  std::string base = configured != nullptr && *configured != '\0' ? std::string(configured)
                                                                  : std::string(TRANSLATE_ENDPOINT);
  replace_all(base, "{tld}", tld);
  return base;
}

std::string translate_endpoint(std::string_view text, std::string_view speaker, int speed,
                               std::string_view tld) {
  return detail::papago_request_url(translate_base(tld), text, speaker, speed);
}

namespace detail {

std::string papago_request_url(std::string base, std::string_view text, std::string_view speaker,
                               int speed) {
  std::string url = std::move(base);
  // An encoded byte takes up to three characters, as ' ' becomes "%20".
  url.reserve(url.size() + TRANSLATE_PARAMS.size() + text.size() * 3);
  // Filled in one pass over the template, so that nothing a value brings in
  // is taken for a placeholder.
  std::string_view rest = TRANSLATE_PARAMS;
  while (!rest.empty()) {
    const auto open = rest.find('{');
    if (open == std::string_view::npos) {
      url += rest;
      break;
    }
    url += rest.substr(0, open);
    const auto close = rest.find('}', open);
    // The name without its braces: in "&text={text}" open is 6 and close 11, which leaves 4
    // characters.
    const std::string_view key = rest.substr(open + 1, close - open - 1);
    if (key == "text") {
      detail::http::percent_encode(url, text);
    } else if (key == "speaker") {
      detail::http::percent_encode(url, speaker);
    } else {
      // Every key other than text and speaker lands here, so a new placeholder in the template
      // needs its own branch. A number gives only digits and '-', which need no encoding.
      url += std::to_string(speed);
    }
    rest.remove_prefix(close + 1);
  }
  return url;
}

}  // namespace detail

}  // namespace wendrel
