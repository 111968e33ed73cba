#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavimo {
class FileReplacement;
}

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
  bool held = true;       // false: listed, but its data was not read
};

// Which parts read_package reads, by name; the others are only listed.
using PartFilter = std::function<bool(std::string_view name)>;
// Which parts it reads besides, chosen from the parts read first.
using NextParts = std::function<PartFilter(const std::vector<Part>& parts)>;

// The most that read_package inflates of one package. A package is held in
// memory whole, so what it inflates to is capped: a few hundred bytes of
// deflate data can claim gigabytes, and a Word document the job reads never
// needs this much.
inline constexpr std::uint64_t MAX_INFLATED = std::uint64_t{256} << 20;

// A path as the Word layer's messages show it: in UTF-8, between quotes.
[[nodiscard]] std::string shown(const std::filesystem::path& path);

// Every part of the package at `path`, in the archive's order: with the data
// of those `wanted` accepts (all without it), then of those that `then`, given
// the parts so far, accepts, all from one read of the file. What is inflated
// is capped at MAX_INFLATED, counted on the bytes that actually come out.
[[nodiscard]] std::vector<Part> read_package(const std::filesystem::path& path,
                                             const PartFilter& wanted = {},
                                             const NextParts& then = {});

// Whether two part names name the same part: without regard to ASCII case, as
// the packaging conventions ask.
[[nodiscard]] bool same_part_name(std::string_view a, std::string_view b);

// The index of the part called `name` (same_part_name).
[[nodiscard]] std::optional<std::size_t> find_part(const std::vector<Part>& parts,
                                                   std::string_view name);

// Where a DeflatedPart compresses its content.
enum class Compression : std::uint8_t {
  // On the thread that hands it over, as it is handed over.
  here,
  // On a thread of the part's own, while the writer goes on: for a writer
  // that has a core to spare.
  beside,
};

// What a DeflatedPart holds, which decides how it is compressed.
enum class Content : std::uint8_t {
  // Mostly text: libdeflate at its fastest level, which finds the text's
  // own repeats best.
  text,
  // Markup with little text between the same tags again and again:
  // MarkupDeflater, which takes a tag's match whole without looking at its
  // bytes one by one, at a fraction of the time and to about the same size.
  markup,
};

// A part too large to hold whole, such as a long generated document: its
// content is deflated as it is made and only the compressed bytes are kept,
// which go into the package as they are. The content is compressed in
// blocks of about a MiB, each on its own, so that no more than a few blocks
// of it are held at once, wherever they are compressed.
class DeflatedPart {
 public:
  explicit DeflatedPart(std::string name, Compression where = Compression::here,
                        Content content = Content::text);
  // Drops what is still to compress, unwritten.
  ~DeflatedPart();
  DeflatedPart(const DeflatedPart&) = delete;
  DeflatedPart& operator=(const DeflatedPart&) = delete;

  // Throws DocxError, also after finish().
  void append(std::string_view data);
  // The same with the whole of `block`, which is left empty, with room for
  // the next: a writer that fills a buffer of its own hands it over without
  // a copy.
  void append_block(std::string& block);
  // Ends the content, once every block is compressed; append() then throws.
  // Throws DocxError, also for a block that failed before.
  void finish();

  [[nodiscard]] const std::string& name() const { return name_; }
  [[nodiscard]] bool finished() const { return finished_; }
  // Bytes of content handed over so far.
  [[nodiscard]] std::uint64_t size() const { return size_; }
  // The deflated content and its CRC-32, once finished.
  [[nodiscard]] std::string_view compressed() const;
  [[nodiscard]] std::uint32_t crc() const;

 private:
  class Compressor;
  void send(bool last);

  std::string name_;
  std::unique_ptr<Compressor> compressor_;
  std::string block_;  // content not yet sent to the compressor
  std::uint64_t size_ = 0;
  bool finished_ = false;
};

// Builds the package from `parts` and writes it over `path`: a new file
// beside it, renamed into place, so a reader never sees half a document and a
// failed save leaves what was there. Every part keeps its bytes, its
// compression and its time; a part that was not read cannot be saved.
void save_package(const std::filesystem::path& path, const std::vector<Part>& parts);

// The same with `part`, which must be finished, as new content of
// parts[index] (written with the time of the save), or after every part of
// `parts` when `index` is parts.size().
void save_package(const std::filesystem::path& path, const std::vector<Part>& parts,
                  std::size_t index, const DeflatedPart& part);

// A package written beside its path and flushed to disk, waiting to be put
// in place: the slow part of a save done ahead, on whichever thread has the
// time, so that the save itself is only a rename. Dropped uncommitted, the
// new file is removed and what was at the path stays.
class PreparedPackage {
 public:
  PreparedPackage(PreparedPackage&&) noexcept;
  PreparedPackage& operator=(PreparedPackage&&) noexcept;
  ~PreparedPackage();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // Puts the package in place at path(). Throws DocxError.
  void commit();

 private:
  friend PreparedPackage prepare_package(const std::filesystem::path& path,
                                         const std::vector<Part>& parts, std::size_t index,
                                         const DeflatedPart& part);
  PreparedPackage(std::filesystem::path path, std::string what,
                  std::unique_ptr<FileReplacement> file);

  std::filesystem::path path_;
  std::string what_;
  std::unique_ptr<FileReplacement> file_;
};

// save_package(path, parts, index, part) but for the rename. Throws DocxError.
[[nodiscard]] PreparedPackage prepare_package(const std::filesystem::path& path,
                                              const std::vector<Part>& parts, std::size_t index,
                                              const DeflatedPart& part);

}  // namespace tavimo::docx
