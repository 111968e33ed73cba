// The Word layer on arbitrary bytes, with its inflation cap and depth limit
// as they are. The reader takes a path, so the bytes go to a file first.
//
// An input that starts like a zip ("PK") is the package itself. Any other
// input is the main document part, stored in an otherwise fixed package: the
// checksums of a zip keep nearly every change to a packaged part from
// reaching the XML, so this is how mutations reach the paragraph reader.
//
// Checked: opening either works or is a DocxError; a document that opened
// reads the same when read for its text alone and when its package is saved
// again as it was read; its texts written into a new document read back the
// same (less the characters XML cannot hold, with tabs and line ends as they
// are read back); its rubies stand within the texts they belong to.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zip.h>

#include "app/core/docx/document.hpp"
#include "app/core/docx/package.hpp"
#include "app/core/docx/plain_document.hpp"
#include "app/core/text/text_file.hpp"
#include "app/core/text/utf8.hpp"
#include "fuzz/fuzz_support.hpp"

namespace {

using tavimo::fuzz::fail;
using tavimo::fuzz::require;

constexpr std::string_view PACKAGE_RELS =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Target="word/document.xml" )"
    R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument"/>)"
    R"(</Relationships>)";

// A package holding `document_xml` as its main part, stored uncompressed.
void write_package(const std::filesystem::path& path, std::string_view document_xml) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) fail("cannot create a package");
  const auto add = [&](const char* name, std::string_view data) {
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    const zip_int64_t index =
        source == nullptr ? -1 : zip_file_add(archive, name, source, ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(source);
      fail("cannot add a part", name);
    }
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  };
  add("_rels/.rels", PACKAGE_RELS);
  add("word/document.xml", document_xml);
  if (zip_close(archive) != 0) fail("cannot write a package", zip_strerror(archive));
}

// A paragraph text as a new document written with it gives it back:
// CR LF and a lone CR read back as "\n", other control characters and
// U+FFFE/U+FFFF are left out.
std::string as_read_back(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += '\n';
    } else if (b == '\t' || b == '\n') {
      out += static_cast<char>(b);
    } else if (b < 0x20) {
      // left out
    } else if (b == 0xEF && i + 2 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) == 0xBF &&
               (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE) {
      i += 2;
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

// The paragraphs of a document we saved, which must open.
std::vector<std::string> reopened(const std::filesystem::path& path) {
  try {
    return tavimo::docx::Document::open(path).paragraphs();
  } catch (const tavimo::docx::DocxError& e) {
    fail("a document we saved does not open again", e.what());
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path input = tavimo::fuzz::scratch_dir() / "input.docx";
  const std::filesystem::path saved = tavimo::fuzz::scratch_dir() / "saved.docx";
  const std::string_view bytes = tavimo::fuzz::as_text(data, size);
  if (bytes.starts_with("PK")) {
    tavimo::write_file(input, bytes);
  } else {
    write_package(input, bytes);
  }

  try {
    std::optional<tavimo::docx::Document> document;
    try {
      document.emplace(tavimo::docx::Document::open(input));
    } catch (const tavimo::docx::DocxError&) {
      return 0;  // not a document we read, and it says so
    }
    const std::vector<std::string> texts = document->paragraphs();
    // The readings come with the same texts, each over a stretch of its own.
    const std::vector<tavimo::docx::RubyParagraph> with_rubies = document->ruby_paragraphs();
    require(with_rubies.size() == texts.size(), "ruby_paragraphs gives other paragraphs");
    for (std::size_t i = 0; i < texts.size(); ++i) {
      require(with_rubies[i].text == texts[i], "ruby_paragraphs gives another text", texts[i]);
      const std::size_t code_points = tavimo::count_code_points(texts[i]);
      for (const tavimo::docx::Ruby& ruby : with_rubies[i].rubies) {
        require(ruby.start <= code_points && ruby.length <= code_points - ruby.start,
                "a ruby stands outside its paragraph", texts[i]);
      }
    }
    // Reading for the text alone holds less of the package, never other text.
    try {
      require(tavimo::docx::Document::read(input).paragraphs() == texts,
              "reading for the text gives other paragraphs than opening");
    } catch (const tavimo::docx::DocxError& e) {
      fail("a document that opens cannot be read for its text", e.what());
    }
    // The package saved again as it was read holds the same document.
    bool copied = true;
    try {
      tavimo::docx::save_package(saved, tavimo::docx::read_package(input));
    } catch (const tavimo::docx::DocxError&) {
      // A package whose parts cannot be written again (a name twice, say) is
      // refused, not half written.
      copied = false;
    }
    if (copied)
      require(reopened(saved) == texts, "a package saved as it was read reads differently");

    tavimo::docx::PlainDocument written;
    std::vector<std::string> expected;
    for (const std::string& text : texts) {
      require(tavimo::fuzz::reference_valid(text), "a paragraph is not valid UTF-8", text);
      written.add_paragraph(text);
      expected.push_back(as_read_back(text));
    }
    written.save(saved);
    require(reopened(saved) == expected, "a new document of the texts reads back differently");
  } catch (const std::exception& e) {
    fail("the Word layer failed with something other than DocxError", e.what());
  }
  return 0;
}
