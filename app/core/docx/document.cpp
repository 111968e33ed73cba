#include "app/core/docx/document.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "app/core/docx/package.hpp"
#include "app/core/text/utf8.hpp"

namespace tavimo::docx {
namespace {

// Real documents nest a few dozen levels at most. Deeper trees are refused
// because walking them (ours and pugixml's removal of a subtree) recurses,
// and a thread's stack must not decide whether a document can be read.
inline constexpr int MAX_DEPTH = 1000;
// The tree of the main part takes some 64 bytes for each element and 40 for
// each attribute, whatever their size in the file: four bytes of "<p/>" are
// enough for an element. The count is capped before the tree is built, far
// above what a real document of the largest text a job takes (32 MiB) holds.
inline constexpr std::size_t MAX_NODES = std::size_t{1} << 21;
// The main part is held twice while it is read (as found, and in the tree),
// and its text a third time; a real document's markup of the largest text a
// job takes stays well below this.
inline constexpr std::size_t MAX_MAIN_PART = std::size_t{96} << 20;
// Word binds one prefix to its namespace, and a few more in documents put
// together from others; every element's check is as long as this list.
inline constexpr std::size_t MAX_WORD_PREFIXES = 16;
// Each paragraph costs its text's string on reading, even when empty; a
// thousand pages hold some thirty thousand.
inline constexpr std::size_t MAX_PARAGRAPHS = std::size_t{1} << 20;

inline constexpr std::array<std::string_view, 2> WORD_NAMESPACES{
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main",
    "http://purl.oclc.org/ooxml/wordprocessingml/main",
};
inline constexpr std::array<std::string_view, 2> OFFICE_DOCUMENT_TYPES{
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument",
    "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument",
};
inline constexpr std::string_view DEFAULT_MAIN_PART = "word/document.xml";

// pugixml drops text nodes made of white space alone unless told otherwise,
// and a run holding a single space is exactly that.
inline constexpr unsigned PARSE_OPTIONS = pugi::parse_default | pugi::parse_declaration |
                                          pugi::parse_ws_pcdata | pugi::parse_comments |
                                          pugi::parse_pi;

// --- namespaces ------------------------------------------------------------

// The prefixes bound to the WordprocessingML namespace at some element. Word
// always writes "w", but any prefix (or none) is legal XML.
struct NsScope {
  std::vector<std::string> word_prefixes;
};

[[nodiscard]] bool declares_namespaces(pugi::xml_node node) {
  for (pugi::xml_attribute a : node.attributes()) {
    if (std::string_view(a.name()).starts_with("xmlns")) return true;
  }
  return false;
}

[[nodiscard]] NsScope enter(const NsScope& outer, pugi::xml_node node) {
  NsScope scope = outer;
  for (pugi::xml_attribute a : node.attributes()) {
    const std::string_view name = a.name();
    std::string prefix;
    if (name == "xmlns") {
      prefix.clear();
    } else if (name.starts_with("xmlns:")) {
      prefix = name.substr(6);
    } else {
      continue;
    }
    auto& prefixes = scope.word_prefixes;
    const auto found = std::find(prefixes.begin(), prefixes.end(), prefix);
    const bool word = std::find(WORD_NAMESPACES.begin(), WORD_NAMESPACES.end(),
                                std::string_view(a.value())) != WORD_NAMESPACES.end();
    if (word && found == prefixes.end()) {
      if (prefixes.size() == MAX_WORD_PREFIXES) {
        throw DocxError("binds more than " + std::to_string(MAX_WORD_PREFIXES) +
                        " prefixes to the WordprocessingML namespace at once");
      }
      prefixes.push_back(prefix);
    }
    if (!word && found != prefixes.end()) prefixes.erase(found);
  }
  return scope;
}

// The local name of `node` when it is a WordprocessingML element, else "".
[[nodiscard]] std::string_view word_name(const NsScope& scope, pugi::xml_node node) {
  if (node.type() != pugi::node_element) return {};
  const std::string_view name = node.name();
  const std::size_t colon = name.find(':');
  const std::string_view prefix =
      colon == std::string_view::npos ? std::string_view{} : name.substr(0, colon);
  const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
  for (const std::string& p : scope.word_prefixes) {
    if (p == prefix) return local;
  }
  return {};
}

// Visits the element children of `parent` with the scope that holds at each.
template <typename F>
void for_each_element(const NsScope& scope, pugi::xml_node parent, F&& visit) {
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    if (declares_namespaces(child)) {
      const NsScope inner = enter(scope, child);
      visit(inner, child);
    } else {
      visit(scope, child);
    }
  }
}

// Enters every element that declares namespaces once, so that a document that
// binds too many prefixes is refused when it is opened.
void check_scopes(const NsScope& scope, pugi::xml_node parent) {
  for_each_element(scope, parent,
                   [](const NsScope& inner, pugi::xml_node child) { check_scopes(inner, child); });
}

// An upper bound of the elements and attributes the tree of `xml` would hold:
// every element, comment or instruction starts with "<" not followed by "/",
// and every attribute holds a "=".
[[nodiscard]] std::size_t count_nodes(std::string_view xml) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < xml.size(); ++i) {
    if (xml[i] == '=' || (xml[i] == '<' && (i + 1 == xml.size() || xml[i + 1] != '/'))) ++count;
  }
  return count;
}

