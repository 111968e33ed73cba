/*
 * Passes each stretch of the listing through the clean-up, the hiragana document, the Hangul
 * conversion and the Hangul document in turn. The constructor opens both paragraphs, so add() can
 * follow at once; finish() must come after the last add().
 */
#include "app/core/job/listing_documents.hpp"

#include "app/core/text/cleanup_rules.hpp"

namespace tavimo {

ListingDocuments::ListingDocuments(docx::Compression where, Keep keep)
    : keep_(keep), hiragana_document_(where), hangul_document_(where) {
  hiragana_document_.open_paragraph();
  hangul_document_.open_paragraph();
}

void ListingDocuments::add(std::string_view lines) {
  cleaned_.clear();
  append_cleaned(cleaned_, lines);
  if (keep_.shown) hiragana_ += cleaned_;
  stored_.clear();
  hiragana_document_.add_text(cleaned_, &stored_);
  piece_.clear();
  to_hangul_.add(stored_, piece_);
  add_hangul(piece_);
}

void ListingDocuments::finish() {
  stored_.clear();
  // Closing may still yield stored text, so that is converted before the Hangul stream ends and
  // its paragraph closes.
  hiragana_document_.close_paragraph(&stored_);
  piece_.clear();
  to_hangul_.add(stored_, piece_);
  to_hangul_.finish(piece_);
  add_hangul(piece_);
  hangul_document_.close_paragraph(keep_.spoken ? &spoken_ : nullptr);
}

void ListingDocuments::add_hangul(std::string_view hangul) {
  if (keep_.shown) hangul_ += hangul;
  hangul_document_.add_text(hangul, keep_.spoken ? &spoken_ : nullptr);
}

}  // namespace tavimo
