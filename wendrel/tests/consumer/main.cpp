// A program outside the project that only knows the installed library. It
// includes every public header, so a public header that needs a private one
// fails here.
#include <cstdio>

#include "wendrel/constants.hpp"
#include "wendrel/errors.hpp"
#include "wendrel/google_tts.hpp"
#include "wendrel/lang.hpp"
#include "wendrel/local_tts.hpp"
#include "wendrel/regex.hpp"
#include "wendrel/tokenizer/core.hpp"
#include "wendrel/tokenizer/pre_processors.hpp"
#include "wendrel/tokenizer/symbols.hpp"
#include "wendrel/tokenizer/tokenizer_cases.hpp"
#include "wendrel/tts.hpp"
#include "wendrel/utils.hpp"
#include "wendrel/version.hpp"

int main() {
  if (wendrel::version() != "0.2.0") {
    std::fprintf(stderr, "unexpected version\n");
    return 1;
  }
  // Every voice cuts its text without any network access; the local voice
  // brings espeak-ng and LAME into the link.
  const std::vector<std::string> hello{"안녕하세요"};
  if (wendrel::Wendrel("안녕하세요")._tokenize("안녕하세요") != hello ||
      wendrel::GoogleTts("안녕하세요", "ko", "https://127.0.0.1/").parts() != hello ||
      wendrel::LocalTts("안녕하세요").parts() != hello) {
    std::fprintf(stderr, "unexpected parts\n");
    return 1;
  }
  return 0;
}