// --- characters XML forbids --------------------------------------------------

// Whether XML 1.0 allows `code` in a document at all (its Char production).
[[nodiscard]] constexpr bool is_xml_char(std::uint32_t code) {
  return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// The main part's bytes as code units of the encoding pugixml finds in them
// (by the byte-order mark or the first "<"): one, two or four bytes each.
// Only the characters of the markup, which are ASCII, are looked at in them.
class CodeUnits {
 public:
  explicit CodeUnits(std::string_view bytes) : bytes_(bytes) {
    const auto starts = [&](std::string_view prefix) { return bytes.starts_with(prefix); };
    using namespace std::string_view_literals;
    if (starts("\xFF\xFE\0\0"sv) || starts("<\0\0\0"sv)) {
      width_ = 4;
    } else if (starts("\0\0\xFE\xFF"sv) || starts("\0\0\0<"sv)) {
      width_ = 4;
      big_endian_ = true;
    } else if (starts("\xFF\xFE"sv) || starts("<\0"sv)) {
      width_ = 2;
    } else if (starts("\xFE\xFF"sv) || starts("\0<"sv)) {
      width_ = 2;
      big_endian_ = true;
    }
  }

  [[nodiscard]] std::size_t size() const { return bytes_.size() / width_; }
  [[nodiscard]] std::size_t width() const { return width_; }
  [[nodiscard]] std::uint32_t operator[](std::size_t i) const {
    std::uint32_t unit = 0;
    for (std::size_t b = 0; b < width_; ++b) {
      const std::size_t at = i * width_ + (big_endian_ ? b : width_ - 1 - b);
      unit = unit << 8 | static_cast<unsigned char>(bytes_[at]);
    }
    return unit;
  }
  // Whether the units from `i` on spell `ascii`.
  [[nodiscard]] bool spell(std::size_t i, std::string_view ascii) const {
    if (size() - i < ascii.size()) return false;
    for (std::size_t k = 0; k < ascii.size(); ++k)
      if ((*this)[i + k] != static_cast<unsigned char>(ascii[k])) return false;
    return true;
  }

 private:
  std::string_view bytes_;
  std::size_t width_ = 1;
  bool big_endian_ = false;
};

// The value of the character reference at `i` ("&#38;", "&#x26;") and the
// unit after it, or none when there is no whole reference there. A value
// beyond Unicode counts as 0x110000.
[[nodiscard]] std::optional<std::pair<std::uint32_t, std::size_t>> reference_at(
    const CodeUnits& units, std::size_t i) {
  if (!units.spell(i, "&#")) return std::nullopt;
  std::size_t at = i + 2;
  const bool hex = at < units.size() && units[at] == 'x';
  if (hex) ++at;
  std::uint32_t value = 0;
  const std::size_t digits = at;
  for (; at < units.size(); ++at) {
    const std::uint32_t c = units[at];
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (hex && ((c | 0x20) >= 'a' && (c | 0x20) <= 'f')) {
      digit = (c | 0x20) - 'a' + 10;
    } else {
      break;
    }
    value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + digit, 0x110000);
  }
  if (at == digits || at >= units.size() || units[at] != ';') return std::nullopt;
  return std::pair{value, at + 1};
}

// The first character XML forbids in the main part, written out or as a
// reference, and its byte: pugixml would take U+0000 for the end of the
// text and drop the rest of the run with it, and passes the others on. The
// character references of comments, CDATA sections and processing
// instructions are none, and are passed over.
struct Forbidden {
  std::uint32_t code = 0;
  std::size_t byte = 0;
};

