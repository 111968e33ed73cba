#pragma once

// The program's tests take their folders from the library's test helper, so
// that there is one way to make and remove a test's folder.
#include "wendrel/tests/support/temp_dir.hpp"

namespace tavimo::test {

using wendrel::testing::TempDir;

}  // namespace tavimo::test
