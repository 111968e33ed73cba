#pragma once

// What every speech client of the library promises, so that a host treats
// them alike (the Papago client Wendrel, the Google client GoogleTts, the
// local voice LocalTts):
//
//   - It is made whole from its text and settings, which are validated at
//     once without any network access; the settings end with a
//     TransferSettings, and what they leave absent is read from the
//     environment then and only then. Its methods are const, so one client
//     may be used on several threads at once.
//   - write_to_fp(out[, stop]) writes the MP3 audio of the whole text to
//     `out`, part after part, in text order, and neither flushes nor closes
//     it. After a failure or a cancel the parts before it stay written.
//   - save(path[, stop]) writes the audio into the file at `path`. The audio
//     grows in a temporary file beside it that takes the path's place (a link
//     at the path is replaced, never written through); a file that cannot be
//     made is a std::filesystem::filesystem_error before any request. What a
//     failure or a cancel leaves at the path is each client's own promise,
//     stated in its header: Wendrel leaves nothing, GoogleTts and LocalTts
//     the file that was there before.
//   - A failed request throws a SpeechError (errors.hpp), with the service's
//     response when one came; a stop request ends the request in flight at
//     once and throws Cancelled.
//
//   template <wendrel::SpeechClient Client>
//   void speak(const Client& client, std::stop_token stop) {
//     client.save("sound.mp3", stop);
//   }

#include <concepts>
#include <filesystem>
#include <ostream>
#include <stop_token>

#include "wendrel/transfer.hpp"

namespace wendrel {

template <typename Client>
concept SpeechClient = std::movable<Client> &&
    requires(const Client& client, std::ostream& out, const std::filesystem::path& path,
             std::stop_token stop) {
  client.write_to_fp(out);
  client.write_to_fp(out, stop);
  client.save(path);
  client.save(path, stop);
  { client.transfer_settings() } -> std::same_as<const TransferSettings&>;
};

}  // namespace wendrel