// The character XML forbids that the unit at `i` writes out, if it does.
[[nodiscard]] std::optional<std::uint32_t> written_forbidden(const CodeUnits& units,
                                                             std::size_t i) {
  const std::uint32_t unit = units[i];
  if (units.width() == 1) {
    // Bytes past ASCII are UTF-8, checked as such apart: of what UTF-8
    // allows, XML forbids U+FFFE and U+FFFF.
    if (unit == 0xEF && (units.spell(i + 1, "\xBF\xBE") || units.spell(i + 1, "\xBF\xBF")))
      return 0xFFFE | (units[i + 2] & 1);
    if (unit >= 0x80) return std::nullopt;
  } else if (units.width() == 2 && unit >= 0xD800 && unit <= 0xDFFF) {
    return std::nullopt;  // half of a pair, which UTF-16 needs
  }
  if (is_xml_char(unit)) return std::nullopt;
  return unit;
}

[[nodiscard]] std::optional<Forbidden> forbidden_character(std::string_view bytes) {
  const CodeUnits units(bytes);
  // Where references are none: what opens such a stretch, and what ends it.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> VERBATIM{
      {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}}};
  std::string_view until;  // the end of the verbatim stretch we are in
  for (std::size_t i = 0; i < units.size(); ++i) {
    if (const std::optional<std::uint32_t> code = written_forbidden(units, i))
      return Forbidden{*code, i * units.width()};
    if (!until.empty()) {
      if (units.spell(i, until)) {
        i += until.size() - 1;
        until = {};
      }
      continue;
    }
    for (const auto& [open, close] : VERBATIM)
      if (units.spell(i, open)) until = close;
    if (!until.empty()) continue;
    if (const auto reference = reference_at(units, i); reference && !is_xml_char(reference->first))
      return Forbidden{reference->first, i * units.width()};
  }
  return std::nullopt;
}

// --- reading a paragraph's text --------------------------------------------

// What a paragraph's text goes to: a std::string, or a Length that only
// counts its bytes.
struct Length {
  std::size_t bytes = 0;
  Length& operator+=(char) {
    ++bytes;
    return *this;
  }
  Length& operator+=(const char* text) {
    bytes += std::char_traits<char>::length(text);
    return *this;
  }
};

// What ruby_paragraphs() reads a paragraph into: its text, and where each
// ruby's base stands in it. Each ruby takes one element of the main part at
// least, so the cap on elements bounds them as it bounds paragraphs.
struct RubyText {
  std::string text;
  std::size_t code_points = 0;
  std::vector<Ruby> rubies;
  RubyText& operator+=(char c) {
    text += c;
    ++code_points;
    return *this;
  }
  RubyText& operator+=(const char* more) {
    const std::string_view added(more);
    code_points += count_code_points(added);
    text += added;
    return *this;
  }
};

template <typename Out>
void append_paragraph_content(const NsScope& scope, pugi::xml_node parent, Out& out);

// The base text is what the line reads; the small reading above it is not.
template <typename Out>
void append_ruby(const NsScope& scope, pugi::xml_node ruby, Out& out) {
  for_each_element(scope, ruby, [&out](const NsScope& rs, pugi::xml_node rc) {
    if (word_name(rs, rc) == "rubyBase") append_paragraph_content(rs, rc, out);
  });
}

void append_ruby(const NsScope& scope, pugi::xml_node ruby, RubyText& out) {
  // Taken before the base is read, so that a ruby comes before those inside
  // its base.
  const std::size_t index = out.rubies.size();
  out.rubies.push_back(Ruby{out.code_points, 0, {}});
  std::string reading;
  for_each_element(scope, ruby, [&](const NsScope& rs, pugi::xml_node rc) {
    const std::string_view name = word_name(rs, rc);
    if (name == "rubyBase") {
      append_paragraph_content(rs, rc, out);
    } else if (name == "rt") {
      append_paragraph_content(rs, rc, reading);
    }
  });
  Ruby& done = out.rubies[index];
  done.length = out.code_points - done.start;
  done.reading = std::move(reading);
}

template <typename Out>
void append_text_nodes(pugi::xml_node t, Out& out) {
  for (pugi::xml_node c = t.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
  }
}

template <typename Out>
void append_run(const NsScope& scope, pugi::xml_node run, Out& out) {
  for_each_element(scope, run, [&out](const NsScope& s, pugi::xml_node c) {
    const std::string_view name = word_name(s, c);
    if (name == "t") {
      append_text_nodes(c, out);
    } else if (name == "tab" || name == "ptab") {
      out += '\t';
    } else if (name == "br" || name == "cr") {
      out += '\n';
    } else if (name == "noBreakHyphen") {
      out += '-';
    } else if (name == "ruby") {
      append_ruby(s, c, out);
    }
    // delText, instrText, drawings and text boxes are not part of the line.
  });
}

