/*
 * Pins the header's version constant to a literal and the library's function to that constant.
 */
#include "wendrel/version.hpp"

#include <gtest/gtest.h>

TEST(Version, HeaderAndLibraryAgree) {
  EXPECT_EQ(wendrel::VERSION, "0.2.0");
  EXPECT_EQ(wendrel::version(), wendrel::VERSION);
}
