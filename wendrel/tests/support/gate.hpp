#pragma once

// Holds the threads that come to it until a test lets them go, and lets the
// test wait until a given number of them have arrived: for servers that
// answer late, out of order or never, and for work that stands for slow work,
// without sleeping. Once open it stays open.
//
//   Gate gate;   // copies share one gate; handlers take a copy
//   server.set_handler([gate](const auto& r) { gate.pass(); return Reply("late"); });
//   ... start a request on another thread ...
//   gate.wait_arrived(1);   // the request is at the server now
//   gate.open();            // let every handler answer
//
// The program's tests use it too (app/tests/support/gate.hpp), there mostly
// through wait(), which is pass() by the name that reads better in a worker.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>

namespace wendrel::testing {

class Gate {
 public:
  // Counts the arrival and blocks until the gate is open.
  void pass() const {
    std::unique_lock lock(state_->mutex);
    ++state_->arrived;
    state_->changed.notify_all();
    state_->changed.wait(lock, [&] { return state_->open; });
  }
  void wait() const { pass(); }
  void open() const {
    const std::lock_guard lock(state_->mutex);
    state_->open = true;
    state_->changed.notify_all();
  }
  [[nodiscard]] bool is_open() const {
    const std::lock_guard lock(state_->mutex);
    return state_->open;
  }
  // Blocks until `count` threads in all have come to the gate.
  void wait_arrived(std::size_t count) const {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->arrived >= count; });
  }
  // How many have come so far: for a test that must not block the thread it
  // polls from (a window's event loop).
  [[nodiscard]] std::size_t arrived() const {
    const std::lock_guard lock(state_->mutex);
    return state_->arrived;
  }

 private:
  // Shared by every copy: a thread that holds a copy may still be leaving
  // pass() when the test's own copy is gone.
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t arrived = 0;
    bool open = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Opens the gate when the scope ends, so that a failing test does not leave
// a thread blocked for good.
class OpenAtExit {
 public:
  explicit OpenAtExit(Gate gate) : gate_(std::move(gate)) {}
  OpenAtExit(const OpenAtExit&) = delete;
  OpenAtExit& operator=(const OpenAtExit&) = delete;
  ~OpenAtExit() { gate_.open(); }

 private:
  Gate gate_;
};

}  // namespace wendrel::testing
