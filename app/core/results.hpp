#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

namespace tavimo {

// What the program leaves in the folders it writes in, and how it clears up
// after itself. A results folder holds the results of one text: the job's
// first result takes the place of every result of an earlier text. A file is
// written beside its place first, as ".<name>.<hex>.tmp", and renamed over
// it once whole (replace_file, and the library's voices); a writer that is
// killed leaves such a temporary behind, which the program removes when it
// finds one that no running instance can be writing.

// Removes from `folder` the results of an earlier text (RESULT_FILES) but
// hiragana.docx, which the job replaces at once, and but the job's `input`
// itself, which the user may convert from there. Failures are silent: a file
// that cannot go stays, and the job's own writes say what is wrong.
void clear_earlier_results(const std::filesystem::path& folder, const std::filesystem::path& input);

// Whether `name` is one of the program's temporaries for the file `target`:
// "." + target + "." + 16 or 20 lower-case hexadecimal digits + ".tmp".
//   is_temporary_of(".sound.mp3.0123456789abcdef.tmp", "sound.mp3") == true
[[nodiscard]] bool is_temporary_of(std::string_view name, std::string_view target);

// Removes from `folder` (not below it) the temporaries of `targets`, files
// alone, links not followed; returns how many went.
std::size_t remove_temporaries(const std::filesystem::path& folder,
                               std::span<const std::string_view> targets);

// A running instance's hold on a folder it writes in (a window's base
// folder, a batch's result folder), for as long as it lives: every instance
// holds its own, shared (an advisory lock on the folder, which the system
// lets go of when the process ends, however it ends). One that finds no
// other holding the folder first calls `alone`: whatever the program's
// temporaries it finds there were left by an instance that died. Two windows
// at once, or a window and a batch, then never remove what the other is
// writing. A folder that cannot be opened or locked is held by nothing and
// never cleared.
class FolderClaim {
 public:
  FolderClaim(const std::filesystem::path& folder, const std::function<void()>& alone);
  FolderClaim(FolderClaim&& other) noexcept;
  FolderClaim& operator=(FolderClaim&& other) noexcept;
  FolderClaim(const FolderClaim&) = delete;
  FolderClaim& operator=(const FolderClaim&) = delete;
  ~FolderClaim();

  // Whether the folder is held.
  [[nodiscard]] bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace tavimo
