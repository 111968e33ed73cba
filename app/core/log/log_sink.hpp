#pragma once

#include <functional>
#include <string>

namespace tavimo {

// Writes to the message log. Each call is one insert at the very beginning of
// the log, so a message of several pieces is issued from its last piece to its
// first. Callable from any thread; the inserts of one thread are carried out
// in the order that thread issued them.
using LogSink = std::function<void(std::string insert)>;

}  // namespace tavimo
