#include "wendrel/detail/espeak.hpp"

#include <espeak-ng/espeak_ng.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <fstream>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "wendrel/errors.hpp"
#include "wendrel/local_tts.hpp"

namespace wendrel::detail::espeak {
namespace {

namespace fs = std::filesystem;

// The longest stretch of samples espeak-ng makes before it hands them on and
// asks whether to go on: short, so that a stop is heeded at once.
constexpr int BUFFER_MS = 50;

// What espeak-ng reads whatever the voice; it starts without some of them
// and fails or crashes later.
constexpr std::array<const char*, 4> PHONEME_DATA = {"phontab", "phonindex", "phondata",
                                                     "intonations"};

std::string status_text(espeak_ng_STATUS status) {
  std::array<char, 512> text{};
  espeak_ng_GetStatusCodeMessage(status, text.data(), text.size());
  return text.data();
}

bool is_folder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

bool is_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// The path in one form, so that two names of one folder compare equal.
fs::path canonical_form(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::weakly_canonical(path, error);
  return error ? path.lexically_normal() : canonical;
}

// The folder espeak-ng reads when it is given `folder`: its espeak-ng-data
// when it has one, as espeak-ng itself looks.
fs::path data_root(const fs::path& folder) {
  if (is_folder(folder / "espeak-ng-data")) return canonical_form(folder / "espeak-ng-data");
  return canonical_form(folder);
}

// A voice file lies somewhere below lang/, in a folder of its language family.
bool has_voice_file(const fs::path& root, const std::string& language) {
  if (is_file(root / "lang" / language)) return true;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root / "lang", error), end; !error && it != end;
       it.increment(error)) {
    if (it->path().filename() == language && is_file(it->path())) return true;
  }
  return false;
}

// The first `most` bytes of a file, or all of it when it is shorter; none
// when it cannot be read.
std::optional<std::string> head_of(const fs::path& file, std::size_t most) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(most, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(most));
  if (in.bad()) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

std::uint32_t u32_at(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return value;
}

// What is wrong with the phoneme tables (phontab), or nothing: a count of
// tables, then each table's header (its count of phonemes, three more bytes
// and a 32-byte name) and its phonemes, 16 bytes each, all within the file.
// espeak-ng walks them as they say, wherever that leads.
std::string phoneme_tables_flaw(std::string_view tables) {
  if (tables.empty()) return "is empty";
  constexpr std::size_t HEADER = 4 + 32;
  constexpr std::size_t PHONEME = 16;
  const std::size_t count = static_cast<unsigned char>(tables[0]);
  if (count == 0) return "holds no phoneme table";
  std::size_t at = 4;
  for (std::size_t i = 0; i < count; ++i) {
    if (tables.size() < at + HEADER) return "is cut short";
    at += HEADER + PHONEME * static_cast<unsigned char>(tables[at]);
  }
  if (tables.size() < at) return "is cut short";
  return {};
}

// What espeak-ng trusts in its data without a look, checked before it sees
// it: an empty or cut phoneme file, or a dictionary without its header, sends
// it reading far outside what it loaded.
void check_data_files(const fs::path& root, const Voice& voice) {
  const auto damaged = [&](const std::string& what, const std::string& name,
                           const std::string& flaw) {
    throw LocalTtsError("Damaged espeak-ng " + what + " in " + root.string() + ": " + name + " " +
                        flaw);
  };
  // Each starts with the data's version; phondata then has its sample rate.
  for (const auto& [name, least] :
       {std::pair<const char*, std::size_t>{"phonindex", 4}, {"phondata", 8}, {"intonations", 1}}) {
    const std::optional<std::string> head = head_of(root / name, least);
    if (!head) damaged("phoneme data", name, "cannot be read");
    if (head->empty()) damaged("phoneme data", name, "is empty");
    if (head->size() < least) damaged("phoneme data", name, "is cut short");
  }
  constexpr std::size_t MOST_TABLES = std::size_t{16} << 20;
  const std::optional<std::string> tables = head_of(root / "phontab", MOST_TABLES);
  if (!tables) damaged("phoneme data", "phontab", "cannot be read");
  if (const std::string flaw = phoneme_tables_flaw(*tables); !flaw.empty())
    damaged("phoneme data", "phontab", flaw);

  // A dictionary starts with the size of its hash table (1024 in every
  // espeak-ng) and where its rules begin, which lies inside it.
  const std::string dictionary = voice.language + "_dict";
  const std::string what = "voice for '" + voice.language + "'";
  std::error_code error;
  const std::uintmax_t size = fs::file_size(root / dictionary, error);
  const std::optional<std::string> head = head_of(root / dictionary, 8);
  if (error || !head) damaged(what, dictionary, "cannot be read");
  if (head->empty()) damaged(what, dictionary, "is empty");
  if (head->size() < 8 || u32_at(*head, 0) != 1024 || u32_at(*head, 4) <= 8 ||
      u32_at(*head, 4) > size)
    damaged(what, dictionary, "has no dictionary header");
}

