#include "app/gui/log_bridge.hpp"

#include <QMetaObject>
#include <mutex>

#include "app/gui/message_log.hpp"

namespace tavimo {

struct LogBridge::Target {
  std::mutex mutex;
  MessageLog* log = nullptr;  // null once detached; guarded by mutex

  // Runs on the GUI thread, which alone detaches, so `log` cannot vanish
  // between the check and the insert.
  void deliver(const std::string& text) {
    MessageLog* current = nullptr;
    {
      std::lock_guard lock(mutex);
      current = log;
    }
    if (current != nullptr) current->insert_front(text);
  }
};

LogBridge::LogBridge(MessageLog* log) : target_(std::make_shared<Target>()) { target_->log = log; }

LogBridge::~LogBridge() { detach(); }

LogSink LogBridge::sink() const {
  return [target = target_](std::string text) {
    std::lock_guard lock(target->mutex);
    if (target->log == nullptr) return;
    // Posting under the lock: detach() cannot run between the check and the
    // post, so the log object is alive while the event is queued to it.
    QMetaObject::invokeMethod(
        target->log, [target, text = std::move(text)] { target->deliver(text); },
        Qt::QueuedConnection);
  };
}

void LogBridge::detach() {
  std::lock_guard lock(target_->mutex);
  target_->log = nullptr;
}

}  // namespace tavimo
