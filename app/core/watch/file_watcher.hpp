#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tavimo {

// Receives what a FileWatcher notices. Called on the watcher's own thread, one
// event after the other, so an implementation must return quickly and must not
// touch widgets.
class WatchHandler {
 public:
  WatchHandler() = default;
  WatchHandler(const WatchHandler&) = delete;
  WatchHandler& operator=(const WatchHandler&) = delete;
  virtual ~WatchHandler() = default;

  // One call per modification event in the watched tree. `path` is the full
  // path of what changed, as UTF-8 (or the file system's bytes unchanged when
  // they are not UTF-8); `is_directory` tells whether it is a folder.
  virtual void on_modified(const std::string& path, bool is_directory) = 0;
};

// Where a watcher writes why it could not go on (a folder that vanished, a
// limit reached). Called from the watch thread.
using WatchErrorReport = std::function<void(std::string_view reason)>;

// Writes the reason on one line of stderr.
void report_to_stderr(std::string_view reason);

// Watches a folder and every folder below it, including folders created while
// it runs, on a thread of its own. One watcher runs one watch: schedule, start,
// then stop and join. The platform part lives behind this interface.
//
//   auto watcher = make_file_watcher();
//   watcher->schedule(handler, "/home/me/docs");
//   watcher->start();   // throws std::runtime_error when the folder cannot be watched
//   ...
//   watcher->stop();
//   watcher->join();    // the handler is no longer called after this returns
class FileWatcher {
 public:
  FileWatcher() = default;
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;
  // Stops and joins a watch that is still running.
  virtual ~FileWatcher() = default;

  // Names the handler and the folder to watch, subfolders included. The
  // handler must outlive the watch.
  virtual void schedule(WatchHandler& handler, const std::filesystem::path& folder) = 0;
  // Sets up the watch of the folder and starts the watch thread, which first
  // walks the tree below it. Events in the folder itself that happen after
  // start returns are reported; in its subfolders, those after the walk has
  // reached them (the walk is done before any event is reported). Throws
  // std::runtime_error when the folder cannot be watched; no thread runs then.
  virtual void start() = 0;
  // Asks the watch thread to end; returns at once. Harmless when not running.
  virtual void stop() = 0;
  // Waits until the watch thread has ended. Harmless when none was started.
  virtual void join() = 0;
};

// Folders one watch covers at most; the kernel's own limit is shared by every
// program of the user.
inline constexpr std::size_t MAX_WATCHED_FOLDERS = 8192;

// The watcher of this platform. `report` receives the reason when a running
// watch has to end early or has to leave a part of the tree unwatched, as
// when the tree holds more than `max_watches` folders.
[[nodiscard]] std::unique_ptr<FileWatcher> make_file_watcher(
    WatchErrorReport report = report_to_stderr, std::size_t max_watches = MAX_WATCHED_FOLDERS);

}  // namespace tavimo
