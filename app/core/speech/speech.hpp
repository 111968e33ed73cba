#pragma once

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

#include "app/core/app_state.hpp"

namespace tavimo {

// The end of every conversion job that gets past saving hangul.docx: it is
// handed the Hangul text and the voice of the job's request, and runs on the
// job's thread. A stop request (the window closing) cancels a request in
// flight.
using SpeechStage = std::function<void(const std::string& hangul_text, const VoiceChoice& voice,
                                       std::stop_token stop)>;

// Opens a file with the desktop's default application, without waiting.
using FileOpener = std::function<void(const std::filesystem::path& file)>;

}  // namespace tavimo
