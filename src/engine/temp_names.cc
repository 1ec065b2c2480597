/*
 * Draws random file names and reserves them in a folder. newTempName turns a 64-bit random value
 * into a name under a mutex; reserveTempName repeats that until no file carries the name and an
 * exclusive create succeeds.
 */
#include "engine/temp_names.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>

#include "engine/os_file.h"

namespace kv {

namespace {

// Guards the generator and the last name drawn, which threads share.
std::mutex g_mutex;

// Seeded once, at the first call. The caller must hold g_mutex, as drawing changes the generator's
// state.
std::mt19937_64& generator() {
  static std::mt19937_64 gen = [] {
    char host[256] = {0};
    ::gethostname(host, sizeof host - 1);
    std::seed_seq seq{
        static_cast<uint64_t>(std::hash<std::string>{}(host)),
        static_cast<uint64_t>(::getpid()),
        static_cast<uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count()),
        static_cast<uint64_t>(std::random_device{}()),
        static_cast<uint64_t>(std::random_device{}())};
    return std::mt19937_64(seq);
  }();
  return gen;
}

}  // namespace

std::string newTempName() {
  static constexpr char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static std::atomic<uint64_t> counter{0};
  static std::string last;
  std::lock_guard<std::mutex> guard(g_mutex);
  for (;;) {
    // The pid is mixed into every draw as well: a child forked after the
    // generator was seeded must not repeat its parent's names.
    uint64_t r = generator()() ^ (static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ULL) ^
                 counter.fetch_add(1);
    std::string name = "_";
    // Base-36 digits, lowest first: r = 37 would give "_110000000".
    for (int i = 0; i < 9; ++i) {
      name += kChars[r % 36];
      r /= 36;
    }
    if (name != last) {
      last = name;
      return name;
    }
  }
}

Result<std::string> reserveTempName(const std::string& folder) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = newTempName();
    if (!filesOfName(joinPath(folder, name)).empty()) continue;
    auto f = File::create(joinPath(folder, name + ".TMP"), /*exclusive=*/true);
    if (f.ok()) return name;
    // Only kInvalid leads to another draw; other failures are returned at once, since a new name
    // would not cure them.
    if (f.status().code() != Code::kInvalid) return f.status();
  }
  return Status(Code::kIoError, "暫存目錄中沒有可用的暫存檔名:" + folder);
}

}  // namespace kv
