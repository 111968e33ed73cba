/*
 * Builds the fixed skeleton of a new Word package as a list of Part values held in memory, without
 * touching the disk. The XML of the package's plumbing sits in constants, and one function pairs
 * each constant with its part name, adds the style part it is given and stamps everything with one
 * time. The constants depend on each other: the content types and both relationship parts refer to
 * other parts by name, so a part added, renamed or dropped in one place has to change in the
 * others too. The main document part is referred to but not supplied here, so the list is a
 * complete package only once the caller has added it.
 */
#include "app/core/docx/new_package.hpp"

#include <chrono>
#include <ctime>
#include <string>

namespace tavimo::docx {
namespace {

// An Override gives the type of one named part and wins over the Default for its extension:
// word/styles.xml gets the styles type, while _rels/.rels falls back to the "rels" Default. A new
// XML part without an Override would count as plain application/xml. Part names here start with a
// slash; the names in the zip do not.
inline constexpr std::string_view CONTENT_TYPES =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\r\n"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
    R"(<Override PartName="/word/settings.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"/>)"
    R"(<Override PartName="/word/fontTable.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml"/>)"
    R"(<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/>)"
    R"(<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>)"
    R"(</Types>)";

// Targets are relative to the package root. The officeDocument relationship is how a reader finds
// the main part, so its target has to match NEW_MAIN_PART.
inline constexpr std::string_view PACKAGE_RELS =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\r\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/>)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties" Target="docProps/app.xml"/>)"
    R"(</Relationships>)";

// Targets here are relative to the folder of the main part, so "styles.xml" means word/styles.xml.
// Ids need to be unique only within one relationship part, which is why rId1 can appear here and
// in PACKAGE_RELS.
inline constexpr std::string_view DOCUMENT_RELS =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\r\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings" Target="settings.xml"/>)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/fontTable" Target="fontTable.xml"/>)"
    R"(</Relationships>)";

// The schema fixes the order of the elements in w:settings and in w:compat, so a new setting goes
// in at its place in that order, not at the end. The tab stop is in twentieths of a point: 840 is
// 42 pt.
inline constexpr std::string_view SETTINGS =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\r\n"
    R"(<w:settings xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:defaultTabStop w:val="840"/><w:displayHorizontalDrawingGridEvery w:val="0"/><w:displayVerticalDrawingGridEvery w:val="2"/>)"
    R"(<w:characterSpacingControl w:val="compressPunctuation"/><w:compat><w:spaceForUL/><w:balanceSingleByteDoubleByteWidth/>)"
    R"(<w:doNotLeaveBackslashAlone/><w:ulTrailSpace/><w:doNotExpandShiftReturn/><w:adjustLineHeightInTable/><w:useFELayout/>)"
    R"(<w:compatSetting w:name="compatibilityMode" w:uri="http://schemas.microsoft.com/office/word" w:val="15"/></w:compat>)"
    R"(<w:themeFontLang w:val="en-US" w:eastAsia="ja-JP"/></w:settings>)";

// Describes the three fonts that NEW_STYLES names; no font is embedded. The alternative name of MS
// Mincho is not ASCII, so this source has to stay UTF-8 to agree with the XML declaration.
inline constexpr std::string_view FONT_TABLE =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\r\n"
    R"(<w:fonts xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:font w:name="Century"><w:panose1 w:val="02040604050505020304"/><w:charset w:val="00"/><w:family w:val="roman"/><w:pitch w:val="variable"/></w:font>)"
    R"(<w:font w:name="MS Mincho"><w:altName w:val="ＭＳ 明朝"/><w:panose1 w:val="02020609040205080304"/><w:charset w:val="80"/><w:family w:val="modern"/><w:pitch w:val="fixed"/></w:font>)"
    R"(<w:font w:name="Times New Roman"><w:panose1 w:val="02020603050405020304"/><w:charset w:val="00"/><w:family w:val="roman"/><w:pitch w:val="variable"/></w:font>)"
    R"(</w:fonts>)";

// Adjacent literals join with nothing between them, so the space that ends a line inside the
// opening tag is what separates two attributes.
inline constexpr std::string_view CORE_PROPERTIES =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\r\n"
    R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" )"
    R"(xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" )"
    R"(xmlns:dcmitype="http://purl.org/dc/dcmitype/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)"
    R"(<dc:title></dc:title><dc:creator></dc:creator><cp:revision>1</cp:revision></cp:coreProperties>)";

// Like the other constants this goes out as it stands, with no escaping step, so a value put in
// here must already be valid XML text.
inline constexpr std::string_view APP_PROPERTIES =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\r\n"
    R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties" )"
    R"(xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">)"
    R"(<Application>Tavimo</Application><DocSecurity>0</DocSecurity></Properties>)";

}  // namespace

// The result has eight parts and no main part. A caller can append that as an ordinary Part, or
// hand save_package a DeflatedPart with index 8, the size of this list, which writes it after the
// others.
std::vector<Part> new_package_parts(std::string_view styles) {
  // Taken once, so that all the parts carry the same time.
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::vector<Part> parts;
  // Both views are copied, so the parts do not depend on the caller's `styles` buffer afterwards.
  // The values follow the order of Part's members: `stored` is false, so the part is deflated on
  // saving, and `held` keeps its default of true, without which save_package would refuse the
  // part.
  const auto add = [&](std::string_view name, std::string_view data) {
    parts.push_back(Part{std::string(name), std::string(data), false, now});
  };
  // save_package writes parts in list order, so this is also their order in the archive, with the
  // content types first.
  add("[Content_Types].xml", CONTENT_TYPES);
  add("_rels/.rels", PACKAGE_RELS);
  add("docProps/app.xml", APP_PROPERTIES);
  add("docProps/core.xml", CORE_PROPERTIES);
  add("word/_rels/document.xml.rels", DOCUMENT_RELS);
  add("word/styles.xml", styles);
  add("word/settings.xml", SETTINGS);
  add("word/fontTable.xml", FONT_TABLE);
  return parts;
}

}  // namespace tavimo::docx
