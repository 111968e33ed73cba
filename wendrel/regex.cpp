#include "wendrel/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "wendrel/detail/utf8.hpp"
#include "wendrel/errors.hpp"
#include "wendrel/utils.hpp"

namespace wendrel {

namespace {

struct CodeDeleter {
  void operator()(pcre2_code* code) const noexcept { pcre2_code_free(code); }
};
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const noexcept { pcre2_match_data_free(data); }
};
struct CompileContextDeleter {
  void operator()(pcre2_compile_context* context) const noexcept {
    pcre2_compile_context_free(context);
  }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataDeleter>;

std::string engine_message(int code) {
  std::array<PCRE2_UCHAR, 256> buffer{};
  const int length = pcre2_get_error_message(code, buffer.data(), buffer.size());
  if (length < 0) {
    return "unknown regular expression error " + std::to_string(code);
  }
  return {reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(length)};
}

PCRE2_SPTR units(std::string_view text) noexcept {
  return reinterpret_cast<PCRE2_SPTR>(text.data());
}

MatchData new_match_data(const pcre2_code* code) {
  MatchData data(pcre2_match_data_create_from_pattern(code, nullptr));
  if (!data) {
    throw std::bad_alloc();
  }
  return data;
}

// Where a match can start. Patterns whose every alternative begins at a known
// character, or right after one through a look-behind, give the engine nothing
// to skip ahead with, so it would try every position of a long text; a scan
// for those characters finds the few places worth an attempt instead.
struct StartChar {
  std::string character;  // one code point, UTF-8
  bool after = false;     // the match starts right after it, not on it
};

bool is_ascii_alnum(unsigned char byte) noexcept {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
         (byte >= 'A' && byte <= 'Z');
}

// Whether the one character in `character` matches nothing but itself when
// case is ignored: ASCII other than letters, and the punctuation blocks
// (Latin-1 signs, General Punctuation, CJK and full-width punctuation), which
// hold no letters and nothing that case folding maps.
bool caseless_itself(std::string_view character) noexcept {
  char32_t c = 0;
  if (character.empty() || detail::utf8::decode(character, 0, c) != character.size()) {
    return false;
  }
  const auto in = [c](char32_t low, char32_t high) { return c >= low && c <= high; };
  if (c < 0x80) {
    return !in('a', 'z') && !in('A', 'Z');
  }
  return in(0xA1, 0xA9) || in(0xAB, 0xB4) || in(0xB6, 0xB9) || in(0xBB, 0xBF) || c == 0x060C ||
         c == 0x061B || c == 0x061F || in(0x2000, 0x206F) || in(0x3000, 0x303F) ||
         in(0xFF01, 0xFF20) || in(0xFF3B, 0xFF40) || in(0xFF5B, 0xFF65);
}

// Reads one literal character of the pattern at `at`: a plain character, a
// backslash before ASCII punctuation, or \x{..}. Anything that could match
// more than one character (a letter without case, a class, an escape like
// \d) gives nullopt. Advances `at` past it.
std::optional<std::string> read_literal(std::string_view pattern, std::size_t& at,
                                        bool ignore_case) {
  static constexpr std::string_view SPECIAL = "^$.[]()|*+?{}\\";
  if (at >= pattern.size()) {
    return std::nullopt;
  }
  const auto byte = static_cast<unsigned char>(pattern[at]);
  std::string out;
  if (byte == '\\') {
    if (at + 1 >= pattern.size()) {
      return std::nullopt;
    }
    const auto next = static_cast<unsigned char>(pattern[at + 1]);
    if (next == 'x' && at + 2 < pattern.size() && pattern[at + 2] == '{') {
      const std::size_t close = pattern.find('}', at + 3);
      if (close == std::string_view::npos || close == at + 3 || close - (at + 3) > 6) {
        return std::nullopt;
      }
      std::uint32_t value = 0;
      for (std::size_t i = at + 3; i < close; ++i) {
        const char h = pattern[i];
        const int digit = h >= '0' && h <= '9'   ? h - '0'
                          : h >= 'a' && h <= 'f' ? h - 'a' + 10
                          : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                 : -1;
        if (digit < 0) {
          return std::nullopt;
        }
        value = value * 16 + static_cast<std::uint32_t>(digit);
      }
      if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
      }
      detail::utf8::append(out, value);
      at = close + 1;
    } else if (next < 0x80 && !is_ascii_alnum(next) && next > 0x20) {
      out += static_cast<char>(next);
      at += 2;
    } else {
      return std::nullopt;
    }
  } else if (byte < 0x80) {
    if (SPECIAL.find(static_cast<char>(byte)) != std::string_view::npos) {
      return std::nullopt;
    }
    out += static_cast<char>(byte);
    ++at;
  } else {
    const std::size_t end = detail::utf8::next(pattern, at);
    out.assign(pattern.substr(at, end - at));
    at = end;
  }
  // Under ignore case only characters that surely have no other case may
  // stand for themselves.
  if (ignore_case && !caseless_itself(out)) {
    return std::nullopt;
  }
  return out;
}

// The offset of the "]" that closes the class opening at `at`, or npos. A
// "]" right after "[" or "[^" is a member, as are POSIX names like [:alpha:].
std::size_t class_end(std::string_view pattern, std::size_t at) {
  std::size_t i = at + 1;
  if (i < pattern.size() && pattern[i] == '^') {
    ++i;
  }
  if (i < pattern.size() && pattern[i] == ']') {
    ++i;
  }
  for (; i < pattern.size(); ++i) {
    const char ch = pattern[i];
    if (ch == '\\') {
      if (i + 1 < pattern.size() && (pattern[i + 1] == 'Q' || pattern[i + 1] == 'E')) {
        return std::string_view::npos;  // quoting could hide the end
      }
      ++i;
    } else if (ch == '[' && i + 1 < pattern.size() && pattern[i + 1] == ':') {
      // Only a plain name makes this a POSIX class; the engine takes "[:![:]"
      // as five members, and whatever else looks like one is left to its
      // own search.
      std::size_t name = i + 2;
      if (name < pattern.size() && pattern[name] == '^') {
        ++name;
      }
      std::size_t close = name;
      while (close < pattern.size() && pattern[close] >= 'a' && pattern[close] <= 'z') {
        ++close;
      }
      if (close == name || pattern.substr(close, 2) != ":]") {
        return std::string_view::npos;
      }
      i = close + 1;
    } else if (ch == ']') {
      return i;
    }
  }
  return std::string_view::npos;
}

// The offset just past the group that opens at `at`, or npos.
std::size_t group_end(std::string_view pattern, std::size_t at) {
  int depth = 0;
  for (std::size_t i = at; i < pattern.size(); ++i) {
    const char ch = pattern[i];
    if (ch == '\\') {
      ++i;
    } else if (ch == '[') {
      i = class_end(pattern, i);
      if (i == std::string_view::npos) {
        return i;
      }
    } else if (ch == '(') {
      ++depth;
    } else if (ch == ')' && --depth == 0) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// The one literal character that a group body consists of, if it is one.
std::optional<std::string> sole_literal(std::string_view body, bool ignore_case) {
  std::size_t at = 0;
  std::optional<std::string> literal = read_literal(body, at, ignore_case);
  return literal && at == body.size() ? literal : std::nullopt;
}

std::optional<StartChar> alternative_start(std::string_view alternative, bool ignore_case) {
  std::size_t at = 0;
  for (;;) {
    const std::string_view rest = alternative.substr(at);
    const bool behind = rest.starts_with("(?<=") || rest.starts_with("(?<!");
    const bool ahead = rest.starts_with("(?=") || rest.starts_with("(?!");
    if (behind || ahead) {
      const std::size_t end = group_end(alternative, at);
      if (end == std::string_view::npos) {
        return std::nullopt;
      }
      const std::size_t body = at + (behind ? 4 : 3);
      const bool positive = rest[behind ? 3 : 2] == '=';
      // "(?<=x)?", "(?<=x)*" and "(?<=x){0,1}" may be taken zero times.
      const bool optional =
          end < alternative.size() &&
          (alternative[end] == '?' || alternative[end] == '*' || alternative[end] == '{');
      if (optional) {
        return std::nullopt;
      }
      if (positive) {
        if (std::optional<std::string> literal =
                sole_literal(alternative.substr(body, end - 1 - body), ignore_case)) {
          return StartChar{std::move(*literal), behind};
        }
      }
      // Any other look-around takes no width; what follows still starts here.
      at = end;
      continue;
    }
    std::optional<std::string> literal = read_literal(alternative, at, ignore_case);
    if (!literal) {
      return std::nullopt;
    }
    if (at < alternative.size() &&
        (alternative[at] == '?' || alternative[at] == '*' || alternative[at] == '{')) {
      return std::nullopt;  // the character may be left out
    }
    return StartChar{std::move(*literal), false};
  }
}

// The characters every match must start on or after, or nothing when the
// pattern is not simple enough to be sure. Whatever could change how
// alternatives combine or where a search may start (option settings, verbs,
// \G, quoting) rules the scan out.
std::optional<std::vector<StartChar>> start_chars(std::string_view pattern, bool ignore_case) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char ch = pattern[i];
    const std::string_view rest = pattern.substr(i);
    if (ch == '\\') {
      if (i + 1 < pattern.size() &&
          std::string_view("QEGK").find(pattern[i + 1]) != std::string_view::npos) {
        return std::nullopt;
      }
      ++i;
    } else if (ch == '[') {
      // A class holds no groups or options; "(?" inside one is a member.
      i = class_end(pattern, i);
      if (i == std::string_view::npos) {
        return std::nullopt;
      }
    } else if (ch == '(' && rest.size() > 1 && (rest[1] == '*' || rest[1] == '?')) {
      const bool known = rest.starts_with("(?<=") || rest.starts_with("(?<!") ||
                         rest.starts_with("(?=") || rest.starts_with("(?!") ||
                         rest.starts_with("(?:");
      if (!known) {
        return std::nullopt;
      }
    }
  }
  std::vector<StartChar> starts;
  int depth = 0;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= pattern.size(); ++i) {
    const char ch = i < pattern.size() ? pattern[i] : '|';
    if (ch == '\\') {
      ++i;
    } else if (ch == '[') {
      i = class_end(pattern, i);
      if (i == std::string_view::npos) {
        return std::nullopt;
      }
    } else if (ch == '(') {
      ++depth;
    } else if (ch == ')') {
      if (--depth < 0) {
        return std::nullopt;
      }
    } else if (ch == '|' && depth == 0) {
      std::optional<StartChar> start =
          alternative_start(pattern.substr(from, i - from), ignore_case);
      if (!start) {
        return std::nullopt;
      }
      starts.push_back(std::move(*start));
      from = i + 1;
    }
  }
  // Groups that do not close as counted mean the pattern was read wrongly,
  // and its last alternative was never looked at.
  if (depth != 0) {
    return std::nullopt;
  }
  return starts;
}

