/*
 * Turns the argument list into a Command, writes the usage text, and maps each input file to its
 * result folder. Parsing is one pass from left to right: the first bad option ends it with a usage
 * error, and the checks on the file list run only after the whole line has been read. Voice and
 * reader names come from their tables, so the parser, the error messages and the usage text offer
 * the same choices. A result folder is named by the file name alone, which is why two inputs with
 * the same file name are refused before a convert command is returned.
 */
#include "app/cli/command_line.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <utility>

#include "app/cli/terminal.hpp"
#include "app/core/paths.hpp"

namespace tavimo::cli {
namespace {

namespace fs = std::filesystem;

// Bounds a --jobs value and is quoted in its error message; the default taken from the core count
// is not held to it.
constexpr unsigned MOST_JOBS = 256;

// The value of an option given as "--name value" or "--name=value"; advances
// `at` past what it used.
std::optional<std::string> option_value(const std::vector<std::string>& arguments, std::size_t& at,
                                        std::string_view name) {
  const std::string& argument = arguments[at];
  if (argument == name) {
    // The name was the last argument, so there is no value to take.
    if (at + 1 >= arguments.size()) return std::nullopt;
    // The next argument is the value whatever it looks like: "--out --quiet" names a folder
    // "--quiet". Moving `at` here keeps the caller's loop from reading the value again as a file
    // or an option.
    return arguments[++at];
  }
  // Relies on names_option() having matched first, so that a '=' follows the name: "--jobs=4"
  // gives substr(7), "4". "--out=" gives an empty string, which differs from the missing value
  // above, so callers that need text test for both.
  return argument.substr(name.size() + 1);
}

// The '=' is required so that a longer word such as "--outer" is not taken for "--out"; the size
// test comes first to keep the index in range.
bool names_option(std::string_view argument, std::string_view name) {
  return argument == name || (argument.size() > name.size() && argument.starts_with(name) &&
                              argument[name.size()] == '=');
}

// The name of no voice at all.
constexpr std::string_view NO_VOICE = "none";

// The names --voice takes, the table's in its order and then none's:
// voice_names(", ", " or ") == "papago, google, offline or none".
std::string voice_names(std::string_view between, std::string_view before_last) {
  std::vector<std::string_view> names;
  for (const Voice& voice : voice_table())
    if (!voice.name.empty()) names.push_back(voice.name);
  names.push_back(NO_VOICE);
  std::string text;
  for (std::size_t at = 0; at < names.size(); ++at) {
    // `at` + 1 equals the size only for the last name, so two names are joined by `before_last`
    // alone and a single one gets no separator.
    if (at > 0) text += at + 1 == names.size() ? before_last : between;
    text += names[at];
  }
  return text;
}

// The usage's lines for --voice: one for each voice the command line names,
// with the window's choices that pick the same voice.
std::string voice_help() {
  // Starts from the length of "none", whose line is added after the table's. The width must cover
  // every name printed, as the padding below is an unsigned subtraction that would wrap for a
  // longer one.
  std::size_t width = NO_VOICE.size();
  for (const Voice& voice : voice_table()) width = std::max(width, voice.name.size());
  const auto line = [width](std::string_view name, std::string_view what) {
    return std::string(16, ' ') + std::string(name) + std::string(width + 2 - name.size(), ' ') +
           std::string(what) + "\n";
  };
  std::string lines = "  --voice V     the voice that reads sound.mp3 (as the window picks it):\n";
  for (const Voice& voice : voice_table()) {
    if (voice.name.empty()) continue;
    const std::string_view source =
        voice.source == VoiceSource::online ? "online" : "this machine (no network)";
    const std::string_view gender = voice.gender == SpeakerGender::female ? "女" : "男";
    lines += line(voice.name, std::string(source) + ", " + std::string(gender) + ": " +
                                  std::string(voice.label));
  }
  return lines + line(NO_VOICE, "nobody: no sound.mp3 (the default)");
}

// "a", "a or b", "a, b or c".
std::string listed(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? " or " : ", ";
    out += items[i];
  }
  return out;
}

std::vector<std::string> reader_names() {
  std::vector<std::string> names;
  for (const ReaderRow& row : reader_table()) names.emplace_back(row.name);
  return names;
}

// Each reader as the usage tells of it: "mecab, which needs ... and takes
// the author's ruby".
std::vector<std::string> readers_described() {
  std::vector<std::string> out;
  for (const ReaderRow& row : reader_table()) {
    std::string about(row.name);
    if (row.id == DEFAULT_READER) about += " (default)";
    std::vector<std::string_view> clauses;
    if (!row.usage.empty()) clauses.push_back(row.usage);
    if (row.takes_author_readings) clauses.emplace_back("takes the author's ruby");
    // The first clause is joined with ", which " and a later one with " and "; a reader without
    // clauses stays a bare name.
    for (std::size_t i = 0; i < clauses.size(); ++i)
      (about += i == 0 ? ", which " : " and ") += clauses[i];
    out.push_back(std::move(about));
  }
  return out;
}

// `text` after `first`, in lines of at most USAGE_WIDTH characters, the
// lines after the first indented as far as `first` is long.
std::string wrapped(std::string_view first, std::string_view text) {
  constexpr std::size_t USAGE_WIDTH = 72;
  std::string out(first);
  std::size_t line = first.size();
  bool line_empty = true;
  // The last word sets `at` to text.size() + 1, which ends the loop; an empty text still passes
  // once, as one empty word.
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    // The 1 is the space before the word. A word too long for any line is not broken: it stands
    // alone on its line, since an empty line never wraps.
    if (!line_empty && line + 1 + word.size() > USAGE_WIDTH) {
      out += '\n';
      out.append(first.size(), ' ');
      line = first.size();
      line_empty = true;
    }
    if (!line_empty) {
      out += ' ';
      ++line;
    }
    out += word;
    line += word.size();
    line_empty = false;
    at = end + 1;
  }
  out += '\n';
  return out;
}

