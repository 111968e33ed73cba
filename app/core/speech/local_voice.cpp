#include "app/core/speech/local_voice.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/process/child_process.hpp"
#include "app/core/process/frames.hpp"
#include "app/core/speech/voice_wire.hpp"
#include "app/core/text/escaped_line.hpp"
#include "app/core/text/text_file.hpp"
#include "app/core/text/utf8.hpp"
#include "wendrel/errors.hpp"

namespace tavimo {
namespace {

namespace wire = voice_wire;

constexpr std::string_view VOICE_PROGRAM = "tavimo-voice";

// What is kept of the helper's standard error, and told of it: enough for
// espeak-ng's complaints, never a flood.
constexpr std::size_t MOST_ERROR_BYTES = 4096;
constexpr std::size_t MOST_ERROR_LINES = 8;
constexpr std::size_t MOST_LINE_CHARACTERS = 200;

// How long a helper that has closed its end is waited for, so that the
// message can say how it ended: it is ending already.
constexpr std::chrono::milliseconds ENDING_WITHIN{500};

std::string ending(const std::optional<ExitStatus>& status) {
  if (!status) return "";
  if (status->signal != 0) return " (killed by signal " + std::to_string(status->signal) + ")";
  return " (status " + std::to_string(status->code) + ")";
}

// What the helper printed on its standard error, as diagnostics lines.
void tell_errors(const Diagnostics& diagnostics, std::string_view errors, bool cut) {
  if (!diagnostics || errors.empty()) return;
  std::size_t lines = 0;
  for (std::size_t from = 0; from < errors.size();) {
    std::size_t end = errors.find('\n', from);
    if (end == std::string_view::npos) end = errors.size();
    const std::string_view line = errors.substr(from, end - from);
    from = end + 1;
    if (line.empty()) continue;
    if (++lines > MOST_ERROR_LINES) {
      cut = true;
      break;
    }
    std::string shown = escaped_line(line);
    if (count_code_points(shown) > MOST_LINE_CHARACTERS) {
      shown.resize(advance_code_points(shown, 0, MOST_LINE_CHARACTERS));
      shown += "…";
    }
    diagnostics("the voice on this machine said: " + shown);
  }
  if (cut) diagnostics("the voice on this machine said more, which is left out");
}

// One run of the helper for one text: started with the text, read a message
// at a time, ended for sure when it goes.
class VoiceHelper {
 public:
  struct Message {
    char kind = 0;
    std::string payload;
  };

  VoiceHelper(const LocalVoiceSetup& setup, wendrel::VoiceGender gender, std::string_view text,
              const std::stop_token& stop, Diagnostics diagnostics)
      : answer_within_(setup.answer_within), diagnostics_(std::move(diagnostics)) {
    if (text.size() > wire::MOST_TEXT)
      throw wendrel::LocalTtsError("the text is too long for the voice on this machine");
    std::vector<std::string> arguments = {gender == wendrel::VoiceGender::MALE ? "male" : "female"};
    if (!setup.data_folder.empty()) arguments.push_back(setup.data_folder.string());
    const std::filesystem::path program =
        setup.program.empty() ? default_voice_program() : setup.program;
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0)
      throw wendrel::LocalTtsError("cannot wait for the voice on this machine: " +
                                   std::string(std::strerror(errno)));
    try {
      // A group of its own: a Ctrl-C on the terminal reaches the program,
      // which ends the helper itself.
      child_.emplace(ChildSetup{program, arguments, {0, 1}, true, true});
    } catch (const std::system_error& error) {
      ::close(wake_);
      throw wendrel::LocalTtsError(std::string("the voice on this machine cannot start: ") +
                                   error.what());
    }
    output_ = frames::frame(wire::TEXT, text);
    on_stop_.emplace(stop, [wake = wake_] {
      const std::uint64_t one = 1;
      static_cast<void>(::write(wake, &one, sizeof one));
    });
    stop_ = stop;
  }

  VoiceHelper(const VoiceHelper&) = delete;
  VoiceHelper& operator=(const VoiceHelper&) = delete;

  ~VoiceHelper() {
    on_stop_.reset();
    // Nothing it holds is worth a grace: the audio it made so far is dropped.
    child_->stop(std::chrono::milliseconds(0));
    static_cast<void>(child_->receive_errors(errors_, MOST_ERROR_BYTES));
    tell_errors(diagnostics_, errors_, errors_.size() >= MOST_ERROR_BYTES);
    ::close(wake_);
  }