// Finds the places where a match can start, in increasing order.
class StartScanner {
 public:
  explicit StartScanner(const std::vector<StartChar>& starts) {
    for (const StartChar& start : starts) {
      auto same = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
        return std::string_view(reinterpret_cast<const char*>(entry.bytes.data()), entry.size) ==
               start.character;
      });
      if (same == entries_.end()) {
        Entry entry;
        entry.size = static_cast<std::uint8_t>(start.character.size());
        std::memcpy(entry.bytes.data(), start.character.data(), entry.size);
        entries_.push_back(entry);
        same = entries_.end() - 1;
      }
      (start.after ? same->after : same->on) = true;
      longest_ = std::max<std::size_t>(longest_, start.character.size());
    }
    // Grouped by first byte, so a hit compares only the characters that
    // begin with it.
    std::sort(entries_.begin(), entries_.end(),
              [](const Entry& left, const Entry& right) { return left.bytes[0] < right.bytes[0]; });
    for (std::size_t k = entries_.size(); k-- > 0;) {
      const unsigned char lead = entries_[k].bytes[0];
      first_[lead] = static_cast<std::uint16_t>(k);
      ++count_[lead];
    }
    for (std::size_t lead = 0; lead < count_.size(); ++lead) {
      if (count_[lead] != 0) {
        ++lead_count_;
        only_lead_ = static_cast<unsigned char>(lead);
      }
    }
  }

  // The first offset at or after `from` where a match may start, or npos.
  [[nodiscard]] std::size_t next(std::string_view text, std::size_t from) const noexcept {
    // A character ending at `from` still counts for a start right after it.
    std::size_t i = from > longest_ ? from - longest_ : 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    while (i < n) {
      if (lead_count_ == 1) {
        const void* hit = std::memchr(p + i, only_lead_, n - i);
        if (hit == nullptr) {
          return std::string_view::npos;
        }
        i = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - p);
      } else {
        while (i < n && count_[p[i]] == 0) {
          ++i;
        }
        if (i == n) {
          return std::string_view::npos;
        }
      }
      const unsigned char lead = p[i];
      for (std::size_t k = first_[lead], end = k + count_[lead]; k < end; ++k) {
        const Entry& entry = entries_[k];
        if (n - i < entry.size || !same_bytes(p + i, entry)) {
          continue;
        }
        // Characters never overlap in valid UTF-8, so at most one entry
        // fits here.
        if (entry.on && i >= from) {
          return i;
        }
        if (entry.after && i + entry.size >= from) {
          return i + entry.size;
        }
        break;
      }
      ++i;
    }
    return std::string_view::npos;
  }

 private:
  struct Entry {
    std::array<unsigned char, 4> bytes{};
    std::uint8_t size = 0;
    bool on = false;     // a match may start on the character
    bool after = false;  // a match may start right after it
  };

  static bool same_bytes(const unsigned char* at, const Entry& entry) noexcept {
    for (std::size_t k = 1; k < entry.size; ++k) {
      if (at[k] != entry.bytes[k]) {
        return false;
      }
    }
    return true;
  }

  std::vector<Entry> entries_;
  std::array<std::uint16_t, 256> first_{};
  std::array<std::uint16_t, 256> count_{};
  std::size_t lead_count_ = 0;
  unsigned char only_lead_ = 0;
  std::size_t longest_ = 0;
};

}  // namespace

