#pragma once

#include <string>
#include <string_view>

namespace tavimo {

// `text` made safe to show inside one line of a terminal or a log, so that
// no text, however it came about (a file name, a library's message about
// damaged data), can break the line, pass for another line or hide what
// follows: line ends and tabs become \n, \r and \t, other control bytes and
// bytes that are not UTF-8 \xHH, and C1 controls, the line and paragraph
// separators and the marks that reorder a line (U+202A-202E, U+2066-2069)
// \uHHHH. With `quoting`, the double quote and the backslash get a backslash
// too, so that the result can stand in double quotes. `changed`, when given,
// is told whether anything other than a quote or a backslash was escaped.
//   escaped_line("a\nb\xFF") == "a\\nb\\xFF"
[[nodiscard]] std::string escaped_line(std::string_view text, bool quoting = false,
                                       bool* changed = nullptr);

}  // namespace tavimo
