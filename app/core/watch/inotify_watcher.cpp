// The Linux file-system watcher, over inotify.
//
// Modification events: IN_CLOSE_WRITE (a file opened for writing was closed,
// so its new content is complete) and IN_MOVED_TO (a file or folder was
// renamed or moved onto a name; editors and office programs save this way).
// A folder whose list of entries changes (IN_CREATE, IN_DELETE,
// IN_MOVED_FROM, IN_MOVED_TO inside it) is reported as a modified folder too.
// IN_MODIFY is not used: it fires for every write() while a save is still
// going on, and a job started then would read half a file.
#include "app/core/watch/file_watcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <map>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include <fmt/core.h>

namespace tavimo {
namespace {

namespace fs = std::filesystem;

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~UniqueFd() { reset(); }

  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }

 private:
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
};

[[nodiscard]] std::string errno_text(int error) {
  std::string text = std::generic_category().message(error);
  if (error == ENOSPC)
    text += " (the inotify watch limit is reached; see fs.inotify.max_user_watches)";
  if (error == EMFILE)
    text += " (the inotify instance limit is reached; see fs.inotify.max_user_instances)";
  return text;
}

// Watch-limit and memory failures concern the whole tree, not one folder.
[[nodiscard]] bool is_limit(int error) {
  return error == ENOSPC || error == ENOMEM || error == EMFILE;
}

constexpr std::uint32_t WATCH_MASK = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE |
                                     IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                     IN_DONT_FOLLOW | IN_EXCL_UNLINK;

class InotifyWatcher final : public FileWatcher {
 public:
  InotifyWatcher(WatchErrorReport report, std::size_t max_watches)
      : report_(std::move(report)), max_watches_(max_watches) {}
  ~InotifyWatcher() override {
    stop();
    join();
  }

  void schedule(WatchHandler& handler, const fs::path& folder) override {
    if (started_) throw std::logic_error("the watch has already been started");
    handler_ = &handler;
    root_ = folder;
  }

