#pragma once

#include <pugixml.hpp>

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/docx/new_package.hpp"
#include "app/core/docx/paragraph_runs.hpp"

// What the program's plain documents are checked against: the main part of a
// new document holding `paragraphs`, built as a tree with pugixml, each
// paragraph's runs as split_paragraph cuts them, and written out by pugixml.
// hiragana.docx and hangul.docx, which are written straight out as markup,
// hold this part byte for byte; its escaping and its empty elements are
// pugixml's, not the writers'.
namespace tavimo::test {

[[nodiscard]] inline std::string tree_main_part(const std::vector<std::string>& paragraphs) {
  pugi::xml_document xml;
  const std::string empty = std::string(docx::NEW_DOCUMENT_HEAD) + std::string(docx::NEW_SECTION) +
                            std::string(docx::NEW_DOCUMENT_END);
  if (!xml.load_buffer(empty.data(), empty.size(), pugi::parse_default | pugi::parse_declaration))
    return "the new document does not parse";
  pugi::xml_node body = xml.document_element().child("w:body");
  const pugi::xml_node section = body.child("w:sectPr");
  struct TreeSink {
    pugi::xml_node paragraph;
    pugi::xml_node run;
    pugi::xml_node open_run() {
      if (!run) run = paragraph.append_child("w:r");
      return run;
    }
    void text(std::string_view piece) {
      pugi::xml_node t = open_run().append_child("w:t");
      if (docx::needs_preserve(piece)) t.append_attribute("xml:space").set_value("preserve");
      t.append_child(pugi::node_pcdata).set_value(piece.data(), piece.size());
    }
    void tab() { open_run().append_child("w:tab"); }
    void line_break() { open_run().append_child("w:br"); }
    void end_run() { run = pugi::xml_node(); }
  };
  for (const std::string& text : paragraphs) {
    TreeSink sink{body.insert_child_before("w:p", section), {}};
    docx::split_paragraph(text, sink);
  }
  std::ostringstream out;
  xml.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

}  // namespace tavimo::test
