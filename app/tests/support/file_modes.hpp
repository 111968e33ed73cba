#pragma once

// The program's tests set the umask and pick another owner with the
// library's test helpers, so that both sides test their files alike.
#include "wendrel/tests/support/file_modes.hpp"

namespace tavimo::test {

using wendrel::testing::other_owner;
using wendrel::testing::Owner;
using wendrel::testing::ScopedUmask;

}  // namespace tavimo::test