struct Regex::Impl {
  std::string pattern;
  RegexFlags flags;
  std::unique_ptr<pcre2_code, CodeDeleter> code;
  std::uint32_t capture_count = 0;
  // Whether every alternative starts with "^": then the engine anchors by
  // itself, and match() can keep the JIT, which an explicit anchor turns off.
  bool anchored = false;
  // Set when every match must start on or right after one of a few known
  // characters and the engine has no start optimisation of its own: then
  // only those places are tried, each with the pattern compiled anchored.
  std::optional<StartScanner> scanner;
  std::unique_ptr<pcre2_code, CodeDeleter> anchored_code;

  // One search from `start`; false when nothing matches. Every text here has
  // been checked for UTF-8 already, so the engine skips its own check, which
  // would otherwise rescan the whole text on every call.
  bool find(std::string_view text, std::size_t start, std::uint32_t options,
            pcre2_match_data* data) const {
    return find_with(code.get(), text, start, options, data);
  }

  bool find_with(const pcre2_code* compiled, std::string_view text, std::size_t start,
                 std::uint32_t options, pcre2_match_data* data) const {
    const int rc = pcre2_match(compiled, units(text), text.size(), start,
                               options | PCRE2_NO_UTF_CHECK, data, nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) {
      return false;
    }
    if (rc < 0) {
      throw std::runtime_error("regular expression matching failed: " + engine_message(rc));
    }
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    if (ovector[0] > ovector[1] || ovector[0] < start) {
      // Only "\K" inside a look-around can do this, and it is refused at
      // compile time; keep the loops below safe regardless.
      throw std::runtime_error("regular expression match ends before it starts");
    }
    return true;
  }

