/*
 * Checks that play_sound hands sound.mp3 from the given folder to the opener, and that it shows an
 * error block when there is no such file. The fixture's opener only records the paths it gets, so
 * no player starts.
 */
#include "app/core/speech/play_sound.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "app/tests/support/files.hpp"
#include "app/tests/support/log_recorder.hpp"
#include "app/tests/support/log_texts.hpp"
#include "app/tests/support/temp_dir.hpp"

namespace tavimo {
namespace {

using test::LogRecorder;
using test::TempDir;

struct PlaySoundTest : ::testing::Test {
  void play() {
    play_sound(
        dir.path(), [this](const std::filesystem::path& file) { opened.push_back(file); },
        log.sink());
  }
  TempDir dir;
  LogRecorder log;
  std::vector<std::filesystem::path> opened;
};

TEST_F(PlaySoundTest, OpensTheSavedAudioAndWritesNothing) {
  test::write_file(dir.path() / "sound.mp3", "ID3");
  play();
  EXPECT_EQ(opened, std::vector{dir.path() / "sound.mp3"});
  EXPECT_EQ(log.text(), "");
}

TEST_F(PlaySoundTest, WithoutAudioShowsTheErrorBlockAndOpensNothing) {
  play();
  // A folder of that name is no audio either.
  std::filesystem::create_directory(dir.path() / "sound.mp3");
  // The first call found nothing, this one finds a folder, so the log holds two blocks.
  play();
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(log.text(), test::SOUND_MISSING_BLOCK + test::SOUND_MISSING_BLOCK);
}

}  // namespace
}  // namespace tavimo
