// A program outside the project that only knows the installed library. It
// includes every public header, so a public header that needs a private one
// fails here.
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

#include "wendrel/constants.hpp"
#include "wendrel/errors.hpp"
#include "wendrel/google_tts.hpp"
#include "wendrel/lang.hpp"
#include "wendrel/local_tts.hpp"
#include "wendrel/regex.hpp"
#include "wendrel/speech_client.hpp"
#include "wendrel/tokenizer/core.hpp"
#include "wendrel/tokenizer/pre_processors.hpp"
#include "wendrel/tokenizer/symbols.hpp"
#include "wendrel/tokenizer/tokenizer_cases.hpp"
#include "wendrel/transfer.hpp"
#include "wendrel/tts.hpp"
#include "wendrel/utils.hpp"
#include "wendrel/version.hpp"

static_assert(wendrel::SpeechClient<wendrel::Wendrel>);
static_assert(wendrel::SpeechClient<wendrel::GoogleTts>);
static_assert(wendrel::SpeechClient<wendrel::LocalTts>);
static_assert(std::is_base_of_v<wendrel::SpeechError, wendrel::WendrelError>);
static_assert(std::is_base_of_v<wendrel::SpeechError, wendrel::GoogleTtsError>);
static_assert(std::is_base_of_v<wendrel::SpeechError, wendrel::LocalTtsError>);

int main() {
  if (wendrel::version() != "0.2.0") {
    std::fprintf(stderr, "unexpected version\n");
    return 1;
  }
  // Every voice is made with its settings and cuts its text without any
  // network access; the local voice brings espeak-ng and LAME into the link.
  wendrel::TransferSettings settings;
  settings.max_parallel = 2;
  const wendrel::GoogleTts google("안녕하세요", "ko", "https://127.0.0.1/", settings);
  const std::vector<std::string> hello{"안녕하세요"};
  if (wendrel::Wendrel("안녕하세요")._tokenize("안녕하세요") != hello || google.parts() != hello ||
      google.transfer_settings().max_parallel != 2 ||
      wendrel::LocalTts("안녕하세요").parts() != hello) {
    std::fprintf(stderr, "unexpected parts or settings\n");
    return 1;
  }
  return 0;
}