  // Calls on_match(start, end, data) for every match, left to right, the way
  // substitution and splitting walk the text: an empty match is taken once
  // per position, also directly after a non-empty one, and the next search
  // then refuses an empty match at the same place so the walk always moves.
  template <typename OnMatch>
  void for_each_match(std::string_view text, OnMatch&& on_match) const {
    const MatchData data = new_match_data(code.get());
    std::size_t position = 0;
    std::uint32_t options = 0;
    const auto take_match = [&] {
      const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
      const std::size_t start = ovector[0];
      const std::size_t end = ovector[1];
      on_match(start, end, data.get());
      options = start == end ? PCRE2_NOTEMPTY_ATSTART : 0;
      position = end;
    };
    if (scanner) {
      // Same walk, but an unanchored search from `position` equals trying
      // each place in turn, and no match can start between the places the
      // scanner returns.
      while (position <= text.size()) {
        const std::size_t candidate = scanner->next(text, position);
        if (candidate == std::string_view::npos) {
          return;
        }
        const std::uint32_t here = candidate == position ? options : 0;
        if (!find_with(anchored_code.get(), text, candidate, here, data.get())) {
          position = candidate + 1;
          options = 0;
          continue;
        }
        take_match();
      }
      return;
    }
    while (position <= text.size() && find(text, position, options, data.get())) {
      take_match();
    }
  }
};

