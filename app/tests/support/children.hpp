#pragma once

#include <sys/wait.h>

#include <cerrno>

namespace tavimo::test {

// No child of this process is left, running or a zombie.
inline bool no_child_left() {
  int status = 0;
  return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

}  // namespace tavimo::test