// Containers whose runs a reader sees as part of the paragraph.
[[nodiscard]] bool transparent_container(std::string_view name) {
  static constexpr std::array<std::string_view, 8> NAMES{
      "hyperlink", "smartTag", "ins", "customXml", "fldSimple", "moveTo", "dir", "bdo",
  };
  return std::find(NAMES.begin(), NAMES.end(), name) != NAMES.end();
}

template <typename Out>
void append_paragraph_content(const NsScope& scope, pugi::xml_node parent, Out& out) {
  for_each_element(scope, parent, [&out](const NsScope& s, pugi::xml_node c) {
    const std::string_view name = word_name(s, c);
    if (name == "r") {
      append_run(s, c, out);
    } else if (transparent_container(name)) {
      append_paragraph_content(s, c, out);
    } else if (name == "sdt") {
      for_each_element(s, c, [&out](const NsScope& ss, pugi::xml_node sc) {
        if (word_name(ss, sc) == "sdtContent") append_paragraph_content(ss, sc, out);
      });
    }
    // del and moveFrom hold text that is no longer there.
  });
}

// --- the package around the main part ---------------------------------------

// The name of the main document part, as the package relationships give it.
[[nodiscard]] std::string main_part_name(const std::vector<Part>& parts) {
  if (const std::optional<std::size_t> rels = find_part(parts, "_rels/.rels")) {
    pugi::xml_document doc;
    const std::string& data = parts[*rels].data;
    if (doc.load_buffer(data.data(), data.size(), pugi::parse_default)) {
      for (pugi::xml_node rel : doc.document_element().children()) {
        const std::string_view type = rel.attribute("Type").value();
        if (std::find(OFFICE_DOCUMENT_TYPES.begin(), OFFICE_DOCUMENT_TYPES.end(), type) ==
            OFFICE_DOCUMENT_TYPES.end()) {
          continue;
        }
        if (std::string_view(rel.attribute("TargetMode").value()) == "External") continue;
        std::string_view target = rel.attribute("Target").value();
        while (target.starts_with('/')) target.remove_prefix(1);
        if (!target.empty()) return std::string(target);
      }
    }
  }
  return std::string(DEFAULT_MAIN_PART);
}

class DepthCheck : public pugi::xml_tree_walker {
 public:
  bool for_each(pugi::xml_node& /*node*/) override {
    too_deep_ = depth() >= MAX_DEPTH;
    return !too_deep_;
  }
  [[nodiscard]] bool too_deep() const { return too_deep_; }

 private:
  bool too_deep_ = false;
};

}  // namespace

// --- Document --------------------------------------------------------------

struct Document::Impl {
  std::vector<Part> parts;
  std::size_t main_part = 0;
  pugi::xml_document xml;
  pugi::xml_node body;
  NsScope body_scope;
  std::vector<pugi::xml_node> paragraphs;
  // The tree is the main part's own bytes, parsed where they lie rather
  // than copied.
  void load_main_part(const std::string& what);
  template <typename Out>
  void append_text(pugi::xml_node p, Out& out) const;
};