Regex::Regex(std::string_view pattern, RegexFlags flags) {
  check_utf8(pattern);
  auto impl = std::make_shared<Impl>();
  impl->pattern = std::string(pattern);
  impl->flags = flags;

  const std::unique_ptr<pcre2_compile_context, CompileContextDeleter> context(
      pcre2_compile_context_create(nullptr));
  if (!context) {
    throw std::bad_alloc();
  }
  // "." must stop only at a line feed, whatever the library was built with;
  // a carriage return is an ordinary character.
  pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);

  // UCP makes \d, \w and \s Unicode-aware; \C could cut a character in two.
  std::uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_NO_UTF_CHECK | PCRE2_NEVER_BACKSLASH_C;
  if (flags == RegexFlags::ignore_case) {
    options |= PCRE2_CASELESS;
  }
  int error = 0;
  PCRE2_SIZE error_offset = 0;
  impl->code.reset(
      pcre2_compile(units(pattern), pattern.size(), options, &error, &error_offset, context.get()));
  if (!impl->code) {
    const std::size_t offset =
        error_offset <= pattern.size() ? _len(pattern.substr(0, error_offset)) : _len(pattern);
    throw RegexError(engine_message(error), offset);
  }
  // Without JIT support the interpreter gives the same results, only slower.
  (void)pcre2_jit_compile(impl->code.get(), PCRE2_JIT_COMPLETE);
  (void)pcre2_pattern_info(impl->code.get(), PCRE2_INFO_CAPTURECOUNT, &impl->capture_count);
  std::uint32_t all_options = 0;
  (void)pcre2_pattern_info(impl->code.get(), PCRE2_INFO_ALLOPTIONS, &all_options);
  impl->anchored = (all_options & PCRE2_ANCHORED) != 0;
  std::uint32_t first_code_type = 0;
  (void)pcre2_pattern_info(impl->code.get(), PCRE2_INFO_FIRSTCODETYPE, &first_code_type);
  const std::uint8_t* first_bitmap = nullptr;
  (void)pcre2_pattern_info(impl->code.get(), PCRE2_INFO_FIRSTBITMAP, &first_bitmap);
  if (!impl->anchored && first_code_type == 0 && first_bitmap == nullptr) {
    if (std::optional<std::vector<StartChar>> starts =
            start_chars(pattern, flags == RegexFlags::ignore_case)) {
      impl->anchored_code.reset(pcre2_compile(units(pattern), pattern.size(),
                                              options | PCRE2_ANCHORED, &error, &error_offset,
                                              context.get()));
      if (impl->anchored_code) {
        (void)pcre2_jit_compile(impl->anchored_code.get(), PCRE2_JIT_COMPLETE);
        impl->scanner.emplace(*starts);
      }
    }
  }
  impl_ = std::move(impl);
}

Regex::~Regex() = default;

std::string Regex::escape(std::string_view text) {
  static constexpr std::string_view HEX = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() * 2);
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    const bool word = (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') ||
                      (byte >= 'A' && byte <= 'Z') || byte == '_' || byte >= 0x80;
    if (word) {
      out += ch;
    } else if (byte < 0x20 || byte == 0x7f) {
      out += "\\x{";
      out += HEX[byte >> 4];
      out += HEX[byte & 0xf];
      out += '}';
    } else {
      out += '\\';
      out += ch;
    }
  }
  return out;
}

