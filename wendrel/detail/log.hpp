#pragma once

// The library's loggers. Only this module and the sources that log include
// spdlog; public headers never do.

#include <spdlog/logger.h>

#include <memory>
#include <string>

namespace wendrel::detail {

inline constexpr const char* TTS_LOGGER = "wendrel.tts";
inline constexpr const char* LANG_LOGGER = "wendrel.lang";

// The logger registered under `name`. When the host has not registered one
// of its own, one is registered with a sink that discards everything, at
// debug level, so that a host that adds a sink to it sees every record.
[[nodiscard]] std::shared_ptr<spdlog::logger> logger(const std::string& name);

// The two loggers of the library, looked up once.
[[nodiscard]] spdlog::logger& tts_log();
[[nodiscard]] spdlog::logger& lang_log();

}  // namespace wendrel::detail
