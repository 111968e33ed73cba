// How both clients' save puts its file in place: a temporary of its own
// beside the target, renamed over it, keeping the old file's permissions and
// never writing through a link; and what a failure leaves at the path.

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <regex>
#include <stop_token>
#include <string>
#include <vector>

#include "wendrel/google_tts.hpp"
#include "wendrel/tests/support/client_fixture.hpp"
#include "wendrel/tests/support/file_modes.hpp"
#include "wendrel/tests/support/gate.hpp"
#include "wendrel/tests/support/messages.hpp"
#include "wendrel/tests/support/temp_dir.hpp"
#include "wendrel/tts.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::StrEq;
using ::testing::ThrowsMessage;
using wendrel::GoogleTts;
using wendrel::Wendrel;
using wendrel::testing::Gate;
using wendrel::testing::OpenAtExit;
using wendrel::testing::part_of;
using wendrel::testing::read_file;
using wendrel::testing::RecordedRequest;
using wendrel::testing::Reply;
using wendrel::testing::ScopedUmask;
using wendrel::testing::sentences;
using wendrel::testing::write_file;

// Runs both speech clients' save against a local test server and checks what is left in the target
// folder: the bytes, the mode and owner, whether a link survived, and the names of the files. The
// fixture's handler answers each part with its own number, so a file's text tells which parts
// reached it and in what order. Tests that hold for both clients loop over the voices, while the
// failure and cancel tests use Wendrel alone. Listing the whole folder after a save is how a
// forgotten temporary would be noticed. A test that needs failing or held parts installs its own
// handler over the constructor's.
class SaveTest : public wendrel::testing::ClientFixture {
 protected:
  SaveTest() {
    server.set_handler(
        [](const RecordedRequest& r) { return Reply("<" + std::to_string(part_of(r)) + ">"); });
  }

  // A save of a three-part text by either client.
  struct Voice {
    const char* name;
    std::function<void(const fs::path&)> save;
  };
  // Each call of a voice's save builds a fresh client, so no state passes from one save to the
  // next. Three parts come out as "<0><1><2>".
  [[nodiscard]] static std::vector<Voice> voices() {
    return {
        {"papago", [](const fs::path& path) { Wendrel(sentences(3)).save(path); }},
        {"google", [](const fs::path& path) { GoogleTts(sentences(3), "en").save(path); }},
    };
  }

  // Directory iteration has no set order, so the names are sorted to be comparable. Names with a
  // leading dot are listed too, which is what makes a leftover temporary visible.
  [[nodiscard]] std::vector<std::string> names_in_folder() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Reads the mode of the path itself without following a link. The mask keeps the set-ID and
  // sticky bits along with the nine permission bits, so one wrongly carried over would show up.
  static fs::perms mode_of(const fs::path& path) {
    return fs::symlink_status(path).permissions() & fs::perms::mask;
  }
};

// Set-ID and sticky bits are not carried over to new content.
TEST_F(SaveTest, AReplacedFileKeepsItsPermissionsAndANewOneFollowsTheUmask) {
  // With this umask a new file comes out as 0666 & ~027 = 0640. The 0604 case below would become
  // 0600 if the umask were also applied to a replacement.
  const ScopedUmask umask(027);
  struct Case {
    fs::perms old;
    fs::perms kept;
  };
  const Case cases[] = {{fs::perms(0600), fs::perms(0600)},  {fs::perms(0640), fs::perms(0640)},
                        {fs::perms(0604), fs::perms(0604)},  {fs::perms(0444), fs::perms(0444)},
                        {fs::perms(04755), fs::perms(0755)}, {fs::perms(02750), fs::perms(0750)},
                        {fs::perms(01644), fs::perms(0644)}};
  for (const Voice& voice : voices()) {
    SCOPED_TRACE(voice.name);
    // The second voice would otherwise find the file left by the first, and the check for a new
    // file needs an empty path.
    fs::remove(sound);
    voice.save(sound);
    EXPECT_EQ(mode_of(sound), fs::perms(0640));
    for (const Case& c : cases) {
      write_file(sound, "old");
      // The mode is set after the writing, since a write can clear set-ID bits and the umask does
      // not affect a change of mode.
      fs::permissions(sound, c.old);
      voice.save(sound);
      EXPECT_EQ(mode_of(sound), c.kept) << std::oct << static_cast<unsigned>(c.old);
      EXPECT_EQ(read_file(sound), "<0><1><2>");
    }
    EXPECT_EQ(names_in_folder(), std::vector<std::string>{"sound.mp3"});
  }
}

