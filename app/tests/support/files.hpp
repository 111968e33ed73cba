#pragma once

// The program's tests read and write whole files with the library's test
// helpers, so that there is one way to do it.
#include "wendrel/tests/support/temp_dir.hpp"

namespace tavimo::test {

using wendrel::testing::read_file;
using wendrel::testing::write_file;

}  // namespace tavimo::test