  void start() override {
    if (started_) throw std::logic_error("the watch has already been started");
    if (handler_ == nullptr) throw std::logic_error("no handler has been scheduled");
    started_ = true;

    const auto cannot_watch = [this](int error) {
      return std::runtime_error(
          fmt::format("cannot watch the folder {}: {}", root_.string(), errno_text(error)));
    };
    inotify_ = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify_.valid()) throw cannot_watch(errno);
    wake_ = UniqueFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!wake_.valid()) throw cannot_watch(errno);
    const int root_wd = ::inotify_add_watch(inotify_.get(), root_.c_str(), WATCH_MASK);
    if (root_wd < 0) throw cannot_watch(errno);
    root_wd_ = root_wd;
    remember(root_wd, root_);
    // The rest of the tree is walked on the watch thread, before it reports
    // anything: a large tree must not hold up the window.
    thread_ = std::thread([this] { run(); });
  }

  void stop() override {
    stop_requested_.store(true);
    if (wake_.valid()) {
      const std::uint64_t one = 1;
      // Can only fail when the counter is full, and then the thread wakes anyway.
      [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
    }
  }

  void join() override {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  }

 private:
  void run() {
    try {
      add_below(root_, true);
      watch_loop();
    } catch (const std::exception& error) {
      report_(fmt::format("the watch of {} has ended: {}", root_.string(), error.what()));
    }
  }

  void watch_loop() {
    alignas(inotify_event) char buffer[64 * 1024];
    pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    while (!stop_requested_.load()) {
      if (::poll(fds, 2, -1) < 0) {
        const int error = errno;
        if (error == EINTR) continue;
        throw std::runtime_error(errno_text(error));
      }
      if (fds[1].revents != 0) return;
      if (fds[0].revents == 0) continue;
      const ssize_t length = ::read(inotify_.get(), buffer, sizeof buffer);
      if (length < 0) {
        const int error = errno;
        if (error == EAGAIN || error == EINTR) continue;
        throw std::runtime_error(errno_text(error));
      }
      for (ssize_t offset = 0; offset < length && !stop_requested_.load();) {
        inotify_event event{};
        std::memcpy(&event, buffer + offset, sizeof event);
        const char* name = buffer + offset + sizeof(inotify_event);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        if (!handle(event, event.len > 0 ? std::string(name) : std::string())) return;
      }
    }
  }

  // Returns false when the watch has to end.
  bool handle(const inotify_event& event, const std::string& name) {
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
      report_(fmt::format("too many changes at once below {}; some were missed", root_.string()));
      return true;
    }
    const auto found = folders_.find(event.wd);
    if (found == folders_.end()) return true;  // a watch already given up
    const bool is_root = event.wd == root_wd_;

    if ((event.mask & IN_IGNORED) != 0) {
      forget_watch(found);
      if (is_root)
        report_(fmt::format("the watched folder {} is gone; the watch has ended", root_.string()));
      return !is_root;
    }
    if (is_root && (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
      report_(fmt::format("the watched folder {} was removed or moved; the watch has ended",
                          root_.string()));
      return false;
    }
    if (name.empty()) return true;  // a subfolder's own removal; its parent reports it

    const fs::path folder = found->second;  // copied: the map may change below
    const fs::path path = folder / name;
    const bool is_directory = (event.mask & IN_ISDIR) != 0;
    if (is_directory && (event.mask & (IN_MOVED_FROM | IN_DELETE)) != 0) forget(path);
    if (is_directory && (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) add_tree(path);

    if ((event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0) notify(path, is_directory);
    if ((event.mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) != 0)
      notify(folder, true);
    return true;
  }

  void notify(const fs::path& path, bool is_directory) {
    if (stop_requested_.load()) return;
    try {
      handler_->on_modified(path.string(), is_directory);
    } catch (const std::exception& error) {
      // One failed event must not end the watch.
      report_(fmt::format("an event for {} could not be handled: {}", path.string(), error.what()));
    }
  }

  // A folder that appeared while running: watch it and what is already in it.
  void add_tree(const fs::path& folder) {
    if (!add_one(folder, false)) return;
    add_below(folder, false);
  }

  // Watches every folder below `folder`. Symbolic links are not followed, so a
  // link cannot lead the watch out of the tree or round in a circle.
  void add_below(const fs::path& folder, bool at_start) {
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                        error);
    for (const fs::recursive_directory_iterator end; !error && it != end && !stop_requested_.load();
         it.increment(error)) {
      std::error_code kind_error;
      if (it->is_symlink(kind_error) || !it->is_directory(kind_error)) continue;
      if (!add_one(it->path(), at_start)) it.disable_recursion_pending();
    }
    if (error && error != std::errc::no_such_file_or_directory) {
      const auto reason =
          fmt::format("cannot list the folder {}: {}", folder.string(), error.message());
      if (at_start) throw std::runtime_error(reason);
      report_(reason);
    }
  }

  // At start a limit failure stops the whole watch; a single folder that
  // cannot be read is left out and reported. While running, nothing ends the
  // watch of the rest of the tree. Past the cap on watches, folders are left
  // out, and that is said once.
  bool add_one(const fs::path& folder, bool at_start) {
    if (folders_.size() >= max_watches_) {
      if (!cap_reported_)
        report_(fmt::format("the watch of {} covers at most {} folders; the others are left out",
                            root_.string(), max_watches_));
      cap_reported_ = true;
      return false;
    }
    const int wd = ::inotify_add_watch(inotify_.get(), folder.c_str(), WATCH_MASK);
    if (wd >= 0) {
      remember(wd, folder);
      return true;
    }
    const int error = errno;
    if (error == ENOENT) return false;  // gone again before we got to it
    const auto reason =
        fmt::format("cannot watch the folder {}: {}", folder.string(), errno_text(error));
    if (at_start && is_limit(error)) throw std::runtime_error(reason);
    report_(reason + "; it is left out of the watch");
    return false;
  }

  // The same folder can come back under another path (a move inside the
  // tree): inotify then hands out its old watch again.
  void remember(int wd, const fs::path& folder) {
    const auto known = folders_.find(wd);
    if (known != folders_.end()) {
      const auto old = by_path_.find(known->second.native());
      if (old != by_path_.end() && old->second == wd) by_path_.erase(old);
      known->second = folder;
    } else {
      folders_.emplace(wd, folder);
    }
    by_path_.insert_or_assign(folder.native(), wd);
  }

  void forget_watch(std::unordered_map<int, fs::path>::iterator found) {
    const auto path = by_path_.find(found->second.native());
    if (path != by_path_.end() && path->second == found->first) by_path_.erase(path);
    folders_.erase(found);
  }

  // A folder moved away or removed: its watches would report wrong paths.
  // The folder and everything below it are one range of the ordered map, so
  // this costs what the subtree holds, not what the whole watch holds.
  void forget(const fs::path& folder) {
    const std::string& path = folder.native();
    // Below "a": from "a/" up to, not including, "a0" ('0' follows '/').
    const auto first = by_path_.lower_bound(path + "/");
    const auto last = by_path_.lower_bound(path + "0");
    for (auto it = first; it != last; ++it) drop(it->second);
    by_path_.erase(first, last);
    const auto self = by_path_.find(path);
    if (self != by_path_.end() && self->second != root_wd_) {
      drop(self->second);
      by_path_.erase(self);
    }
  }

  void drop(int wd) {
    ::inotify_rm_watch(inotify_.get(), wd);
    folders_.erase(wd);
  }

  WatchErrorReport report_;
  WatchHandler* handler_ = nullptr;
  fs::path root_;
  bool started_ = false;
  UniqueFd inotify_;
  UniqueFd wake_;
  const std::size_t max_watches_;
  // Written by start() before the thread exists, then only by the thread.
  std::unordered_map<int, fs::path> folders_;
  std::map<std::string, int> by_path_;
  bool cap_reported_ = false;
  int root_wd_ = -1;
  std::atomic<bool> stop_requested_{false};
  std::thread thread_;
};

}  // namespace

std::unique_ptr<FileWatcher> make_file_watcher(WatchErrorReport report, std::size_t max_watches) {
  return std::make_unique<InotifyWatcher>(std::move(report), max_watches);
}

}  // namespace tavimo
