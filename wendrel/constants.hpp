#pragma once

// The speech service's addresses, its languages and its speakers.

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace wendrel {

// The default base address of the service; `{tld}` stands for the top-level
// domain. WENDREL_ENDPOINT, when set and not empty, replaces it as a whole
// (its `{tld}` is optional: "https://127.0.0.1:8443/api/nvoice" is valid);
// translate_base reads it at each call, and so a client once, when it is made.
inline constexpr std::string_view TRANSLATE_ENDPOINT = "https://dict.naver.{tld}/api/nvoice";
inline constexpr std::string_view ENDPOINT_ENV = "WENDREL_ENDPOINT";

// The query, written directly after the base address.
inline constexpr std::string_view TRANSLATE_PARAMS =
    "?service=dictionary&speech_fmt=mp3&text={text}&speaker={speaker}&speed={speed}";

struct Language {
  std::string_view code;
  std::string_view name;
};

// The supported languages, in table order.
inline constexpr std::array<Language, 5> LANGUAGES{{
    {"en", "English"},
    {"es", "Spanish"},
    {"ja", "Japanese"},
    {"ko", "Korean"},
    {"zh", "Chinese"},
}};

struct Speaker {
  std::string_view lang;
  std::string_view gender;  // "f" or "m"
  std::string_view name;    // the service's speaker name
};

// The speakers by language, in table order; the first row of a language is
// its fallback speaker.
inline constexpr std::array<Speaker, 9> SPEAKERS{{
    {"en", "f", "clara"},
    {"en", "m", "matt"},
    {"es", "f", "carmen"},
    {"es", "m", "jose"},
    {"ja", "m", "shinji"},
    {"ko", "f", "kyuri"},
    {"ko", "m", "jinho"},
    {"zh", "f", "meimei"},
    {"zh", "m", "liangliang"},
}};

// The service's speaker for a language code and a gender code, both compared
// exactly. A gender the language lacks gives a warning (see
// set_warning_handler) and the language's first speaker.
//
//   get_speaker("ko", "m") == "jinho"
//   get_speaker("ja")      == "shinji"   // and "Gender f not available for language ja"
//   get_speaker("fr")      throws std::invalid_argument
[[nodiscard]] std::string get_speaker(std::string_view lang = "ko", std::string_view gender = "f");

// Receives the library's non-fatal warnings, one message at a time, on the
// thread that issued it. The default handler writes one line to stderr.
using WarningHandler = std::function<void(std::string_view message)>;

// Installs `handler` (an empty one restores the default) and returns the one
// it replaces. Safe to call while other threads warn.
WarningHandler set_warning_handler(WarningHandler handler);

// The base address for a top-level domain. The top-level domain goes into
// the host name, so only letters, digits, '-' and inner '.' are taken; any
// other value throws std::invalid_argument.
//
//   translate_base("co.kr") == "https://dict.naver.co.kr/api/nvoice"
[[nodiscard]] std::string translate_base(std::string_view tld = "com");

// The full address of one request. The text is percent-encoded byte by byte
// as UTF-8 (everything but ASCII letters, digits and "-._~"), and so is the
// speaker, so neither can change the host, the path or another query key.
//
//   translate_endpoint("a b&c", "kyuri", -5) ==
//     "https://dict.naver.com/api/nvoice?service=dictionary&speech_fmt=mp3"
//     "&text=a%20b%26c&speaker=kyuri&speed=-5"
[[nodiscard]] std::string translate_endpoint(std::string_view text,
                                             std::string_view speaker = "kyuri", int speed = 0,
                                             std::string_view tld = "com");

}  // namespace wendrel
