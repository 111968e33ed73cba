#include "app/core/docx/package.hpp"

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "app/core/docx/document.hpp"
#include "app/core/paths.hpp"
#include "app/core/text/text_file.hpp"
#include "app/core/text/utf8.hpp"

namespace tavimo::docx {
namespace {

// Serves as the buffer for inflating a part, as the piece size when the built package is written
// out, and as the step by which a DeflatedPart's output grows.
inline constexpr std::size_t READ_CHUNK = std::size_t{64} << 10;
// The job writes large documents and reads them back at once; a fast level
// costs a few per cent of size and saves most of the time.
inline constexpr zip_uint32_t DEFLATE_LEVEL = 1;

// --- libzip handles --------------------------------------------------------
//
// Each handle is owned from the moment libzip gives it, so that whatever
// throws on the way releases what was taken, and nothing is released twice.

struct ArchiveDiscard {
  // Discarding drops the archive without writing anything, which suits both a finished read and a
  // save that fails before zip_close.
  void operator()(zip_t* za) const { zip_discard(za); }
};
struct SourceFree {
  // Sources are reference counted: this gives up one reference, and the source goes away with the
  // last one.
  void operator()(zip_source_t* src) const { zip_source_free(src); }
};
struct FileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
struct SourceClose {
  void operator()(zip_source_t* src) const { zip_source_close(src); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveDiscard>;
using SourcePtr = std::unique_ptr<zip_source_t, SourceFree>;
using FilePtr = std::unique_ptr<zip_file_t, FileClose>;
// A source opened for reading; closing it leaves it to its owner.
using OpenSource = std::unique_ptr<zip_source_t, SourceClose>;

// The error a libzip call that makes a handle fills in.
class ZipError {
 public:
  ZipError() { zip_error_init(&error_); }
  ~ZipError() { zip_error_fini(&error_); }
  ZipError(const ZipError&) = delete;
  ZipError& operator=(const ZipError&) = delete;
  [[nodiscard]] zip_error_t* get() { return &error_; }
  [[nodiscard]] int code() { return zip_error_code_zip(&error_); }
  [[nodiscard]] std::string message() { return zip_error_strerror(&error_); }

 private:
  zip_error_t error_;
};

// The text belongs to the error object, so it is copied into a string here. Callers must build
// their message before they call zip_error_fini.
[[nodiscard]] std::string zip_message(zip_error_t* error) { return zip_error_strerror(error); }

// zip_open_from_source, safe from several threads at once. libzip works out
// on its first call in a process which commands a source must support, and
// keeps that in statics it writes without a lock: a thread that opens an
// archive meanwhile may see half of it and take a writable buffer for a
// read-only one, refusing to build a package ("Read-only archive"). One
// opening made once, before any other goes on, settles them for all.
[[nodiscard]] zip_t* open_from_source(zip_source_t* source, int flags, zip_error_t* error) {
  static const bool settled = [] {
    ZipError ignored;
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, ignored.get());
    if (buffer == nullptr) return false;
    if (zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, ignored.get())) {
      zip_discard(archive);  // and the buffer with it
    } else {
      zip_source_free(buffer);
    }
    return true;
  }();
  (void)settled;
  return zip_open_from_source(source, flags, error);
}

[[nodiscard]] std::string mib(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

[[nodiscard]] bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// The limit on inflated data also bounds the package file itself here. A FileError becomes a
// DocxError that names the document.
[[nodiscard]] std::string read_whole_file(const std::filesystem::path& path) {
  try {
    return read_file(path, MAX_INFLATED);
  } catch (const FileError& error) {
    throw DocxError("cannot open Word document " + shown(path) + ": " + error.reason());
  }
}

// --- reading ---------------------------------------------------------------

// The archive in `bytes`, which must outlive it.
[[nodiscard]] ArchivePtr open_archive(const std::string& bytes, const std::string& what) {
  ZipError error;
  SourcePtr source(zip_source_buffer_create(bytes.data(), bytes.size(), 0, error.get()));
  if (!source) throw DocxError(what + ": " + error.message());
  // No ZIP_CHECKCONS: Word opens packages whose local headers differ a little
  // from the central directory, and what we inflate is counted regardless.
  ArchivePtr archive(open_from_source(source.get(), ZIP_RDONLY, error.get()));
  if (!archive) {
    throw DocxError(what + ": " +
                    (error.code() == ZIP_ER_NOZIP
                         ? std::string("not a zip archive")
                         : "damaged zip archive (" + error.message() + ")"));
  }
  (void)source.release();  // the archive owns it now
  return archive;
}

// Every part of `archive`, listed without its data.
[[nodiscard]] std::vector<Part> list_parts(zip_t* archive, const std::string& what) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  std::vector<Part> parts;
  parts.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
        (st.valid & ZIP_STAT_NAME) == 0) {
      throw DocxError(what + ": damaged zip archive (" + zip_message(zip_get_error(archive)) + ")");
    }
    Part part;
    part.name = st.name;
    part.stored = (st.valid & ZIP_STAT_COMP_METHOD) != 0 && st.comp_method == ZIP_CM_STORE;
    part.mtime = (st.valid & ZIP_STAT_MTIME) != 0 ? st.mtime : 0;
    part.held = false;
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE) {
      throw DocxError(what + ": part " + part.name + " is encrypted");
    }
    parts.push_back(std::move(part));
  }
  return parts;
}

