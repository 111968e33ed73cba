#pragma once

#include <string_view>
#include <vector>

#include "app/core/docx/package.hpp"

// What every new package of ours starts from, whether built as a Document or
// written straight out as a RubyDocument. The Word layer's own.
namespace tavimo::docx {

// Where a new package keeps its main part.
inline constexpr std::string_view NEW_MAIN_PART = "word/document.xml";

// The main part up to its body's content, and after it.
inline constexpr std::string_view NEW_DOCUMENT_HEAD =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\r\n"
    R"(<w:document xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";
inline constexpr std::string_view NEW_DOCUMENT_END = "</w:body></w:document>";

// Every part of a new package but its main part, which the caller adds as
// NEW_MAIN_PART: content types, relationships, document properties, and
// settings and a font table for Japanese text; `styles` is the whole style
// part, which says how the document's text looks.
[[nodiscard]] std::vector<Part> new_package_parts(std::string_view styles);

}  // namespace tavimo::docx
