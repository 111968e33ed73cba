// A program of its own: what it checks happens only on the first packages a
// process opens, and every other test program has opened some before.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "app/core/docx/document.hpp"
#include "app/core/docx/package.hpp"
#include "app/tests/support/temp_dir.hpp"

namespace tavimo::docx {
namespace {

constexpr int THREADS = 8;
// Children, each a process whose first packages are saved at once. Before
// libzip's first opening was settled, two to six children in a hundred
// failed; once it is, none can.
constexpr int CHILDREN = 100;

// In a child: every thread saves its package at the same moment; exits 0
// when all were saved.
[[noreturn]] void save_at_once(const std::filesystem::path& folder) {
  std::latch start(THREADS);
  std::vector<int> saved(THREADS, 0);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < THREADS; ++i) {
      threads.emplace_back([&, i] {
        const std::vector<Part> parts{{"word/document.xml", "<w:document/>"}};
        start.arrive_and_wait();
        try {
          save_package(folder / (std::to_string(i) + ".docx"), parts);
          saved[i] = 1;
        } catch (const std::exception&) {
        }
      });
    }
  }
  for (const int ok : saved)
    if (ok == 0) std::_Exit(1);
  std::_Exit(0);
}

// Threads that save the first packages of a process at the same moment all
// save them: none is refused as a read-only archive.
TEST(PackageFirstOpen, ThreadsThatSaveAProcesssFirstPackagesAtOnceAllSaveThem) {
  const test::TempDir dir;
  int failed = 0;
  for (int child = 0; child < CHILDREN; ++child) {
    const std::filesystem::path folder = dir.path() / std::to_string(child);
    std::filesystem::create_directory(folder);
    const pid_t pid = ::fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) save_at_once(folder);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
  }
  EXPECT_EQ(failed, 0) << "children where a thread could not save its package";
}

}  // namespace
}  // namespace tavimo::docx
