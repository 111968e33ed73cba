#include "app/core/text/text_file.hpp"

#include <fstream>
#include <stdexcept>
#include <system_error>

namespace tavimo {
namespace {

[[nodiscard]] std::string describe(const std::filesystem::path& path) {
  std::string quoted(1, '\'');
  quoted += path.string();
  quoted += '\'';
  return quoted;
}

}  // namespace

std::string replace_line_ends(std::string_view text, std::string_view with) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += with;
    } else if (c == '\n') {
      out += with;
    } else {
      out += c;
    }
  }
  return out;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  if (!in || error) throw std::runtime_error("cannot read " + describe(path));
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.gcount() != static_cast<std::streamsize>(bytes.size()) || in.bad())
    throw std::runtime_error("cannot read " + describe(path));
  // A file that grew while we read it: take the rest as well.
  char more[4096];
  while (in.read(more, sizeof more) || in.gcount() > 0)
    bytes.append(more, static_cast<std::size_t>(in.gcount()));
  return bytes;
}

namespace {

// Writes through `fill` into a temporary file beside `path` and renames it
// into place.
template <typename Fill>
void replace_file(const std::filesystem::path& path, Fill fill) {
  std::filesystem::path temporary = path;
  temporary += ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (out) fill(out);
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      throw std::runtime_error("cannot write " + describe(path));
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw std::runtime_error("cannot replace " + describe(path) + ": " + error.message());
  }
}

}  // namespace

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  replace_file(path, [&](std::ofstream& out) {
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  });
}

void write_text_file(const std::filesystem::path& path, std::string_view text) {
  // Line by line through a small buffer: a large text is never copied whole.
  replace_file(path, [&](std::ofstream& out) {
    std::string buffer;
    buffer.reserve(70 * 1024);
    for (const char c : text) {
      if (c == '\n') buffer += '\r';
      buffer += c;
      if (buffer.size() >= 64 * 1024) {
        out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        buffer.clear();
      }
    }
    out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  });
}

}  // namespace tavimo