  // The next message. Throws wendrel::Cancelled at a stop request, and
  // wendrel::LocalTtsError when the helper ends without its last word, says
  // something garbled or goes quiet for the bound.
  Message next() {
    auto deadline = std::chrono::steady_clock::now() + answer_within_;
    for (;;) {
      if (stop_.stop_requested()) throw wendrel::Cancelled();
      if (std::optional<Message> message = take()) return std::move(*message);
      if (!open_) {
        throw wendrel::LocalTtsError("the voice on this machine ended without its audio" +
                                     ending(child_->wait_for(ENDING_WITHIN)) +
                                     ": espeak-ng's data may be damaged");
      }
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0)
        throw wendrel::LocalTtsError("the voice on this machine stopped answering");
      if (wait(std::min<std::int64_t>(left.count(), 60'000)))
        deadline = std::chrono::steady_clock::now() + answer_within_;
    }
  }

 private:
  std::optional<Message> take() {
    std::size_t used = 0;
    std::optional<frames::Frame> frame;
    try {
      frame = frames::take_frame(input_, used, wire::MOST_FRAME);
    } catch (const frames::FrameTooLong&) {
      throw wendrel::LocalTtsError("the voice on this machine said something garbled");
    }
    if (!frame) return std::nullopt;
    Message message{frame->kind, std::string(frame->payload)};
    input_.erase(0, used);
    return message;
  }

  // Waits up to `timeout_ms` and takes what came; whether the helper said
  // anything.
  bool wait(std::int64_t timeout_ms) {
    const bool sending = written_ < output_.size();
    pollfd fds[3] = {{child_->fd(), static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0},
                     {child_->errors_fd(), POLLIN, 0},
                     {wake_, POLLIN, 0}};
    if (::poll(fds, 3, static_cast<int>(timeout_ms)) < 0) {
      if (errno == EINTR) return false;
      throw wendrel::LocalTtsError("cannot wait for the voice on this machine: " +
                                   std::string(std::strerror(errno)));
    }
    if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
      static_cast<void>(child_->receive_errors(errors_, MOST_ERROR_BYTES));
    if ((fds[0].revents & POLLOUT) != 0) {
      try {
        written_ += child_->send_some(std::string_view(output_).substr(written_));
      } catch (const std::system_error&) {
        // It reads no more; what it has said still counts.
        written_ = output_.size();
      }
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) return false;
    const std::size_t had = input_.size();
    try {
      open_ = child_->receive_some(input_);
    } catch (const std::system_error&) {
      // It cannot be read: it is ending, and says how once its end is seen.
      open_ = false;
    }
    return input_.size() > had;
  }

  const std::chrono::milliseconds answer_within_;
  const Diagnostics diagnostics_;
  std::optional<ChildProcess> child_;
  int wake_ = -1;  // an eventfd that a stop request writes to
  std::stop_token stop_;
  std::optional<std::stop_callback<std::function<void()>>> on_stop_;
  std::string output_;  // the text's frame
  std::size_t written_ = 0;
  std::string input_;  // read from the helper, not yet a whole frame
  bool open_ = true;
  std::string errors_;  // its standard error, as far as it is kept
};

[[noreturn]] void throw_failure(std::string_view payload) {
  const wire::Failure failure = wire::decode_failure(payload);
  const std::string message(failure.message);
  switch (failure.kind) {
    case wire::FailureKind::voice:
      throw wendrel::LocalTtsError(message);
    case wire::FailureKind::refused:
      throw std::invalid_argument(message);
    case wire::FailureKind::other:
      break;
  }
  throw std::runtime_error(message);
}

[[noreturn]] void garbled() {
  throw wendrel::LocalTtsError("the voice on this machine said something garbled");
}

}  // namespace

std::filesystem::path default_voice_program() { return helper_program(VOICE_PROGRAM); }

LocalVoiceClient::LocalVoiceClient(std::string text, wendrel::VoiceGender gender,
                                   LocalVoiceSetup setup, wendrel::TransferSettings transfer,
                                   Diagnostics diagnostics)
    : tts_(std::move(text), "ko", wendrel::LocalVoice(gender, setup.data_folder),
           std::move(transfer)),
      says_something_(!tts_.parts().empty()),
      setup_(std::move(setup)),
      diagnostics_(std::move(diagnostics)) {}

bool LocalVoiceClient::says_something() const { return says_something_; }

void LocalVoiceClient::save(const std::filesystem::path& file, std::stop_token stop) const {
  if (!says_something()) throw std::runtime_error("No text left to read");
  if (stop.stop_requested()) throw wendrel::Cancelled();
  VoiceHelper helper(setup_, tts_.voice().gender, tts_.text(), stop, diagnostics_);
  // A voice that cannot speak (its data missing or damaged) says so before
  // any audio, and the file is never touched.
  VoiceHelper::Message message = helper.next();
  if (message.kind == wire::FAILURE) throw_failure(message.payload);
  const wendrel::TransferSettings& transfer = tts_.transfer_settings();
  replace_file(file, [&](const ByteWriter& write) {
    for (;; message = helper.next()) {
      switch (message.kind) {
        case wire::AUDIO:
          write(message.payload);
          break;
        case wire::PROGRESS: {
          wire::Progress progress;
          try {
            progress = wire::decode_progress(message.payload);
          } catch (const std::runtime_error&) {
            garbled();
          }
          if (transfer.progress) transfer.progress(progress.done, progress.total);
          break;
        }
        case wire::DONE:
          return;
        case wire::FAILURE:
          throw_failure(message.payload);
        default:
          garbled();
      }
    }
  });
}

}  // namespace tavimo
