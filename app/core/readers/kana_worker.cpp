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

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include "app/core/readers/readers.hpp"
#include "app/core/reading/kana_converter.hpp"
#include "app/core/reading/kana_wire.hpp"

namespace {

// How many of `size` bytes came before the end of the input (or an error).
std::size_t read_exact(char* into, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(STDIN_FILENO, into + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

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
    static_cast<void>(write_all(tavimo::frames::frame(wire::UNAVAILABLE, error.what())));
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
  std::string header(wire::HEADER_SIZE, '\0');
  std::string payload;
  for (;;) {
    const std::size_t got = read_exact(header.data(), header.size());
    // The input may end between frames only: a header cut short is a pool
    // that went wrong, not the end of the work.
    if (got == 0) return 0;
    if (got < header.size()) return 2;
    const std::size_t size = wire::payload_size(header);
    // Checked before anything is set aside for it.
    if (header[0] != wire::TEXT || size > wire::MOST_TEXT) return 2;
    payload.resize(size);
    if (read_exact(payload.data(), size) < size) return 2;
    std::string reply;
    try {
      const wire::StretchText stretch = wire::decode_text(payload);
      reply = wire::encode_segments(converter->segments(stretch.text, stretch.fixed));
    } catch (const std::exception& error) {
      const std::string_view message = error.what();
      reply = tavimo::frames::frame(wire::FAILURE, message);
    }
    if (!write_all(reply)) return 1;
  }
}
