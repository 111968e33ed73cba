#pragma once

#include <string_view>

namespace tavimo::cli {

// The whole of tavimo-convert; argv as main gets it. Returns the exit status.
int convert_main(int argc, char** argv, std::string_view version);

}  // namespace tavimo::cli
