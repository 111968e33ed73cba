/*
 * Builds the language table afresh on each call by copying LANGUAGES into owned strings, so
 * callers may change their copy freely.
 */
#include "wendrel/lang.hpp"

#include <spdlog/fmt/ranges.h>

#include <exception>
#include <stdexcept>

#include "wendrel/constants.hpp"
#include "wendrel/detail/log.hpp"

namespace wendrel {

LanguageTable _extra_langs() {
  LanguageTable table;
  table.reserve(LANGUAGES.size());
  for (const auto& l : LANGUAGES) table.emplace_back(l.code, l.name);
  return table;
}

LanguageTable tts_langs(std::string_view /*tld*/) {
  try {
    LanguageTable langs;
    // The temporary table lives until the loop ends, so its strings can be moved out.
    for (auto& entry : _extra_langs()) langs.push_back(std::move(entry));
    detail::lang_log().debug("langs: {}", langs);
    return langs;
  } catch (const std::exception& e) {
    // Only the message survives; the original exception type is lost.
    throw std::runtime_error(std::string("Unable to get language list: ") + e.what());
  }
}

}  // namespace wendrel