// Reads the data of the parts of one archive, counting what they inflate to
// over all of them.
class PartReader {
 public:
  PartReader(zip_t* archive, const std::string& what) : archive_(archive), what_(what) {}

  void read(std::size_t index, Part& part) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0) {
      declared_ += st.size;
      if (st.size > MAX_INFLATED || declared_ > MAX_INFLATED) too_large();
      // A large part is then not copied as it grows; pages a false size
      // asks for and that are never written take no memory.
      part.data.reserve(static_cast<std::size_t>(st.size));
    }
    FilePtr file(zip_fopen_index(archive_, index, 0));
    if (!file) cannot_read(part, zip_get_error(archive_));
    // The declared sizes may lie; count what actually comes out.
    for (;;) {
      const zip_int64_t n = zip_fread(file.get(), buffer_.data(), buffer_.size());
      if (n < 0) cannot_read(part, zip_file_get_error(file.get()));
      if (n == 0) break;
      inflated_ += static_cast<std::uint64_t>(n);
      if (inflated_ > MAX_INFLATED) too_large();
      part.data.append(buffer_.data(), static_cast<std::size_t>(n));
    }
    part.held = true;
  }

 private:
  [[noreturn]] void too_large() const {
    throw DocxError(what_ + ": its parts inflate to more than " + mib(MAX_INFLATED));
  }
  [[noreturn]] void cannot_read(const Part& part, zip_error_t* error) const {
    throw DocxError(what_ + ": cannot read part " + part.name + " (" + zip_message(error) + ")");
  }

  zip_t* archive_;
  const std::string& what_;
  std::uint64_t declared_ = 0;
  std::uint64_t inflated_ = 0;
  std::vector<char> buffer_ = std::vector<char>(READ_CHUNK);
};

}  // namespace

std::vector<Part> read_package(const std::filesystem::path& path, const PartFilter& wanted,
                               const NextParts& then) {
  const std::string bytes = read_whole_file(path);
  const std::string what = "cannot open Word document " + shown(path);
  if (bytes.empty()) throw DocxError(what + ": the file is empty");
  const ArchivePtr archive = open_archive(bytes, what);
  // Every part is listed first; its data is read where it is wanted.
  std::vector<Part> parts = list_parts(archive.get(), what);
  PartReader reader(archive.get(), what);
  const auto read_wanted = [&](const PartFilter& filter) {
    for (std::size_t i = 0; i < parts.size(); ++i)
      if (!parts[i].held && (!filter || filter(parts[i].name))) reader.read(i, parts[i]);
  };
  read_wanted(wanted);
  if (then) read_wanted(then(parts));
  return parts;
}

std::string shown(const std::filesystem::path& path) { return "\"" + utf8_from_path(path) + "\""; }

