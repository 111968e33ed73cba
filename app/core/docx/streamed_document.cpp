#include "app/core/docx/streamed_document.hpp"

#include <utility>
#include <vector>

#include "app/core/docx/new_package.hpp"

namespace tavimo::docx {
namespace {

// Markup goes to the compressor in pieces of about this size.
inline constexpr std::size_t FLUSH_SIZE = std::size_t{1} << 20;

}  // namespace

StreamedDocument::StreamedDocument(std::string_view head, std::string_view section,
                                   std::string_view styles, Compression where, Content content)
    : part_(std::string(NEW_MAIN_PART), where, content),
      body_(head),
      section_(section),
      styles_(styles) {}

void StreamedDocument::flush_if_full() {
  if (body_.size() < FLUSH_SIZE) return;
  // The buffer goes to the compressor whole, and an empty one takes its place.
  part_.append_block(body_);
}

void StreamedDocument::end() {
  if (part_.finished()) return;
  body_ += section_;
  body_ += NEW_DOCUMENT_END;
  part_.append(body_);
  body_ = std::string();
  part_.finish();
}

void StreamedDocument::prepare(const std::filesystem::path& path) {
  end();
  prepared_.reset();
  const std::vector<Part> parts = new_package_parts(styles_);
  prepared_.emplace(prepare_package(path, parts, parts.size(), part_));
}

void StreamedDocument::save(const std::filesystem::path& path) {
  if (!prepared_ || prepared_->path() != path) prepare(path);
  PreparedPackage prepared = std::move(*prepared_);
  prepared_.reset();
  prepared.commit();
}

}  // namespace tavimo::docx
