// Time limit for the sandboxed scripts (adjustment and export scripts): a
// watchdog thread interrupts the script engine when the limit passes before
// the script returns.
#pragma once

#include <QJSEngine>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kv::shell {

class ScriptWatchdog {
 public:
  ScriptWatchdog(QJSEngine& engine, int timeoutMs) : engine_(engine) {
    thread_ = std::thread([this, timeoutMs] {
      std::unique_lock<std::mutex> lock(mu_);
      if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return done_; })) {
        fired_ = true;
        engine_.setInterrupted(true);
      }
    });
  }
  ScriptWatchdog(const ScriptWatchdog&) = delete;
  ScriptWatchdog& operator=(const ScriptWatchdog&) = delete;
  ~ScriptWatchdog() { stop(); }

  // Ends the watch; the engine is left as it is.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  // Whether the limit passed and the engine was interrupted.
  bool fired() const { return fired_; }

 private:
  QJSEngine& engine_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

}  // namespace kv::shell
