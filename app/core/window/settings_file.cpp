#include "app/core/window/settings_file.hpp"

#include <optional>
#include <system_error>

#include "app/core/text/text_file.hpp"

namespace tavimo {
namespace {

constexpr std::string_view GENERAL = "General";

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view SPACE = " \t\r";
  const std::size_t first = text.find_first_not_of(SPACE);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(SPACE) - first + 1);
}

// The name of the section `line` opens, if it opens one.
std::optional<std::string_view> section_of(std::string_view line) {
  line = trimmed(line);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  return line.substr(1, line.size() - 2);
}

struct Entry {
  std::string_view key;
  std::string_view value;
};

// The key and value of a "key=value" line; none for a comment or any other
// line.
std::optional<Entry> entry_of(std::string_view line) {
  line = trimmed(line);
  if (line.empty() || line.front() == ';' || line.front() == '#') return std::nullopt;
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const Entry entry{trimmed(line.substr(0, equals)), trimmed(line.substr(equals + 1))};
  if (entry.key.empty()) return std::nullopt;
  return entry;
}

// Calls visit(begin, end, general) for each line of `text`: where it begins,
// where it ends (before its "\n"), and whether it lies in [General].
template <typename Visit>
void for_each_line(std::string_view text, Visit visit) {
  bool general = true;  // the keys before any section are [General]'s
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    if (const auto section = section_of(text.substr(at, end - at))) general = *section == GENERAL;
    visit(at, end, general);
    at = end + 1;
  }
}

// The file's bytes, or none when there is nothing readable there; `problem`
// says why when something is there.
std::optional<std::string> settings_text(const std::filesystem::path& file, std::string& problem) {
  std::error_code error;
  if (!std::filesystem::exists(file, error) && !error) return std::nullopt;
  try {
    return read_file(file, SETTINGS_FILE_MOST);
  } catch (const FileError& failure) {
    problem = failure.what();
    return std::nullopt;
  }
}

}  // namespace

KeptSettings read_settings(const std::filesystem::path& file) {
  KeptSettings kept;
  const std::optional<std::string> text = settings_text(file, kept.problem);
  if (!text) return kept;
  const std::string_view all(*text);
  for_each_line(all, [&](std::size_t begin, std::size_t end, bool general) {
    if (!general) return;
    if (const std::optional<Entry> entry = entry_of(all.substr(begin, end - begin)))
      kept.values.insert_or_assign(std::string(entry->key), std::string(entry->value));
  });
  return kept;
}

std::string with_setting(std::string_view text, std::string_view key, std::string_view value) {
  const std::string line = std::string(key) + "=" + std::string(value);
  std::string out;
  out.reserve(text.size() + line.size() + GENERAL.size() + 4);
  bool set = false;
  std::optional<std::size_t> after_header;  // where the first [General] line ends, in `out`
  for_each_line(text, [&](std::size_t begin, std::size_t end, bool general) {
    const std::string_view current = text.substr(begin, end - begin);
    const std::optional<Entry> entry = general ? entry_of(current) : std::nullopt;
    if (entry && entry->key == key) {
      out += line;
      if (current.ends_with('\r')) out += '\r';
      set = true;
    } else {
      out += current;
    }
    if (end < text.size()) out += '\n';
    if (!after_header && section_of(current) == GENERAL) {
      if (end == text.size()) out += '\n';
      after_header = out.size();
    }
  });
  if (set) return out;
  if (after_header) return out.insert(*after_header, line + "\n");
  return "[" + std::string(GENERAL) + "]\n" + line + "\n" + out;
}

void keep_setting(const std::filesystem::path& file, std::string_view key, std::string_view value) {
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  std::string problem;
  const std::string text = settings_text(file, problem).value_or(std::string());
  write_file(file, with_setting(text, key, value));
}

}  // namespace tavimo
