#include "app/core/docx/package.hpp"

#include <zip.h>
#include <zlib.h>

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

// A package is held in memory whole, so what we inflate is capped: a few
// hundred bytes of deflate data can claim gigabytes, and a Word document the
// job reads never needs this much.
inline constexpr std::uint64_t MAX_INFLATED = std::uint64_t{256} << 20;
inline constexpr std::size_t READ_CHUNK = std::size_t{64} << 10;
// The job writes large documents and reads them back at once; a fast level
// costs a few per cent of size and saves most of the time.
inline constexpr zip_uint32_t DEFLATE_LEVEL = 1;

// --- libzip handles --------------------------------------------------------

struct ArchiveDiscard {
  void operator()(zip_t* za) const { zip_discard(za); }
};
struct SourceFree {
  void operator()(zip_source_t* src) const { zip_source_free(src); }
};
struct FileClose {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ArchivePtr = std::unique_ptr<zip_t, ArchiveDiscard>;
using SourcePtr = std::unique_ptr<zip_source_t, SourceFree>;
using FilePtr = std::unique_ptr<zip_file_t, FileClose>;

[[nodiscard]] std::string zip_message(zip_error_t* error) { return zip_error_strerror(error); }

[[nodiscard]] bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

[[nodiscard]] std::string read_whole_file(const std::filesystem::path& path) {
  try {
    return read_file(path, MAX_INFLATED);
  } catch (const FileError& error) {
    throw DocxError("cannot open Word document " + shown(path) + ": " + error.reason());
  }
}

}  // namespace

std::vector<Part> read_package(const std::filesystem::path& path, const PartFilter& wanted,
                               const NextParts& then) {
  const std::string bytes = read_whole_file(path);
  const std::string what = "cannot open Word document " + shown(path);
  if (bytes.empty()) throw DocxError(what + ": the file is empty");

  zip_error_t error;
  zip_error_init(&error);
  SourcePtr source(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error));
  if (!source) {
    std::string message = what + ": " + zip_message(&error);
    zip_error_fini(&error);
    throw DocxError(message);
  }
  // No ZIP_CHECKCONS: Word opens packages whose local headers differ a little
  // from the central directory, and what we inflate is counted regardless.
  ArchivePtr archive(zip_open_from_source(source.get(), ZIP_RDONLY, &error));
  if (!archive) {
    const int code = zip_error_code_zip(&error);
    std::string message =
        what + ": " +
        (code == ZIP_ER_NOZIP ? std::string("not a zip archive")
                              : "damaged zip archive (" + zip_message(&error) + ")");
    zip_error_fini(&error);
    throw DocxError(message);
  }
  source.release();  // the archive owns it now
  zip_error_fini(&error);

  // Every part is listed first; its data is read where it is wanted.
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  std::vector<Part> parts;
  parts.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
        (st.valid & ZIP_STAT_NAME) == 0) {
      throw DocxError(what + ": damaged zip archive (" + zip_message(zip_get_error(archive.get())) +
                      ")");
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

  std::uint64_t declared = 0;
  std::uint64_t inflated = 0;
  std::vector<char> buffer(READ_CHUNK);
  const auto read_part = [&](std::size_t index, Part& part) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0) {
      declared += st.size;
      if (st.size > MAX_INFLATED || declared > MAX_INFLATED) {
        throw DocxError(what + ": its parts inflate to more than 256 MiB");
      }
      // A large part is then not copied as it grows; pages a false size
      // asks for and that are never written take no memory.
      part.data.reserve(static_cast<std::size_t>(st.size));
    }
    FilePtr file(zip_fopen_index(archive.get(), index, 0));
    if (!file) {
      throw DocxError(what + ": cannot read part " + part.name + " (" +
                      zip_message(zip_get_error(archive.get())) + ")");
    }
    // The declared sizes may lie; count what actually comes out.
    for (;;) {
      const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
      if (n < 0) {
        throw DocxError(what + ": cannot read part " + part.name + " (" +
                        zip_message(zip_file_get_error(file.get())) + ")");
      }
      if (n == 0) break;
      inflated += static_cast<std::uint64_t>(n);
      if (inflated > MAX_INFLATED)
        throw DocxError(what + ": its parts inflate to more than 256 MiB");
      part.data.append(buffer.data(), static_cast<std::size_t>(n));
    }
    part.held = true;
  };
  const auto read_wanted = [&](const PartFilter& filter) {
    for (std::size_t i = 0; i < parts.size(); ++i)
      if (!parts[i].held && (!filter || filter(parts[i].name))) read_part(i, parts[i]);
  };
  read_wanted(wanted);
  if (then) read_wanted(then(parts));
  return parts;
}

