#pragma once

#include <stdexcept>

namespace wendrel {

// A broken precondition of the caller; ordinary and catchable, never a stop.
struct AssertionError : std::logic_error {
  using std::logic_error::logic_error;
};

// An argument of the wrong kind.
struct TypeError : std::logic_error {
  using std::logic_error::logic_error;
};

}  // namespace wendrel
