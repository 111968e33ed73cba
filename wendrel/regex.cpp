#include "wendrel/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <utility>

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
  void operator()(pcre2_compile_context* context) const noexcept { pcre2_compile_context_free(context); }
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

PCRE2_SPTR units(std::string_view text) noexcept { return reinterpret_cast<PCRE2_SPTR>(text.data()); }

MatchData new_match_data(const pcre2_code* code) {
  MatchData data(pcre2_match_data_create_from_pattern(code, nullptr));
  if (!data) {
    throw std::bad_alloc();
  }
  return data;
}

}  // namespace

struct Regex::Impl {
  std::string pattern;
  RegexFlags flags;
  std::unique_ptr<pcre2_code, CodeDeleter> code;
  std::uint32_t capture_count = 0;
  // Whether every alternative starts with "^": then the engine anchors by
  // itself, and match() can keep the JIT, which an explicit anchor turns off.
  bool anchored = false;

  // One search from `start`; false when nothing matches. Every text here has
  // been checked for UTF-8 already, so the engine skips its own check, which
  // would otherwise rescan the whole text on every call.
  bool find(std::string_view text, std::size_t start, std::uint32_t options, pcre2_match_data* data) const {
    const int rc = pcre2_match(code.get(), units(text), text.size(), start, options | PCRE2_NO_UTF_CHECK, data,
                               nullptr);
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
    while (position <= text.size() && find(text, position, options, data.get())) {
      const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
      const std::size_t start = ovector[0];
      const std::size_t end = ovector[1];
      on_match(start, end, data.get());
      options = start == end ? PCRE2_NOTEMPTY_ATSTART : 0;
      position = end;
    }
  }
};

Regex::Regex(std::string_view pattern, RegexFlags flags) {
  check_utf8(pattern);
  auto impl = std::make_shared<Impl>();
  impl->pattern = std::string(pattern);
  impl->flags = flags;

  const std::unique_ptr<pcre2_compile_context, CompileContextDeleter> context(pcre2_compile_context_create(nullptr));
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
  impl->code.reset(pcre2_compile(units(pattern), pattern.size(), options, &error, &error_offset, context.get()));
  if (!impl->code) {
    const std::size_t offset = error_offset <= pattern.size() ? _len(pattern.substr(0, error_offset)) : _len(pattern);
    throw RegexError(engine_message(error), offset);
  }
  // Without JIT support the interpreter gives the same results, only slower.
  (void)pcre2_jit_compile(impl->code.get(), PCRE2_JIT_COMPLETE);
  (void)pcre2_pattern_info(impl->code.get(), PCRE2_INFO_CAPTURECOUNT, &impl->capture_count);
  std::uint32_t all_options = 0;
  (void)pcre2_pattern_info(impl->code.get(), PCRE2_INFO_ALLOPTIONS, &all_options);
  impl->anchored = (all_options & PCRE2_ANCHORED) != 0;
  impl_ = std::move(impl);
}

Regex::~Regex() = default;

std::string Regex::escape(std::string_view text) {
  static constexpr std::string_view HEX = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() * 2);
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    const bool word = (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                      byte == '_' || byte >= 0x80;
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
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\'': out += "\\'"; break;
      default: out += ch;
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
      const int rc = pcre2_substitute(impl_->code.get(), units(text), text.size(), 0, options, data, nullptr,
                                      units(repl), repl.size(), reinterpret_cast<PCRE2_UCHAR*>(expanded.data()),
                                      &length);
      if (rc >= 0) {
        out.append(expanded.data(), length);
        return;
      }
      if (rc != PCRE2_ERROR_NOMEMORY) {
        throw std::invalid_argument("bad replacement template '" + std::string(repl) + "': " + engine_message(rc));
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
      tokens.emplace_back(from == PCRE2_UNSET || to < from ? std::string() : std::string(text.substr(from, to - from)));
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