std::string shown(const std::filesystem::path& path) { return "\"" + utf8_from_path(path) + "\""; }

bool same_part_name(std::string_view a, std::string_view b) { return ascii_iequal(a, b); }

std::optional<std::size_t> find_part(const std::vector<Part>& parts, std::string_view name) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (ascii_iequal(parts[i].name, name)) return i;
  }
  return std::nullopt;
}

namespace {

// libzip's source over a finished DeflatedPart. It says that its bytes are
// deflated already, with their CRC and sizes, so the archive copies them as
// they are instead of inflating and deflating them again.
struct DeflatedSource {
  const DeflatedPart* part;
  std::size_t at = 0;
  zip_error_t error{};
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
      zip_error_fini(&source->error);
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

void write_package(const std::filesystem::path& path, const std::vector<Part>& parts,
                   std::size_t replaced, const DeflatedPart* replacement) {
  const std::string what = "cannot save Word document " + shown(path);
  if (replacement != nullptr && !replacement->finished())
    throw DocxError(what + ": part " + replacement->name() + " is not finished");

  zip_error_t error;
  zip_error_init(&error);
  SourcePtr buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!buffer) {
    std::string message = what + ": " + zip_message(&error);
    zip_error_fini(&error);
    throw DocxError(message);
  }
  ArchivePtr archive(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error));
  if (!archive) {
    std::string message = what + ": " + zip_message(&error);
    zip_error_fini(&error);
    throw DocxError(message);
  }
  zip_error_fini(&error);
  // The archive releases its source on close; the bytes are still wanted then.
  zip_source_keep(buffer.get());

  auto fail = [&](const std::string& step) {
    throw DocxError(what + ": " + step + " (" + zip_message(zip_get_error(archive.get())) + ")");
  };
  const auto add_replacement = [&] {
    auto* state = new DeflatedSource{replacement};
    zip_error_init(&state->error);
    zip_source_t* source = zip_source_function(archive.get(), read_deflated, state);
    if (source == nullptr) {
      zip_error_fini(&state->error);
      delete state;
      fail("cannot add " + replacement->name());
    }
    if (zip_file_add(archive.get(), replacement->name().c_str(), source, ZIP_FL_ENC_GUESS) < 0) {
      zip_source_free(source);
      fail("cannot add " + replacement->name());
    }
  };
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    if (replacement != nullptr && i == replaced) {
      add_replacement();
      continue;
    }
    if (!part.held) throw DocxError(what + ": part " + part.name + " was not read");
    if (part.name.ends_with('/')) {
      if (zip_dir_add(archive.get(), part.name.c_str(), ZIP_FL_ENC_GUESS) < 0)
        fail("cannot add " + part.name);
      continue;
    }
    zip_source_t* source = zip_source_buffer(archive.get(), part.data.data(), part.data.size(), 0);
    if (source == nullptr) fail("cannot add " + part.name);
    const zip_int64_t index =
        zip_file_add(archive.get(), part.name.c_str(), source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
      zip_source_free(source);
      fail("cannot add " + part.name);
    }
    const auto at = static_cast<zip_uint64_t>(index);
    const bool ok = part.stored ? zip_set_file_compression(archive.get(), at, ZIP_CM_STORE, 0) == 0
                                : zip_set_file_compression(archive.get(), at, ZIP_CM_DEFLATE,
                                                           DEFLATE_LEVEL) == 0;
    if (!ok) fail("cannot compress " + part.name);
    if (part.mtime != 0) (void)zip_file_set_mtime(archive.get(), at, part.mtime, 0);
  }
  if (replacement != nullptr && replaced >= parts.size()) add_replacement();
  if (zip_close(archive.get()) != 0) fail("cannot build the package");
  (void)archive.release();  // zip_close freed it

  // The package goes from memory straight into the new file.
  zip_source_t* built = buffer.get();
  if (zip_source_open(built) != 0) {
    throw DocxError(what + ": cannot read the built package (" +
                    zip_message(zip_source_error(built)) + ")");
  }
  struct CloseSource {
    zip_source_t* source;
    ~CloseSource() { zip_source_close(source); }
  } close_built{built};
  try {
    replace_file(path, [&](const ByteWriter& write) {
      std::vector<char> chunk(READ_CHUNK);
      for (;;) {
        const zip_int64_t n = zip_source_read(built, chunk.data(), chunk.size());
        if (n < 0) {
          throw DocxError(what + ": cannot read the built package (" +
                          zip_message(zip_source_error(built)) + ")");
        }
        if (n == 0) break;
        write(std::string_view(chunk.data(), static_cast<std::size_t>(n)));
      }
    });
  } catch (const FileError& failure) {
    throw DocxError(what + ": " + failure.reason());
  }
}

}  // namespace

