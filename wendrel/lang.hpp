#pragma once

// The language table of the speech service.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace wendrel {

// Language code to English name, in table order.
using LanguageTable = std::vector<std::pair<std::string, std::string>>;

// A new copy of the supported languages. The table is fixed: `tld` does not
// change it and nothing goes over the network. A failure to build it throws
// std::runtime_error "Unable to get language list: {}".
//
//   tts_langs().front() == std::pair<std::string, std::string>{"en", "English"}
[[nodiscard]] LanguageTable tts_langs(std::string_view tld = "com");

// The table the copy is made from (LANGUAGES).
[[nodiscard]] LanguageTable _extra_langs();

}  // namespace wendrel
