#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/core/docx/package.hpp"
#include "app/core/docx/plain_document.hpp"
#include "app/core/hangul/kana2hangul.hpp"

namespace tavimo {

// hiragana.docx and hangul.docx, made from the hiragana listing as the reader
// gives it, a stretch at a time: the clean-up, the Hangul table and both
// documents' markup keep up with the reading, so that once the last stretch
// is read only their saving is left. They hold what the listing whole makes
// of them: hiragana.docx one paragraph of the cleaned-up listing, hangul.docx
// one of the Hangul of the text hiragana.docx holds (its stored text).
class ListingDocuments {
 public:
  // What is kept besides the documents, for a job that shows its results in
  // the log or hands the Hangul to speech.
  struct Keep {
    bool shown = false;   // the texts of both result blocks
    bool spoken = false;  // the text hangul.docx holds
  };

  // `where` their markup is compressed.
  ListingDocuments(docx::Compression where, Keep keep);

  // The listing's next lines, each ending in "\n". Throws
  // std::invalid_argument when they are not valid UTF-8, DocxError when the
  // markup cannot be compressed.
  void add(std::string_view lines);
  // Ends both paragraphs: nothing more comes.
  void finish();

  // Once finished: the texts kept, each taken once.
  [[nodiscard]] std::string take_hiragana() { return std::move(hiragana_); }
  [[nodiscard]] std::string take_hangul() { return std::move(hangul_); }
  [[nodiscard]] std::string take_spoken() { return std::move(spoken_); }

  // Write the documents, replacing the files. Throw DocxError.
  void save_hiragana(const std::filesystem::path& path) { hiragana_document_.save(path); }
  void save_hangul(const std::filesystem::path& path) { hangul_document_.save(path); }

 private:
  void add_hangul(std::string_view hangul);

  const Keep keep_;
  docx::PlainDocument hiragana_document_;
  docx::PlainDocument hangul_document_;
  HangulStream to_hangul_;
  std::string hiragana_;
  std::string hangul_;
  std::string spoken_;
  // One stretch's texts on their way, reused from one to the next.
  std::string cleaned_;
  std::string stored_;
  std::string piece_;
};

}  // namespace tavimo