void Document::Impl::load_main_part(const std::string& what) {
  std::string& data = parts[main_part].data;
  const std::string part_name = parts[main_part].name;
  if (data.size() > MAX_MAIN_PART) {
    throw DocxError(what + ": its main document part " + part_name + " holds more than " +
                    std::to_string(MAX_MAIN_PART >> 20) + " MiB, more than any real document");
  }
  if (count_nodes(data) > MAX_NODES) {
    throw DocxError(what + ": its main document part " + part_name + " holds more than " +
                    std::to_string(MAX_NODES) +
                    " elements and attributes, more than any real document");
  }
  // Checked before parsing, which changes the bytes where they lie.
  const bool valid_utf8 = is_valid_utf8(data);
  if (const std::optional<Forbidden> forbidden = forbidden_character(data)) {
    throw DocxError(what + ": its main document part " + part_name +
                    fmt::format(" is not well-formed XML (a character XML does not allow, "
                                "U+{:04X}, at byte {})",
                                forbidden->code, forbidden->byte));
  }
  const pugi::xml_parse_result result =
      xml.load_buffer_inplace(data.data(), data.size(), PARSE_OPTIONS);
  if (!result) {
    throw DocxError(what + ": its main document part " + part_name + " is not well-formed XML (" +
                    result.description() + " at byte " + std::to_string(result.offset) + ")");
  }
  if (result.encoding == pugi::encoding_utf8 && !valid_utf8) {
    throw DocxError(what + ": its main document part " + part_name +
                    " is not well-formed XML (invalid UTF-8)");
  }
  DepthCheck depth;
  xml.traverse(depth);
  if (depth.too_deep()) {
    throw DocxError(what + ": its main document part " + part_name + " nests elements more than " +
                    std::to_string(MAX_DEPTH) + " deep");
  }
  const pugi::xml_node root = xml.document_element();
  NsScope root_scope;
  try {
    root_scope = enter(NsScope{}, root);
    check_scopes(root_scope, root);
  } catch (const DocxError& error) {
    throw DocxError(what + ": its main document part " + part_name + " " + error.what());
  }
  if (word_name(root_scope, root) != "document") {
    throw DocxError(what + ": its main document part " + part_name +
                    " is not a WordprocessingML document");
  }
  for_each_element(root_scope, root, [this](const NsScope& s, pugi::xml_node c) {
    if (!body && word_name(s, c) == "body") {
      body = c;
      body_scope = s;
    }
  });
  if (!body) throw DocxError(what + ": its main document part " + part_name + " has no body");

  for_each_element(body_scope, body, [this](const NsScope& s, pugi::xml_node c) {
    if (word_name(s, c) == "p") paragraphs.push_back(c);
  });
  if (paragraphs.size() > MAX_PARAGRAPHS) {
    throw DocxError(what + ": its main document part " + part_name + " holds more than " +
                    std::to_string(MAX_PARAGRAPHS) + " paragraphs, more than any real document");
  }
}

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

Document Document::open(const std::filesystem::path& path) {
  std::vector<Part> parts = read_package(path);
  const std::string main_name = main_part_name(parts);
  return open_package(path, std::move(parts), main_name);
}

Document Document::read(const std::filesystem::path& path) {
  // The other parts of a package, images and the like up to the whole
  // inflation cap, would at least double what reading its text takes.
  std::string main_name;
  std::vector<Part> parts = read_package(
      path, [](std::string_view name) { return same_part_name(name, "_rels/.rels"); },
      [&](const std::vector<Part>& first) -> PartFilter {
        main_name = main_part_name(first);
        return [&](std::string_view name) {
          return same_part_name(name, main_name) || same_part_name(name, DEFAULT_MAIN_PART);
        };
      });
  return open_package(path, std::move(parts), main_name);
}

Document Document::open_package(const std::filesystem::path& path, std::vector<Part> parts,
                                std::string_view main_name) {
  auto impl = std::make_unique<Impl>();
  impl->parts = std::move(parts);
  const std::string what = "cannot open Word document " + shown(path);
  std::optional<std::size_t> main = find_part(impl->parts, main_name);
  if (!main) main = find_part(impl->parts, DEFAULT_MAIN_PART);
  if (!main) throw DocxError(what + ": the package has no main document part");
  impl->main_part = *main;
  impl->load_main_part(what);
  return Document(std::move(impl));
}

template <typename Out>
void Document::Impl::append_text(pugi::xml_node p, Out& out) const {
  if (declares_namespaces(p)) {
    append_paragraph_content(enter(body_scope, p), p, out);
  } else {
    append_paragraph_content(body_scope, p, out);
  }
}

std::vector<std::string> Document::paragraphs() const {
  std::vector<std::string> texts;
  texts.reserve(impl_->paragraphs.size());
  for (pugi::xml_node p : impl_->paragraphs) {
    // Measured first: a long paragraph would otherwise be copied as it grows.
    Length length;
    impl_->append_text(p, length);
    std::string text;
    text.reserve(length.bytes);
    impl_->append_text(p, text);
    texts.push_back(std::move(text));
  }
  return texts;
}

std::vector<RubyParagraph> Document::ruby_paragraphs() const {
  std::vector<RubyParagraph> paragraphs;
  paragraphs.reserve(impl_->paragraphs.size());
  for (pugi::xml_node p : impl_->paragraphs) {
    RubyText text;
    impl_->append_text(p, text);
    paragraphs.push_back(RubyParagraph{std::move(text.text), std::move(text.rubies)});
  }
  return paragraphs;
}

std::size_t Document::paragraph_count() const { return impl_->paragraphs.size(); }

std::size_t Document::text_size() const {
  Length length;
  for (pugi::xml_node p : impl_->paragraphs) impl_->append_text(p, length);
  return length.bytes;
}

}  // namespace tavimo::docx
