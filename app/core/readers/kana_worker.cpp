// tavimo-kana READER [DICTIONARY]: the converter of the reader named READER
// (a name of the reader table's) in a process of its own, so that one job can
// read stretches of its text on several cores although the converter keeps
// its state in globals (KAKASI does). DICTIONARY is the folder of the
// reader's dictionary, for a reader that loads one. It reads stretches from
// stdin until that ends and answers each on stdout (see kana_wire.hpp); a
// converter that cannot be made is said there too, so that the program can
// show why. Started by the stretch pipeline's workers alone.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "app/core/readers/readers.hpp"
#include "app/core/reading/kana_converter.hpp"
#include "app/core/reading/kana_wire.hpp"

namespace {

// The converter the arguments name, or none after saying why: on stderr
// for a wrong call, to the pool for a converter that cannot be made.
std::unique_ptr<tavimo::KanaConverter> named_converter(int argc, char** argv) {
  namespace wire = tavimo::kana_wire;
  const tavimo::ReaderRow* row = argc == 2 || argc == 3 ? tavimo::reader_named(argv[1]) : nullptr;
  if (row == nullptr) {
    std::fputs("usage: tavimo-kana READER [DICTIONARY], READER a reader's name\n", stderr);
    return nullptr;
  }
  tavimo::KanaReaderSetup setup;
  if (argc == 3) setup.dictionary = argv[2];
  try {
    return row->parts(setup).make_converter();
  } catch (const std::exception& error) {
    static_cast<void>(tavimo::frames::write_all(
        STDOUT_FILENO, tavimo::frames::frame(wire::UNAVAILABLE, error.what())));
    return nullptr;
  }
}

}  // namespace

int main(int argc, char** argv) {
  namespace wire = tavimo::kana_wire;
  // A worker lost in KAKASI, or held stopped, never reads the end of its
  // input: it ends with whatever started it. (One whose starter is gone
  // before this reads the end of its input at once.)
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  const std::unique_ptr<tavimo::KanaConverter> converter = named_converter(argc, argv);
  if (!converter) return 2;
  char kind = 0;
  std::string payload;
  for (;;) {
    // The input may end between frames only: a frame cut short is a pool
    // that went wrong, not the end of the work; a length beyond what a
    // stretch may hold is refused before anything is set aside for it.
    switch (tavimo::frames::read_frame(STDIN_FILENO, wire::MOST_STRETCH, kind, payload)) {
      case tavimo::frames::Received::end:
        return 0;
      case tavimo::frames::Received::broken:
        return 2;
      case tavimo::frames::Received::frame:
        break;
    }
    if (kind != wire::TEXT) return 2;
    std::string reply;
    try {
      const wire::StretchText stretch = wire::decode_text(payload);
      reply = wire::encode_segments(converter->segments(stretch.text, stretch.fixed));
    } catch (const std::exception& error) {
      reply = tavimo::frames::frame(wire::FAILURE, error.what());
    }
    if (!tavimo::frames::write_all(STDOUT_FILENO, reply)) return 1;
  }
}
