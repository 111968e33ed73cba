#pragma once

#include <functional>
#include <string_view>

namespace tavimo {

// Where a part of the program says what the user's message log does not: why
// a job ended without an error block, that the kana workers failed and the
// text was read in this process instead, that the study sheet was left out.
// One line per call, without its line end; the front end decides where it
// goes (the window and tavimo-convert write "tavimo: <line>" on stderr).
// Callable from any thread.
using Diagnostics = std::function<void(std::string_view line)>;

}  // namespace tavimo
