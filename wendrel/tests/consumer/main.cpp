// A program outside the project that only knows the installed library.
#include <cstdio>

#include "wendrel/version.hpp"

int main() {
  if (wendrel::version() != "0.2.0") {
    std::fprintf(stderr, "unexpected version\n");
    return 1;
  }
  return 0;
}
