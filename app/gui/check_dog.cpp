#include "app/gui/check_dog.hpp"

#include <exception>
#include <utility>

#include "app/core/paths.hpp"

namespace tavimo {

check_dog::check_dog(QWidget* root, AppState& state, std::function<void()> replace2hangul,
                     MakeWatcher make_watcher, dog::Clock clock, OwnWrites* own_writes)
    : QCheckBox(QStringLiteral("自動"), root),
      state_(state),
      make_watcher_(std::move(make_watcher)),
      event_handler_(state, std::move(replace2hangul), std::move(clock), own_writes) {
  setEnabled(state_.checkON() != "disable");
  // toggled comes before clicked, so var_ holds the new value when the
  // command runs; a programmatic change runs no command.
  connect(this, &QCheckBox::toggled, this, [this](bool checked) { var_ = checked; });
  connect(this, &QCheckBox::clicked, this, &check_dog::swich_dog);
}

check_dog::~check_dog() { stop_watch(); }

void check_dog::stop_watch() {
  if (!observer_) return;
  observer_->stop();
  observer_->join();
}

void check_dog::swich_dog() {
  if (var_) {
    state_.set_var_check(true);
    stop_watch();  // at most one watch at a time
    observer_ = make_watcher_();
    observer_->schedule(event_handler_, path_from_utf8(state_.target_dir().value_or("")));
    try {
      observer_->start();
    } catch (const std::exception& error) {
      // The window goes on working; the watch just does not run.
      report_to_stderr(error.what());
    }
  } else {
    state_.set_var_check(false);
    stop_watch();
  }
}

}  // namespace tavimo