// Missing data is told apart before espeak-ng sees it: given a folder that
// does not exist espeak-ng silently reads the system's instead, and without
// the dictionary it prints to stderr and speaks nonsense.
void check_voice_data(const fs::path& root, const Voice& voice) {
  if (!is_folder(root)) {
    throw LocalTtsError("No espeak-ng voice data: " + root.string() + " is not a folder");
  }
  for (const char* name : PHONEME_DATA) {
    if (!is_file(root / name)) {
      throw LocalTtsError("No espeak-ng phoneme data in " + root.string() + ": " + name +
                          " is missing");
    }
  }
  const std::string dictionary = voice.language + "_dict";
  if (!is_file(root / dictionary)) {
    throw LocalTtsError("No espeak-ng voice for '" + voice.language + "' in " + root.string() +
                        ": " + dictionary + " is missing");
  }
  check_data_files(root, voice);
  if (!has_voice_file(root, voice.language)) {
    throw LocalTtsError("No espeak-ng voice for '" + voice.language + "' in " + root.string() +
                        ": lang/" + voice.language + " is missing");
  }
  if (!is_file(root / "voices" / "!v" / voice.variant)) {
    throw LocalTtsError("No espeak-ng voice variant '" + voice.variant + "' in " + root.string() +
                        ": voices/!v/" + voice.variant + " is missing");
  }
}

int on_samples(short* samples, int count, espeak_EVENT* events);

// espeak-ng's state as this process uses it. A thread holds it (`busy_`)
// from the voice check through the whole of one synthesis; every other field
// is read and written only by the thread that holds it, and espeak-ng calls
// on_samples on that thread too.
class Engine {
 public:
  static Engine& instance() {
    static Engine engine;
    return engine;
  }

  // Holds the engine for one scope; the wait for it ends at a stop request.
  class Hold {
   public:
    Hold(Engine& engine, const std::stop_token& stop) : engine_(engine) {
      std::unique_lock lock(engine_.mutex_);
      held_ = engine_.released_.wait(lock, stop, [&] { return !engine_.busy_; });
      if (held_) engine_.busy_ = true;
    }
    ~Hold() {
      if (!held_) return;
      {
        const std::lock_guard lock(engine_.mutex_);
        engine_.busy_ = false;
      }
      engine_.released_.notify_one();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    [[nodiscard]] bool held() const { return held_; }

   private:
    Engine& engine_;
    bool held_ = false;
  };

  // The data folder `voice` asks for, checked and started. Needs a Hold.
  int ready(const Voice& voice, bool check_data) {
    const fs::path root = voice.data_folder.empty() ? system_root() : data_root(voice.data_folder);
    if (check_data || !started_) check_voice_data(root, voice);
    if (started_ && root != root_) {
      throw LocalTtsError("espeak-ng already speaks from " + root_.string() +
                          " in this process and cannot switch to " + root.string());
    }
    if (!started_) start(root);
    return sample_rate_;
  }

