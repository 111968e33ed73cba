#include "app/gui/log_bridge.hpp"

#include <QMetaObject>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/gui/message_log.hpp"

namespace tavimo {

struct LogBridge::Target {
  std::mutex mutex;
  MessageLog* log = nullptr;  // null once detached
  // Inserts that have arrived but are not in the log yet, oldest first.
  std::vector<std::string> pending;

  [[nodiscard]] bool attached() {
    std::lock_guard lock(mutex);
    return log != nullptr;
  }

  // Runs on the GUI thread, which alone detaches, so `log` cannot vanish
  // between the check and the insert. All pending inserts go in as one: the
  // log lays out the new text once instead of once per piece.
  void flush() {
    std::vector<std::string> taken;
    MessageLog* current = nullptr;
    {
      std::lock_guard lock(mutex);
      taken.swap(pending);
      current = log;
    }
    if (current == nullptr || taken.empty()) return;
    std::size_t size = 0;
    for (const auto& text : taken) size += text.size();
    std::string joined;
    joined.reserve(size);
    // Each insert goes in front of the ones before it.
    for (auto text = taken.rbegin(); text != taken.rend(); ++text) joined += *text;
    current->insert_front(joined);
  }
};

LogBridge::LogBridge(MessageLog* log) : target_(std::make_shared<Target>()) { target_->log = log; }

LogBridge::~LogBridge() { detach(); }

LogSink LogBridge::sink() const {
  return [target = target_](std::string text) {
    std::lock_guard lock(target->mutex);
    if (target->log == nullptr) return;
    target->pending.push_back(std::move(text));
    if (target->pending.size() > 1) return;  // a flush is already queued
    // Posting under the lock: detach() cannot run between the check and the
    // post, so the log object is alive while the event is queued to it.
    QMetaObject::invokeMethod(
        target->log, [target] { target->flush(); }, Qt::QueuedConnection);
  };
}

FileOpener LogBridge::opener(FileOpener open) const {
  return [target = target_, open = std::move(open)](const std::filesystem::path& file) {
    std::lock_guard lock(target->mutex);
    if (target->log == nullptr || !open) return;
    // Posted behind the flush that any earlier insert has queued.
    QMetaObject::invokeMethod(
        target->log,
        [target, open, file] {
          if (target->attached()) open(file);
        },
        Qt::QueuedConnection);
  };
}

void LogBridge::detach() {
  std::lock_guard lock(target_->mutex);
  target_->log = nullptr;
  target_->pending.clear();
}

}  // namespace tavimo
