#pragma once

// The program's tests hold their threads at the library's test gate, so that
// there is one gate with one behaviour.
#include "wendrel/tests/support/gate.hpp"

namespace tavimo::test {

using wendrel::testing::Gate;
using wendrel::testing::OpenAtExit;

}  // namespace tavimo::test
