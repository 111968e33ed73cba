#include "wendrel/detail/log.hpp"

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <mutex>

namespace wendrel::detail {

std::shared_ptr<spdlog::logger> logger(const std::string& name) {
  // spdlog's registry is thread-safe, but "look up, else register" is two
  // steps; the lock keeps two first callers from both registering.
  static std::mutex mutex;
  const std::lock_guard lock(mutex);
  if (auto existing = spdlog::get(name)) return existing;
  auto created =
      std::make_shared<spdlog::logger>(name, std::make_shared<spdlog::sinks::null_sink_mt>());
  created->set_level(spdlog::level::debug);
  spdlog::register_logger(created);
  return created;
}

spdlog::logger& tts_log() {
  static const std::shared_ptr<spdlog::logger> log = logger(TTS_LOGGER);
  return *log;
}

spdlog::logger& lang_log() {
  static const std::shared_ptr<spdlog::logger> log = logger(LANG_LOGGER);
  return *log;
}

namespace {
// Hosts look the loggers up by name before they call anything of the
// library, so both are registered while the library loads. The registry
// lives in spdlog's own shared library, which is set up before this one.
[[maybe_unused]] const bool loggers_registered =
    (static_cast<void>(tts_log()), static_cast<void>(lang_log()), true);
}  // namespace

}  // namespace wendrel::detail
