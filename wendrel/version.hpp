#pragma once

#include <string_view>

namespace wendrel {

// The library's version, "MAJOR.MINOR.PATCH".
inline constexpr std::string_view VERSION = "0.2.0";

// The same text, from the built library rather than the header, so that a
// program can tell which library it was linked with.
[[nodiscard]] std::string_view version() noexcept;

}  // namespace wendrel
