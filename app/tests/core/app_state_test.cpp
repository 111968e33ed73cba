/*
 * Checks the values a new AppState starts with, and that iniFile gives one whole value while
 * another thread sets it.
 */
#include "app/core/app_state.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace tavimo {
namespace {

TEST(AppState, StartsWithTheInitialValues) {
  const AppState state;
  EXPECT_EQ(state.iniFile(), "");
  EXPECT_FALSE(state.target_dir());
  EXPECT_FALSE(state.target_file());
  EXPECT_FALSE(state.var_num());
  EXPECT_FALSE(state.var_check());
  EXPECT_EQ(state.var_btn1(), "play");
  EXPECT_EQ(state.checkON(), "disable");
}

// Readers on one thread never see a torn value while another thread writes.
TEST(AppState, ValuesAreReadWholeWhileAnotherThreadWrites) {
  AppState state;
  const std::string a(1000, 'a');
  const std::string b(1000, 'b');
  std::jthread writer([&] {
    for (int i = 0; i < 2000; ++i) state.set_iniFile(i % 2 ? a : b);
  });
  for (int i = 0; i < 2000; ++i) {
    const std::string seen = state.iniFile();
    // Empty is allowed because a read may come before the first write; a mixture of both letters
    // or a wrong length fails.
    ASSERT_TRUE(seen.empty() || seen == a || seen == b);
  }
}

}  // namespace
}  // namespace tavimo
