// Time and memory limits for the sandboxed scripts (adjustment and export
// scripts): a watchdog thread interrupts the script engine when the time
// limit passes before the script returns, or when the process has grown by
// more than the memory limit since the script began.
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

  ScriptWatchdog(QJSEngine& engine, int timeoutMs, long memoryLimitKb = kMemoryLimitKb) : engine_(engine) {
    const long base = residentKb();
    thread_ = std::thread([this, timeoutMs, memoryLimitKb, base] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
      std::unique_lock<std::mutex> lock(mu_);
      for (;;) {
        // The memory is looked at every few milliseconds: the interruption
        // takes effect at the script's next step.
        const auto wake = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
        if (cv_.wait_until(lock, wake, [this] { return done_; })) return;
        if (base >= 0 && residentKb() - base > memoryLimitKb) {
          fired_ = memoryFired_ = true;
          engine_.setInterrupted(true);
          return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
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