const std::string& Regex::pattern() const noexcept { return impl_->pattern; }

RegexFlags Regex::flags() const noexcept { return impl_->flags; }

std::string Regex::describe() const {
  std::string out = "Regex('";
  for (const char ch : impl_->pattern) {
    switch (ch) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\'':
        out += "\\'";
        break;
      default:
        out += ch;
    }
  }
  out += '\'';
  if (impl_->flags == RegexFlags::ignore_case) {
    out += ", ignore_case";
  }
  out += ')';
  return out;
}

std::string Regex::sub(std::string_view repl, std::string_view text) const {
  check_utf8(repl);
  check_utf8(text);
  std::optional<std::string> changed = sub_valid(repl, text);
  return changed ? std::move(*changed) : std::string(text);
}

std::optional<std::string> Regex::sub_valid(std::string_view repl, std::string_view text) const {
  const bool literal = repl.find('$') == std::string_view::npos;
  std::optional<std::string> result;
  std::size_t kept = 0;
  impl_->for_each_match(text, [&](std::size_t start, std::size_t end, pcre2_match_data* data) {
    if (!result) {
      result.emplace().reserve(text.size() + text.size() / 8 + repl.size());
    }
    std::string& out = *result;
    out.append(text.substr(kept, start - kept));
    kept = end;
    if (literal) {
      out.append(repl);
      return;
    }
    // Let the engine expand the template against the match in hand.
    const std::uint32_t options = PCRE2_SUBSTITUTE_MATCHED | PCRE2_SUBSTITUTE_REPLACEMENT_ONLY |
                                  PCRE2_SUBSTITUTE_OVERFLOW_LENGTH | PCRE2_SUBSTITUTE_UNSET_EMPTY |
                                  PCRE2_NO_UTF_CHECK;
    std::string expanded(repl.size() + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
      PCRE2_SIZE length = expanded.size();
      const int rc = pcre2_substitute(impl_->code.get(), units(text), text.size(), 0, options, data,
                                      nullptr, units(repl), repl.size(),
                                      reinterpret_cast<PCRE2_UCHAR*>(expanded.data()), &length);
      if (rc >= 0) {
        out.append(expanded.data(), length);
        return;
      }
      if (rc != PCRE2_ERROR_NOMEMORY) {
        throw std::invalid_argument("bad replacement template '" + std::string(repl) +
                                    "': " + engine_message(rc));
      }
      expanded.resize(length);
    }
    throw std::runtime_error("replacement template grew while being expanded");
  });
  if (result) {
    result->append(text.substr(kept));
  }
  return result;
}

std::vector<std::string> Regex::split(std::string_view text) const {
  check_utf8(text);
  std::vector<std::string> tokens;
  std::size_t kept = 0;
  const std::uint32_t groups = impl_->capture_count;
  impl_->for_each_match(text, [&](std::size_t start, std::size_t end, pcre2_match_data* data) {
    tokens.emplace_back(text.substr(kept, start - kept));
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    for (std::uint32_t group = 1; group <= groups; ++group) {
      const PCRE2_SIZE from = ovector[2 * group];
      const PCRE2_SIZE to = ovector[2 * group + 1];
      tokens.emplace_back(from == PCRE2_UNSET || to < from
                              ? std::string()
                              : std::string(text.substr(from, to - from)));
    }
    kept = end;
  });
  tokens.emplace_back(text.substr(kept));
  return tokens;
}

bool Regex::match(std::string_view text) const {
  check_utf8(text);
  // One small match block per thread spares an allocation per call when many
  // short texts are tested; the interpreter also keeps its backtracking
  // frames in it.
  thread_local const MatchData data(pcre2_match_data_create(1, nullptr));
  if (!data) {
    throw std::bad_alloc();
  }
  return impl_->find(text, 0, impl_->anchored ? 0 : PCRE2_ANCHORED, data.get());
}

}  // namespace wendrel
