#pragma once

#include <QCheckBox>
#include <functional>
#include <memory>

#include "app/core/app_state.hpp"
#include "app/core/watch/dog.hpp"
#include "app/core/watch/file_watcher.hpp"

namespace tavimo {

// The "自動" check button: while ticked, a folder watch over target_dir
// re-converts the chosen file each time it is saved. Created disabled.
class check_dog : public QCheckBox {
  Q_OBJECT

 public:
  using MakeWatcher = std::function<std::unique_ptr<FileWatcher>()>;

  // `replace2hangul` starts one conversion job and returns at once; the watch
  // thread calls it. `make_watcher` gives a new watcher for each tick.
  // `own_writes` is the program's record of its own writes (see dog).
  check_dog(
      QWidget* root, AppState& state, std::function<void()> replace2hangul,
      MakeWatcher make_watcher = [] { return make_file_watcher(); },
      dog::Clock clock = system_clock_seconds, OwnWrites* own_writes = nullptr);
  check_dog(const check_dog&) = delete;
  check_dog& operator=(const check_dog&) = delete;
  // Ends a running watch and waits for its thread.
  ~check_dog() override;

  // The button's own value, set before swich_dog runs.
  [[nodiscard]] bool var() const { return var_; }

  // Ends a running watch and waits for its thread; the window calls it when
  // closing, before anything the handler uses goes away.
  void stop_watch();

 public slots:
  // The button's command: ticked, starts a watch of target_dir; unticked,
  // stops it and returns once its thread has ended.
  void swich_dog();

 private:
  AppState& state_;
  bool var_ = false;
  MakeWatcher make_watcher_;
  dog event_handler_;
  std::unique_ptr<FileWatcher> observer_;
};

}  // namespace tavimo
