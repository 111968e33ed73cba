/*
 * Parses the command line of tavimo-convert, converts a single file and puts worker messages into
 * lines. parse_command_line fills a Command, in which a usage error is a value and not an
 * exception. convert_file sets up a private folder, an AppState and a JobContext, runs the
 * conversion job on them and copies the results out once it has succeeded. Its failures come back
 * as a JobOutcome with a reason, which fits the "failed" message that encode writes and decode
 * reads.
 */
#include "app/core/cli/convert_cli.hpp"

#include <stdlib.h>

#include <charconv>
#include <map>
#include <system_error>
#include <utility>

#include "app/core/app_state.hpp"
#include "app/core/paths.hpp"
#include "app/core/speech/voices.hpp"

namespace tavimo::cli {
namespace {

namespace fs = std::filesystem;

constexpr unsigned MOST_JOBS = 256;

// The value of an option given as "--name value" or "--name=value"; advances
// `at` past what it used.
std::optional<std::string> option_value(const std::vector<std::string>& arguments, std::size_t& at,
                                        std::string_view name) {
  // Expects that names_option has already matched. For "--out=x" the value starts after the name
  // and the equals sign, at position 6.
  const std::string& argument = arguments[at];
  if (argument == name) {
    if (at + 1 >= arguments.size()) return std::nullopt;
    // Moves the caller's index onto the value, so its loop does not take the value for a file or
    // another option.
    return arguments[++at];
  }
  return argument.substr(name.size() + 1);
}

bool names_option(std::string_view argument, std::string_view name) {
  // The equals sign must follow the name directly, so "--output" does not pass for "--out". The
  // size test keeps the index within the argument.
  return argument == name || (argument.size() > name.size() && argument.starts_with(name) &&
                              argument[name.size()] == '=');
}

Command usage_error(std::string error) {
  Command command;
  command.kind = Command::Kind::usage_error;
  command.error = std::move(error);
  return command;
}

// A folder that only this process can enter, removed with all it holds when
// it goes.
class PrivateFolder {
 public:
  PrivateFolder() {
    // mkdtemp writes the real name over the six X characters in place, so the pattern has to be a
    // writable string. It creates the folder with access for the owner alone.
    std::string pattern = (fs::temp_directory_path() / "tavimo-convert-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "cannot make a temporary folder");
    }
    path_ = pattern;
  }
  // Not copyable, because the first copy to go would remove the folder under the other.
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder() {
    // A destructor must not throw, and this one may run while another exception is on its way, so
    // a failed removal is dropped.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

Command parse_command_line(const std::vector<std::string>& arguments, unsigned cores) {
  Command command;
  command.kind = Command::Kind::convert;
  Options& options = command.options;
  // hardware_concurrency may answer 0 when the number is unknown; zero jobs would keep the batch
  // from starting a worker.
  options.jobs = cores == 0 ? 1 : cores;
  bool only_files = false;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    // After "--" everything is a file, so "-- --quiet" names a file called "--quiet". An empty
    // argument and a lone "-" count as files too.
    if (only_files || argument.empty() || argument[0] != '-' || argument == "-") {
      options.files.push_back(argument);
    } else if (argument == "--") {
      only_files = true;
    } else if (argument == "--help") {
      // Returns at once, so what follows is not checked: "--help --bogus" shows the help, while
      // "--bogus --help" is a usage error.
      command.kind = Command::Kind::help;
      return command;
    } else if (argument == "--version") {
      command.kind = Command::Kind::version;
      return command;
    } else if (argument == "--quiet") {
      options.quiet = true;
    } else if (names_option(argument, "--out")) {
      const auto value = option_value(arguments, at, "--out");
      // Refuses both a missing value and the empty one of "--out=".
      if (!value || value->empty()) return usage_error("--out needs a folder");
      options.out = path_from_utf8(*value);
    } else if (names_option(argument, "--voice")) {
      const auto value = option_value(arguments, at, "--voice");
      static const std::map<std::string, Voice, std::less<>> voices = {
          {"none", Voice::none}, {"papago", Voice::papago}, {"google", Voice::google}};
      // A missing value is turned into end(), so it shares the message for an unknown voice.
      const auto voice = value ? voices.find(*value) : voices.end();
      if (voice == voices.end()) return usage_error("--voice takes papago, google or none");
      options.voice = voice->second;
    } else if (names_option(argument, "--reader")) {
      const auto value = option_value(arguments, at, "--reader");
      static const std::map<std::string, Reader, std::less<>> readers = {{"kakasi", Reader::kakasi},
                                                                         {"mecab", Reader::mecab}};
      const auto reader = value ? readers.find(*value) : readers.end();
      if (reader == readers.end()) return usage_error("--reader takes kakasi or mecab");
      options.reader = reader->second;
    } else if (names_option(argument, "--jobs")) {
      const auto value = option_value(arguments, at, "--jobs");
      unsigned jobs = 0;
      const char* end = value ? value->data() + value->size() : nullptr;
      // The whole value has to be a number: "8x" leaves a rest and "-1" does not parse as
      // unsigned. 256 is accepted, 0 and 257 are not.
      if (!value || std::from_chars(value->data(), end, jobs) != std::from_chars_result{end, {}} ||
          jobs == 0 || jobs > MOST_JOBS) {
        return usage_error("--jobs takes a number from 1 to " + std::to_string(MOST_JOBS));
      }
      options.jobs = jobs;
    } else {
      return usage_error("unknown option " + argument);
    }
  }
  if (options.files.empty()) return usage_error("no file to convert");
  // Result folders are named after the file alone, so two inputs with the same name would write
  // into the same folder.
  if (auto error = same_name_error(options.files)) return usage_error(std::move(*error));
  return command;
}

std::string usage_text() {
  // The defaults named here repeat those of Options and parse_command_line, and the exit statuses
  // those of convert_main and run_batch; they have to be changed together.
  return "usage: tavimo-convert [--out DIR] [--voice papago|google|none] [--reader kakasi|mecab] "
         "[--jobs N] [--quiet] FILE...\n"
         "Converts each Japanese FILE (.docx, or UTF-8 text) into DIR/<file name>/:\n"
         "hiragana.docx, hangul.docx, the study sheet hangul_ruby.docx and, with a\n"
         "voice, sound.mp3.\n"
         "  --out DIR     where the result folders go (default: tavimo-out)\n"
         "  --voice V     papago (the window's 女), google (男) or none (default)\n"
         "  --reader R    the kana reader: kakasi (default) or mecab (MeCab with IPAdic)\n"
         "  --jobs N      files converted at once (default: the number of cores)\n"
         "  --quiet       one line per file, no progress\n"
         "  --help, --version\n"
         "Exit status: 0 all converted, 1 some file failed, 2 usage error.\n";
}

std::optional<std::string> same_name_error(const std::vector<std::string>& files) {
  std::map<fs::path, const std::string*> seen;
  for (const std::string& file : files) {
    // emplace leaves an existing entry in place, so `first` still points to the earlier path.
    // "a/x.txt" and "b/x.txt" meet at the key "x.txt", and the message shows both in full.
    const auto [first, fresh] = seen.emplace(path_from_utf8(file).filename(), &file);
    if (!fresh) {
      return "two files have the same name, " + *first->second + " and " + file;
    }
  }
  return std::nullopt;
}

fs::path result_folder(const fs::path& out, const std::string& file) {
  // The extension stays: "in/lesson1.docx" with "handouts" gives "handouts/lesson1.docx", apart
  // from the folder of a lesson1.txt.
  return out / path_from_utf8(file).filename();
}

JobOutcome convert_file(const std::string& file, const fs::path& folder, Voice voice,
                        const std::function<void(std::string_view step)>& progress,
                        const std::function<std::unique_ptr<KanaConverter>()>& make_converter,
                        std::stop_token stop) {
  try {
    // Made inside the try, so a failure here becomes an outcome as well. Being declared first, it
    // is destroyed last, after the state and the context that refer to it.
    const PrivateFolder working;
    const fs::path saves = save_dir(working.path());
    fs::create_directory(saves);

    AppState state;
    // Made absolute against the current directory, since base_dir below names the temporary folder
    // and not the user's.
    state.set_iniFile(utf8_from_path(fs::absolute(path_from_utf8(file))));
    JobContext context;
    // The context holds a plain pointer, so `state` has to outlive the job.
    context.state = &state;
    context.base_dir = working.path();
    context.make_converter = make_converter;
    // The files themselves are converted in parallel processes already.
    context.kana_workers = 1;
    context.progress = progress;
    // --jobs says how many cores the batch takes: one job a core.
    context.study_sheet_thread = false;
    if (voice != Voice::none) {
      // The window's stage keeps every failure in its log; here the reason
      // has to reach the user, so the voice is asked directly.
      SpeechProgress parts;
      if (progress) {
        // Reports 3 of 12 parts as "speech 3/12". Without a `progress` to call, `parts` stays
        // empty.
        parts = [progress](std::size_t done, std::size_t total) {
          progress("speech " + std::to_string(done) + "/" + std::to_string(total));
        };
      }
      SpeechClientFactory make =
          voice == Voice::papago ? papago_voice(std::move(parts)) : google_voice(std::move(parts));
      // Owns the factory and the path by value, so the stored function does not depend on this
      // block's locals.
      context.speech = [make = std::move(make), saves](const std::string& text,
                                                       std::stop_token speech_stop) {
        try {
          make(text)->save(saves / "sound.mp3", std::move(speech_stop));
        } catch (const std::exception& error) {
          // The prefix tells the user that the voice failed and not the conversion of the text.
          throw std::runtime_error(std::string("speech: ") + error.what());
        }
      };
    }
    JobOutcome outcome = run_conversion_job(context, stop);
    // Checked before the outcome, so a stopped job says "interrupted" whatever reason it ended
    // with, and nothing is copied even if it finished.
    if (stop.stop_requested()) return {false, "interrupted"};
    if (!outcome.ok) return outcome;

    // Created this late so that a failed or stopped job does not leave an empty result folder
    // behind.
    fs::create_directories(folder);
    for (const char* name : {"hiragana.docx", "hangul.docx", "hangul_ruby.docx", "sound.mp3"}) {
      // sound.mp3 is missing when no voice was asked for, so a file that is not there is skipped.
      // Results of an earlier run are overwritten.
      if (fs::exists(saves / name)) {
        fs::copy_file(saves / name, folder / name, fs::copy_options::overwrite_existing);
      }
    }
    return outcome;
  } catch (const std::exception& error) {
    return {false, error.what()};
  }
}

std::string encode(const WorkerMessage& message) {
  static constexpr std::string_view kinds[] = {"step ", "ok ", "failed "};
  // The enumerator's value picks the prefix, so this array must keep the order step, ok, failed.
  std::string line(kinds[static_cast<int>(message.kind)]);
  // The parent cuts its input at line ends, so the text must not hold one; "a\r\nb" becomes "a",
  // two spaces and "b".
  for (const char c : message.text) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';
  return line;
}

std::optional<WorkerMessage> decode(std::string_view line) {
  static constexpr std::pair<std::string_view, WorkerMessage::Kind> kinds[] = {
      {"step ", WorkerMessage::Kind::step},
      {"ok ", WorkerMessage::Kind::ok},
      {"failed ", WorkerMessage::Kind::failed}};
  for (const auto& [prefix, kind] : kinds) {
    if (line.starts_with(prefix))
      return WorkerMessage{kind, std::string(line.substr(prefix.size()))};
  }
  // take_messages passes over such a line and goes on with the next.
  return std::nullopt;
}

}  // namespace tavimo::cli