// The owner and the group go over too, where the writer may give them.
TEST_F(SaveTest, AReplacedFileKeepsItsOwnerAndGroup) {
  const std::optional<wendrel::testing::Owner> other = wendrel::testing::other_owner();
  if (!other) GTEST_SKIP() << "needs root or a second group";
  for (const Voice& voice : voices()) {
    SCOPED_TRACE(voice.name);
    write_file(sound, "old");
    // The file is given an owner or group other than the writer's, because a replacement that
    // simply kept the writer's own would otherwise pass unnoticed.
    ASSERT_EQ(::chown(sound.c_str(), other->uid, other->gid), 0);
    fs::permissions(sound, fs::perms(0640));
    voice.save(sound);
    struct stat st {};
    ASSERT_EQ(::stat(sound.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, other->uid);
    EXPECT_EQ(st.st_gid, other->gid);
    EXPECT_EQ(mode_of(sound), fs::perms(0640));
  }
}

TEST_F(SaveTest, ALinkAtThePathIsReplacedNotWrittenThrough) {
  const fs::path elsewhere = dir / "elsewhere.txt";
  for (const Voice& voice : voices()) {
    SCOPED_TRACE(voice.name);
    write_file(elsewhere, "someone else's file");
    // Removing a link takes away the link and not its target, and creating one fails if the path
    // is still occupied.
    fs::remove(sound);
    fs::create_symlink(elsewhere, sound);
    voice.save(sound);
    EXPECT_FALSE(fs::is_symlink(sound));
    EXPECT_EQ(read_file(sound), "<0><1><2>");
    EXPECT_EQ(read_file(elsewhere), "someone else's file");
  }
  // A link to nothing is replaced as well, and nothing is made at its end.
  fs::remove(sound);
  // Opening this path for writing in the ordinary way would follow the link and create "nowhere",
  // which the last check rules out.
  fs::create_symlink(dir / "nowhere", sound);
  Wendrel(sentences(1)).save(sound);
  EXPECT_FALSE(fs::is_symlink(sound));
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST_F(SaveTest, APapagoFailureLeavesWhatItsKindPromises) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    wendrel::TransferSettings settings;
    std::function<void(const Wendrel&)> save;  // must throw
    std::optional<std::string> left;           // the file at the path, or nothing
  };
  struct Enough {};
  // Parts count from zero, so number 1 is the second: one part succeeds before the failure.
  const auto part_two_fails = [this] {
    server.set_handler([](const RecordedRequest& r) {
      return part_of(r) == 1 ? Reply("busy", 503) : Reply("<" + std::to_string(part_of(r)) + ">");
    });
  };
  wendrel::TransferSettings hook_throws;
  hook_throws.progress = [](std::size_t done, std::size_t) {
    // Throws on the report of the second part, when "<0><1>" has been written and the third part
    // has not.
    if (done == 2) throw Enough{};
  };
  const Case cases[] = {
      // A failed request: nothing is left, neither the old file nor a part.
      {"failed request",
       part_two_fails,
       {},
       [this](const Wendrel& tts) { EXPECT_THROW(tts.save(sound), wendrel::WendrelError); },
       std::nullopt},
      // Any other failure: the parts written so far take the file's place.
      {"progress hook throws", [] {}, hook_throws,
       [this](const Wendrel& tts) { EXPECT_THROW(tts.save(sound), Enough); }, "<0><1>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the good handler back before each case arranges its own, or the 503 of the first case
    // would carry over into the next.
    server.set_handler(
        [](const RecordedRequest& r) { return Reply("<" + std::to_string(part_of(r)) + ">"); });
    c.arrange();
    const Wendrel tts(sentences(3), "ko", "com", "normal", "f", true,
                      wendrel::default_pre_processor_funcs(), wendrel::default_tokenizer_func(),
                      c.settings);
    for (const bool link : {false, true}) {
      SCOPED_TRACE(link ? "over a link" : "over a file");
      fs::remove(sound);
      write_file(dir / "elsewhere.txt", "someone else's file");
      if (link) {
        fs::create_symlink(dir / "elsewhere.txt", sound);
      } else {
        write_file(sound, "old");
      }
      c.save(tts);
      if (c.left) {
        EXPECT_EQ(read_file(sound), *c.left);
      } else {
        // Asks about the path itself, so a link left behind counts as something left, whatever it
        // points to.
        EXPECT_FALSE(fs::exists(fs::symlink_status(sound)));
      }
      EXPECT_EQ(read_file(dir / "elsewhere.txt"), "someone else's file");
      // Taken away before the listing, so that only what the save left is compared.
      fs::remove(dir / "elsewhere.txt");
      EXPECT_EQ(names_in_folder(),
                c.left ? std::vector<std::string>{"sound.mp3"} : std::vector<std::string>{});
    }
  }

  // Nothing to send: an empty file in the old one's place.
  write_file(sound, "old");
  EXPECT_THAT([this] { Wendrel(" . ").save(sound); },
              ThrowsMessage<wendrel::AssertionError>(StrEq(wendrel::testing::NO_TEXT_TO_SEND)));
  EXPECT_EQ(read_file(sound), "");
  EXPECT_EQ(names_in_folder(), std::vector<std::string>{"sound.mp3"});
}

TEST_F(SaveTest, WhileItRunsTheAudioGrowsInATemporaryOfItsOwnAndACancelRemovesBoth) {
  const Gate gate;
  const OpenAtExit release(gate);
  server.set_handler([gate](const RecordedRequest& r) {
    // The first part is answered at once and later ones wait at the gate, so the save cannot
    // finish while the folder is being looked at.
    if (part_of(r) > 0) gate.pass();
    return Reply("<" + std::to_string(part_of(r)) + ">");
  });
  write_file(sound, "old");
  std::stop_source stop;
  const Wendrel tts(sentences(3));
  auto saving = std::async(std::launch::async, [&] { tts.save(sound, stop.get_token()); });
  // A part held at the gate shows that requests have begun, and by then the temporary must already
  // exist.
  gate.wait_arrived(1);
  const std::vector<std::string> names = names_in_folder();
  ASSERT_EQ(names.size(), 2u);
  // The names are sorted and "." comes before "s", so the temporary is first.
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(\.sound\.mp3\.[0-9a-f]{16}\.tmp)")))
      << names[0];
  EXPECT_EQ(names[1], "sound.mp3");
  EXPECT_EQ(read_file(sound), "old");
  stop.request_stop();
  EXPECT_THROW(saving.get(), wendrel::Cancelled);
  EXPECT_EQ(names_in_folder(), std::vector<std::string>{});
}

TEST_F(SaveTest, AFileThatCannotBeMadeIsTheFileSystemsErrorBeforeAnyRequest) {
  fs::create_directory(dir / "folder.mp3");
  for (const Voice& voice : voices()) {
    SCOPED_TRACE(voice.name);
    // The first target has no parent folder and the second is itself a folder. A temporary could
    // be made beside the second, so a save that noticed only at the final rename would already
    // have sent its requests.
    for (const fs::path& target : {dir / "no" / "such" / "folder.mp3", dir / "folder.mp3"}) {
      SCOPED_TRACE(target.string());
      try {
        voice.save(target);
        ADD_FAILURE() << "no error";
      } catch (const fs::filesystem_error& error) {
        // The error has to name the path the caller gave, not the temporary's.
        EXPECT_EQ(error.path1(), target);
      }
    }
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(fs::is_directory(dir / "folder.mp3"));
}

}  // namespace
