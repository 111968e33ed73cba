#pragma once

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The zip package that holds a Word document's parts, over libzip: the only
// part of the Word layer that sees zip.h. Failures are DocxError, with
// messages that name the document.
namespace tavimo::docx {

// One part of a package, held in memory.
struct Part {
  std::string name;
  std::string data;
  bool stored = false;    // kept uncompressed, as it was found
  std::time_t mtime = 0;  // 0 when the archive gave none
};

// A path as the Word layer's messages show it: in UTF-8, between quotes.
[[nodiscard]] std::string shown(const std::filesystem::path& path);

// Every part of the package at `path`, in the archive's order. What is
// inflated is capped at 256 MiB, counted on the bytes that actually come out.
[[nodiscard]] std::vector<Part> read_package(const std::filesystem::path& path);

// The index of the part called `name`. Part names are compared without
// regard to ASCII case, as the packaging conventions ask.
[[nodiscard]] std::optional<std::size_t> find_part(const std::vector<Part>& parts,
                                                   std::string_view name);

// New content for one part, written with the time of the save.
struct ChangedPart {
  std::size_t index = 0;
  std::string_view data;
};

// Builds the package from `parts` (with `changed` in place of its part) and
// writes it over `path`: a new file beside it, renamed into place, so a reader
// never sees half a document and a failed save leaves what was there. Every
// other part keeps its bytes, its compression and its time.
void save_package(const std::filesystem::path& path, const std::vector<Part>& parts,
                  std::optional<ChangedPart> changed = std::nullopt);

}  // namespace tavimo::docx
