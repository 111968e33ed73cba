#pragma once

// What the fuzz programs share: a check that stops the run with a message
// (libFuzzer then keeps the input), a plain UTF-8 reference that the tuned
// validators are held to, input fields and a private scratch folder.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tavimo::fuzz {

[[noreturn]] inline void fail(std::string_view what, std::string_view detail = {}) {
  std::fprintf(stderr, "\n*** fuzz check failed: %.*s\n", static_cast<int>(what.size()),
               what.data());
  if (!detail.empty())
    std::fprintf(stderr, "*** %.*s\n", static_cast<int>(detail.size()), detail.data());
  std::abort();
}

inline void require(bool ok, std::string_view what, std::string_view detail = {}) {
  if (!ok) fail(what, detail);
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The length of the well-formed UTF-8 sequence at `at`, or 0. Written row by
// row from the Unicode table of well-formed byte sequences, with no tricks:
// the validators under test are the fast ones.
inline std::size_t reference_sequence(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) -> int {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : -1;
  };
  const auto in = [](int b, int low, int high) { return b >= low && b <= high; };
  const int b0 = byte(0);
  if (in(b0, 0x00, 0x7F)) return 1;
  if (in(b0, 0xC2, 0xDF)) return in(byte(1), 0x80, 0xBF) ? 2 : 0;
  int low = 0x80;
  int high = 0xBF;
  std::size_t length = 0;
  if (b0 == 0xE0) {
    low = 0xA0;
    length = 3;
  } else if (in(b0, 0xE1, 0xEC) || in(b0, 0xEE, 0xEF)) {
    length = 3;
  } else if (b0 == 0xED) {
    high = 0x9F;
    length = 3;
  } else if (b0 == 0xF0) {
    low = 0x90;
    length = 4;
  } else if (in(b0, 0xF1, 0xF3)) {
    length = 4;
  } else if (b0 == 0xF4) {
    high = 0x8F;
    length = 4;
  } else {
    return 0;
  }
  if (!in(byte(1), low, high)) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (!in(byte(i), 0x80, 0xBF)) return 0;
  return length;
}

// The offset of the first byte that starts no well-formed character, or npos.
inline std::size_t reference_first_bad(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = reference_sequence(text, at);
    if (length == 0) return at;
    at += length;
  }
  return std::string_view::npos;
}

inline bool reference_valid(std::string_view text) {
  return reference_first_bad(text) == std::string_view::npos;
}

// The code points of well-formed UTF-8.
inline std::vector<char32_t> code_points(std::string_view valid) {
  std::vector<char32_t> out;
  for (std::size_t at = 0; at < valid.size();) {
    const std::size_t length = reference_sequence(valid, at);
    if (length == 0) fail("code_points: not valid UTF-8");
    const auto lead = static_cast<unsigned char>(valid[at]);
    char32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (std::size_t i = 1; i < length; ++i)
      code = code << 6 | (static_cast<unsigned char>(valid[at + i]) & 0x3F);
    out.push_back(code);
    at += length;
  }
  return out;
}

// The input cut at NUL bytes into at most `count` fields; the last field
// keeps any further NULs, missing fields are empty.
inline std::vector<std::string_view> fields(std::string_view input, std::size_t count) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < count) {
    const std::size_t nul = input.find('\0');
    if (nul == std::string_view::npos) break;
    out.push_back(input.substr(0, nul));
    input.remove_prefix(nul + 1);
  }
  out.push_back(input);
  out.resize(count);
  return out;
}

// A folder of this process's own, removed when it ends.
inline const std::filesystem::path& scratch_dir() {
  static const std::filesystem::path dir = [] {
    std::error_code ignored;
    std::filesystem::path base = std::filesystem::temp_directory_path(ignored);
    if (base.empty()) base = "/tmp";
    std::string name = (base / "tavimo-fuzz-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) fail("cannot create a scratch folder", name);
    std::atexit([] {
      std::error_code ignore;
      std::filesystem::remove_all(scratch_dir(), ignore);
    });
    return std::filesystem::path(name);
  }();
  return dir;
}

}  // namespace tavimo::fuzz
