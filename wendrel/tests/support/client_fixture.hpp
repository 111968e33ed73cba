#pragma once

// The set-up of every test of a speech client against a loopback server: one
// server that both clients' base addresses point at, none of the machine's
// own settings in the way (Referer, parts in flight), and a folder for the
// files they write.
//
//   class SaveTest : public wendrel::testing::ClientFixture {};
//   TEST_F(SaveTest, ...) { wendrel::Wendrel(sentences(3)).save(sound); }

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "wendrel/constants.hpp"
#include "wendrel/google_tts.hpp"
#include "wendrel/tests/support/loopback.hpp"
#include "wendrel/tests/support/temp_dir.hpp"
#include "wendrel/transfer.hpp"

namespace wendrel::testing {

// Sentences of about 60 characters each, so that every one becomes a part.
[[nodiscard]] inline std::string sentences(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    text += "sentence number " + std::to_string(i) + " is long enough to stand on its own here. ";
  }
  return text;
}

// The index of the part a request asks for: Google's `idx`, or the number of
// the sentence that Papago's `text` starts with.
[[nodiscard]] inline int part_of(const RecordedRequest& r) {
  if (const auto idx = r.raw_query("idx")) return std::stoi(*idx);
  constexpr std::string_view prefix = "sentence%20number%20";
  return std::stoi(r.raw_query("text").value_or("").substr(prefix.size()));
}

class ClientFixture : public ::testing::Test {
 protected:
  Loopback loopback;
  HttpsServer& server = loopback.server();
  ScopedEnv papago_endpoint{std::string(ENDPOINT_ENV), server.url("/api/nvoice")};
  ScopedEnv google_endpoint{std::string(GOOGLE_TTS_ENDPOINT_ENV), server.url("/translate_tts")};
  ScopedEnv referer{"WENDREL_REFERER", std::nullopt};
  ScopedEnv no_parallel_variable{std::string(MAX_PARALLEL_ENV), std::nullopt};
  TempDir temp;
  const std::filesystem::path& dir = temp.path();
  const std::filesystem::path sound = dir / "sound.mp3";
};

}  // namespace wendrel::testing