bool same_part_name(std::string_view a, std::string_view b) { return ascii_iequal(a, b); }

// If several names differ only in case, the first in archive order is found. The index stays valid
// only while the list is not reordered.
std::optional<std::size_t> find_part(const std::vector<Part>& parts, std::string_view name) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (ascii_iequal(parts[i].name, name)) return i;
  }
  return std::nullopt;
}

namespace {

// --- writing ---------------------------------------------------------------

// libzip's source over a finished DeflatedPart. It says that its bytes are
// deflated already, with their CRC and sizes, so the archive copies them as
// they are instead of inflating and deflating them again.
struct DeflatedSource {
  explicit DeflatedSource(const DeflatedPart& deflated) : part(&deflated) {
    zip_error_init(&error);
  }
  ~DeflatedSource() { zip_error_fini(&error); }
  DeflatedSource(const DeflatedSource&) = delete;
  DeflatedSource& operator=(const DeflatedSource&) = delete;

  const DeflatedPart* part;
  std::size_t at = 0;
  zip_error_t error;
};

zip_int64_t read_deflated(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto* source = static_cast<DeflatedSource*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      source->at = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const std::string_view bytes = source->part->compressed().substr(source->at);
      const std::size_t n = std::min<std::size_t>(bytes.size(), length);
      std::copy_n(bytes.data(), n, static_cast<char*>(data));
      source->at += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->valid =
          ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_MTIME;
      st->size = source->part->size();
      st->comp_size = source->part->compressed().size();
      st->comp_method = ZIP_CM_DEFLATE;
      st->crc = source->part->crc();
      st->mtime = std::time(nullptr);
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
      delete source;
      return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                            ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
      zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// A package being built in memory: its parts are added, then it is closed
// and its bytes copied out. Discarded unwritten when anything fails first.
class PackageBuilder {
 public:
  explicit PackageBuilder(const std::string& what) : what_(what) {
    ZipError error;
    buffer_.reset(zip_source_buffer_create(nullptr, 0, 0, error.get()));
    if (!buffer_) throw DocxError(what_ + ": " + error.message());
    archive_.reset(open_from_source(buffer_.get(), ZIP_TRUNCATE, error.get()));
    if (!archive_) throw DocxError(what_ + ": " + error.message());
    // The archive releases its source on close; the bytes are still wanted then.
    zip_source_keep(buffer_.get());
  }

  // `part` with its bytes, its compression and its time.
  void add(const Part& part) {
    if (!part.held) throw DocxError(what_ + ": part " + part.name + " was not read");
    if (part.name.ends_with('/')) {
      if (zip_dir_add(archive_.get(), part.name.c_str(), ZIP_FL_ENC_GUESS) < 0)
        fail("cannot add " + part.name);
      return;
    }
    SourcePtr source(zip_source_buffer(archive_.get(), part.data.data(), part.data.size(), 0));
    const zip_int64_t index = add_file(part.name, std::move(source));
    const auto at = static_cast<zip_uint64_t>(index);
    const bool ok = part.stored ? zip_set_file_compression(archive_.get(), at, ZIP_CM_STORE, 0) == 0
                                : zip_set_file_compression(archive_.get(), at, ZIP_CM_DEFLATE,
                                                           DEFLATE_LEVEL) == 0;
    if (!ok) fail("cannot compress " + part.name);
    if (part.mtime != 0) (void)zip_file_set_mtime(archive_.get(), at, part.mtime, 0);
  }

  // `part`, finished, as it was deflated.
  void add(const DeflatedPart& part) {
    auto state = std::make_unique<DeflatedSource>(part);
    SourcePtr source(zip_source_function(archive_.get(), read_deflated, state.get()));
    if (source) (void)state.release();  // the source frees it
    (void)add_file(part.name(), std::move(source));
  }

  // Closes the package and writes its bytes beside `path`, flushed, for the
  // rename that puts them in place.
  [[nodiscard]] std::unique_ptr<FileReplacement> write(const std::filesystem::path& path) {
    if (zip_close(archive_.get()) != 0) fail("cannot build the package");
    (void)archive_.release();  // zip_close freed it
    if (zip_source_open(buffer_.get()) != 0) cannot_read_built();
    const OpenSource built(buffer_.get());
    try {
      auto file = std::make_unique<FileReplacement>(path);
      std::vector<char> chunk(READ_CHUNK);
      for (;;) {
        const zip_int64_t n = zip_source_read(built.get(), chunk.data(), chunk.size());
        if (n < 0) cannot_read_built();
        if (n == 0) break;
        file->write(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
      }
      file->flush();
      return file;
    } catch (const FileError& failure) {
      throw DocxError(what_ + ": " + failure.reason());
    }
  }

 private:
  // Adds `source` as the file `name`; the archive owns it once added.
  zip_int64_t add_file(const std::string& name, SourcePtr source) {
    if (!source) fail("cannot add " + name);
    const zip_int64_t index =
        zip_file_add(archive_.get(), name.c_str(), source.get(), ZIP_FL_ENC_GUESS);
    if (index < 0) fail("cannot add " + name);
    (void)source.release();
    return index;
  }

  [[noreturn]] void fail(const std::string& step) const {
    throw DocxError(what_ + ": " + step + " (" + zip_message(zip_get_error(archive_.get())) + ")");
  }
  [[noreturn]] void cannot_read_built() const {
    throw DocxError(what_ + ": cannot read the built package (" +
                    zip_message(zip_source_error(buffer_.get())) + ")");
  }

  const std::string& what_;
  // Declared first, so that it outlives the archive that reads from it.
  SourcePtr buffer_;
  ArchivePtr archive_;
};

// The package of `parts`, with `replacement` in the place of parts[replaced]
// or after them, written and flushed beside `path`.
[[nodiscard]] std::unique_ptr<FileReplacement> write_package(const std::filesystem::path& path,
                                                             const std::string& what,
                                                             const std::vector<Part>& parts,
                                                             std::size_t replaced,
                                                             const DeflatedPart* replacement) {
  if (replacement != nullptr && !replacement->finished())
    throw DocxError(what + ": part " + replacement->name() + " is not finished");
  PackageBuilder package(what);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (replacement != nullptr && i == replaced) {
      package.add(*replacement);
    } else {
      package.add(parts[i]);
    }
  }
  if (replacement != nullptr && replaced >= parts.size()) package.add(*replacement);
  return package.write(path);
}

[[nodiscard]] std::string save_what(const std::filesystem::path& path) {
  return "cannot save Word document " + shown(path);
}

void commit_file(FileReplacement& file, const std::string& what) {
  try {
    file.commit();
  } catch (const FileError& failure) {
    throw DocxError(what + ": " + failure.reason());
  }
}

}  // namespace

void save_package(const std::filesystem::path& path, const std::vector<Part>& parts) {
  const std::string what = save_what(path);
  commit_file(*write_package(path, what, parts, 0, nullptr), what);
}

void save_package(const std::filesystem::path& path, const std::vector<Part>& parts,
                  std::size_t index, const DeflatedPart& part) {
  prepare_package(path, parts, index, part).commit();
}

PreparedPackage prepare_package(const std::filesystem::path& path, const std::vector<Part>& parts,
                                std::size_t index, const DeflatedPart& part) {
  std::string what = save_what(path);
  std::unique_ptr<FileReplacement> file = write_package(path, what, parts, index, &part);
  return {path, std::move(what), std::move(file)};
}

PreparedPackage::PreparedPackage(std::filesystem::path path, std::string what,
                                 std::unique_ptr<FileReplacement> file)
    : path_(std::move(path)), what_(std::move(what)), file_(std::move(file)) {}

PreparedPackage::PreparedPackage(PreparedPackage&&) noexcept = default;
PreparedPackage& PreparedPackage::operator=(PreparedPackage&&) noexcept = default;
PreparedPackage::~PreparedPackage() = default;

void PreparedPackage::commit() { commit_file(*file_, what_); }

}  // namespace tavimo::docx