  // Needs a Hold and ready().
  bool speak(const Voice& voice, const std::string& text, const SampleSink& sink) {
    const std::string name = voice.language + "+" + voice.variant;
    if (name != voice_name_) {
      voice_name_.clear();
      const espeak_ng_STATUS status = espeak_ng_SetVoiceByName(name.c_str());
      if (status != ENS_OK) {
        throw LocalTtsError("espeak-ng cannot use the voice " + name + ": " + status_text(status));
      }
      voice_name_ = name;
    }
    sink_ = &sink;
    sink_stopped_ = false;
    sink_error_ = nullptr;
    // The text is read as it stands: no SSML, no phoneme codes.
    const espeak_ng_STATUS status =
        espeak_ng_Synthesize(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                             espeakCHARS_UTF8 | espeakENDPAUSE, nullptr, nullptr);
    sink_ = nullptr;
    if (sink_error_) std::rethrow_exception(std::exchange(sink_error_, nullptr));
    if (sink_stopped_) return false;
    if (status != ENS_OK) throw LocalTtsError("espeak-ng could not speak: " + status_text(status));
    return true;
  }

  int deliver(const short* samples, int count) {
    if (samples == nullptr || count <= 0 || sink_ == nullptr) return 0;
    // An exception must not cross espeak-ng's C frames: it is carried past
    // them and thrown again once the synthesis has returned.
    try {
      if ((*sink_)(std::span<const short>(samples, static_cast<std::size_t>(count)))) return 0;
      sink_stopped_ = true;
    } catch (...) {
      sink_error_ = std::current_exception();
    }
    return 1;
  }

 private:
  Engine() = default;

  // Where espeak-ng looks when it is given no folder (ESPEAK_DATA_PATH, else
  // its built-in folder); asked once.
  fs::path system_root() {
    if (!system_root_) {
      espeak_ng_InitializePath(nullptr);
      const char* path = nullptr;
      espeak_Info(&path);
      system_root_ = canonical_form(path == nullptr ? fs::path() : fs::path(path));
      // Asking moved espeak-ng's data path; a started engine reads on from its own.
      if (started_) espeak_ng_InitializePath(root_.c_str());
    }
    return *system_root_;
  }

  void start(const fs::path& root) {
    espeak_ng_InitializePath(root.c_str());
    const char* path = nullptr;
    espeak_Info(&path);
    if (path == nullptr || canonical_form(path) != root) {
      throw LocalTtsError("espeak-ng does not take " + root.string() + " as its data folder");
    }
    espeak_ng_ERROR_CONTEXT context = nullptr;
    espeak_ng_STATUS status = espeak_ng_Initialize(&context);
    espeak_ng_ClearErrorContext(&context);
    if (status == ENS_OK) {
      status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, BUFFER_MS, nullptr);
    }
    if (status != ENS_OK) {
      throw LocalTtsError("espeak-ng could not start with the voice data in " + root.string() +
                          ": " + status_text(status));
    }
    espeak_SetSynthCallback(on_samples);
    sample_rate_ = espeak_ng_GetSampleRate();
    root_ = root;
    started_ = true;
  }

  std::mutex mutex_;
  std::condition_variable_any released_;
  bool busy_ = false;  // guarded by mutex_

  // Only for the holder:
  bool started_ = false;
  fs::path root_;
  std::optional<fs::path> system_root_;
  int sample_rate_ = 0;
  std::string voice_name_;  // the voice set last; empty when unknown
  const SampleSink* sink_ = nullptr;
  bool sink_stopped_ = false;
  std::exception_ptr sink_error_;
};

int on_samples(short* samples, int count, espeak_EVENT* /*events*/) {
  return Engine::instance().deliver(samples, count);
}

}  // namespace

int prepare(const Voice& voice, std::stop_token stop) {
  Engine& engine = Engine::instance();
  const Engine::Hold hold(engine, stop);
  if (!hold.held()) throw Cancelled();
  return engine.ready(voice, true);
}

bool speak(const Voice& voice, const std::string& text, const SampleSink& sink,
           std::stop_token stop) {
  Engine& engine = Engine::instance();
  const Engine::Hold hold(engine, stop);
  if (!hold.held()) return false;
  static_cast<void>(engine.ready(voice, false));
  return engine.speak(voice, text, sink);
}

}  // namespace wendrel::detail::espeak
