/*
 * Fixes the header's version text into the library when it is built.
 */
#include "wendrel/version.hpp"

namespace wendrel {

// Defined in the header, this would report the caller's VERSION instead.
std::string_view version() noexcept { return VERSION; }

}  // namespace wendrel
