// Time and memory limits for the sandboxed scripts (adjustment and export
// scripts): a watchdog thread interrupts the script engine when the time
// limit passes before the script returns, or when the process has grown by
// more than the memory limit since the script began.  Time the script spends
// waiting for the user is not counted (pause()).
#pragma once

#include <QJSEngine>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace kv::shell {

class ScriptWatchdog {
 public:
  // How much the process may grow while a script runs (a script that builds
  // ever larger strings or arrays reaches gigabytes within its time limit).
  static constexpr long kMemoryLimitKb = 256 * 1024;

  ScriptWatchdog(QJSEngine& engine, int timeoutMs, long memoryLimitKb = kMemoryLimitKb)
      : engine_(engine), deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {
    const long base = residentKb();
    thread_ = std::thread([this, memoryLimitKb, base] {
      std::unique_lock<std::mutex> lock(mu_);
      for (;;) {
        // The memory is looked at every few milliseconds: the interruption
        // takes effect at the script's next step.
        const auto wake =
            paused_ ? std::chrono::steady_clock::now() + std::chrono::milliseconds(5)
                    : std::min(deadline_, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
        if (cv_.wait_until(lock, wake, [this] { return done_; })) return;
        if (paused_) continue;
        if (base >= 0 && residentKb() - base > memoryLimitKb) {
          fired_ = memoryFired_ = true;
          engine_.setInterrupted(true);
          return;
        }
        if (std::chrono::steady_clock::now() >= deadline_) {
          fired_ = true;
          engine_.setInterrupted(true);
          return;
        }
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
  // While the script waits for the user (a file dialog, a message): the
  // time limit does not run; the time waited is added to the deadline.
  void pause() {
    std::lock_guard<std::mutex> lock(mu_);
    if (paused_++ == 0) pausedAt_ = std::chrono::steady_clock::now();
  }
  void resume() {
    std::lock_guard<std::mutex> lock(mu_);
    if (paused_ > 0 && --paused_ == 0) deadline_ += std::chrono::steady_clock::now() - pausedAt_;
  }
  // pause() for the life of a scope.
  class Pause {
   public:
    explicit Pause(ScriptWatchdog* dog) : dog_(dog) {
      if (dog_) dog_->pause();
    }
    ~Pause() {
      if (dog_) dog_->resume();
    }
    Pause(const Pause&) = delete;
    Pause& operator=(const Pause&) = delete;

   private:
    ScriptWatchdog* dog_;
  };

  // Whether a limit passed and the engine was interrupted.
  bool fired() const { return fired_; }
  // Whether it was the memory limit.
  bool memoryFired() const { return memoryFired_; }

  // The process's resident memory now (KB), -1 when unknown.
  static long residentKb() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, resident = 0;
    if (!(in >> pages >> resident)) return -1;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
  }

 private:
  QJSEngine& engine_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::steady_clock::time_point pausedAt_;
  int paused_ = 0;
  bool done_ = false;
  bool fired_ = false;
  bool memoryFired_ = false;
  std::thread thread_;
};

// The message of a script stopped by its memory limit.
inline std::string scriptMemoryMessage() {
  return "程式使用的記憶體超過 " + std::to_string(ScriptWatchdog::kMemoryLimitKb / 1024) + " MB,已停止";
}

}  // namespace kv::shell