// The options stay at their defaults here, so a caller has to look at `kind` before using them.
Command usage_error(std::string error) {
  Command command;
  command.kind = Command::Kind::usage_error;
  command.error = std::move(error);
  return command;
}

}  // namespace

// When an option is repeated, the last value wins. --help and --version return at once, so nothing
// after them is checked and no file is needed, but a bad option before them is still reported.
Command parse_command_line(const std::vector<std::string>& arguments, unsigned cores) {
  Command command;
  command.kind = Command::Kind::convert;
  Options& options = command.options;
  // A core count of 0 becomes 1, because the batch starts a worker only while fewer than `jobs`
  // are running and would never start one with 0.
  options.jobs = cores == 0 ? 1 : cores;
  bool only_files = false;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    // An empty argument and a lone "-" count as file names, and so does everything after "--",
    // even "-notes.txt".
    if (only_files || argument.empty() || argument[0] != '-' || argument == "-") {
      options.files.push_back(argument);
    } else if (argument == "--") {
      only_files = true;
    } else if (argument == "--help") {
      command.kind = Command::Kind::help;
      return command;
    } else if (argument == "--version") {
      command.kind = Command::Kind::version;
      return command;
    } else if (argument == "--quiet") {
      options.quiet = true;
    } else if (names_option(argument, "--out")) {
      const auto value = option_value(arguments, at, "--out");
      if (!value || value->empty()) return usage_error("--out needs a folder");
      options.out = path_from_utf8(*value);
    } else if (names_option(argument, "--voice")) {
      const auto value = option_value(arguments, at, "--voice");
      // Two levels of "nothing": an empty optional is a missing value or an unknown name, while a
      // held nullptr is "none", a valid choice.
      const std::optional<const Voice*> voice = value ? voice_named(*value) : std::nullopt;
      if (!voice) return usage_error("--voice takes " + voice_names(", ", " or "));
      options.voice = *voice;
    } else if (names_option(argument, "--reader")) {
      const auto value = option_value(arguments, at, "--reader");
      const ReaderRow* reader = value ? reader_named(*value) : nullptr;
      if (reader == nullptr) return usage_error("--reader takes " + listed(reader_names()));
      options.reader = reader->id;
    } else if (names_option(argument, "--readings")) {
      const auto value = option_value(arguments, at, "--readings");
      if (!value || value->empty()) return usage_error("--readings needs a file");
      options.readings = path_from_utf8(*value);
    } else if (names_option(argument, "--jobs")) {
      const auto value = option_value(arguments, at, "--jobs");
      unsigned jobs = 0;
      const char* end = value ? value->data() + value->size() : nullptr;
      // The comparison asks for both no error and a parse that reached the end, so "4x", "-1" and
      // an empty value fail; "0" and "300" parse but fall outside the range. `value` is tested
      // first, as the rest dereferences it.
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
  // Files that share a name would also share a result folder, so their results would mix.
  if (auto error = same_name_error(options.files)) return usage_error(std::move(*error));
  return command;
}

// The voice and reader parts are built from the tables and follow a change there; the other lines
// are fixed text and have to be edited along with the parser.
std::string usage_text() {
  std::string names;
  for (const std::string& name : reader_names()) names += (names.empty() ? "" : "|") + name;
  return "usage: tavimo-convert [--out DIR] [--voice " + voice_names("|", "|") +
         "]\n"
         "                      [--reader " +
         names +
         "] [--readings FILE] [--jobs N]\n"
         "                      [--quiet] FILE...\n"
         "Converts each Japanese FILE (.docx, or UTF-8 text) into DIR/<file name>/:\n"
         "hiragana.docx, hangul.docx, the study sheets hangul_ruby.docx and\n"
         "furigana.docx, the flashcards' sentences.tsv and, with a voice, sound.mp3.\n"
         "  --out DIR     where the result folders go (default: tavimo-out)\n" +
         voice_help() +
         wrapped("  --reader R    ", "what reads the kana: " + listed(readers_described())) +
         "  --readings F  your own readings, a word, a tab and its kana a line\n"
         "                (default: readings.tsv in ~/.config/Tavimo)\n" +
         "  --jobs N      files converted at once (default: the number of cores)\n"
         "  --quiet       one line per file, no progress\n"
         "  --help, --version\n"
         "Exit status: 0 all converted, 1 some file failed, 2 usage error or a\n"
         "--readings file that cannot be read.\n";
}

// Compares the last path component only, so a/x.txt and b/x.txt clash, as does one file given
// twice. emplace() leaves an existing entry alone, so the message names the earlier file first.
// The map points into `files`, which outlives it.
std::optional<std::string> same_name_error(const std::vector<std::string>& files) {
  std::map<fs::path, const std::string*> seen;
  for (const std::string& file : files) {
    const auto [first, fresh] = seen.emplace(path_from_utf8(file).filename(), &file);
    if (!fresh) {
      return "two files have the same name, " + shown_name(*first->second) + " and " +
             shown_name(file);
    }
  }
  return std::nullopt;
}

// Only joins paths and creates nothing: "res" and "a/x.txt" give res/x.txt.
fs::path result_folder(const fs::path& out, const std::string& file) {
  return out / path_from_utf8(file).filename();
}

std::string_view voice_name(const Voice* voice) { return voice ? voice->name : NO_VOICE; }

// Returning nullptr yields an optional that holds a null pointer, not an empty one, so callers
// must test the optional itself to tell "none" from an unknown name.
std::optional<const Voice*> voice_named(std::string_view name) {
  if (name == NO_VOICE) return nullptr;
  if (const Voice* voice = voice_row(name)) return voice;
  return std::nullopt;
}

}  // namespace tavimo::cli