void save_package(const std::filesystem::path& path, const std::vector<Part>& parts) {
  write_package(path, parts, 0, nullptr);
}

void save_package(const std::filesystem::path& path, const std::vector<Part>& parts,
                  std::size_t index, const DeflatedPart& part) {
  write_package(path, parts, index, &part);
}

// --- DeflatedPart ------------------------------------------------------------

struct DeflatedPart::Stream {
  z_stream z{};
  bool open = false;
  ~Stream() {
    if (open) deflateEnd(&z);
  }
};

DeflatedPart::DeflatedPart(std::string name)
    : name_(std::move(name)), stream_(std::make_unique<Stream>()) {
  // Raw deflate, as zip stores it, at the fast level the other parts use.
  if (deflateInit2(&stream_->z, static_cast<int>(DEFLATE_LEVEL), Z_DEFLATED, -MAX_WBITS, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    throw DocxError("cannot compress part " + name_);
  }
  stream_->open = true;
  crc_ = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
}

DeflatedPart::~DeflatedPart() = default;

void DeflatedPart::append(std::string_view data) {
  if (finished_) throw DocxError("part " + name_ + " is finished");
  // zlib counts in uInt; larger pieces go in turn.
  while (!data.empty()) {
    const std::string_view piece = data.substr(0, std::size_t{1} << 30);
    crc_ = static_cast<std::uint32_t>(
        crc32(crc_, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size())));
    size_ += piece.size();
    deflate_into(piece, false);
    data.remove_prefix(piece.size());
  }
}

void DeflatedPart::finish() {
  if (finished_) return;
  deflate_into({}, true);
  finished_ = true;
  deflateEnd(&stream_->z);
  stream_->open = false;
}

void DeflatedPart::deflate_into(std::string_view data, bool last) {
  z_stream& z = stream_->z;
  // zlib does not write through next_in.
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  int result = Z_OK;
  do {
    const std::size_t before = compressed_.size();
    compressed_.resize(before + READ_CHUNK);
    z.next_out = reinterpret_cast<Bytef*>(compressed_.data() + before);
    z.avail_out = static_cast<uInt>(READ_CHUNK);
    result = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
    compressed_.resize(before + READ_CHUNK - z.avail_out);
    if (result == Z_STREAM_ERROR) throw DocxError("cannot compress part " + name_);
    // Room left over means zlib has taken all it was given.
  } while (last ? result != Z_STREAM_END : z.avail_out == 0);
}

}  // namespace tavimo::docx
