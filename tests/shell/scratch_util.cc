/*
 * Gives tests a private folder, reads and writes of whole files as raw bytes, and a way to run one
 * body in several processes at once, judged by their exit codes. The folder's path carries the
 * process id, and whatever an earlier run left under the same path is deleted first.
 */
#include "scratch_util.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace kv::shell::testing {

std::string scratchFolder(const std::string& name) {
  const char* root = std::getenv("KV_TEST_TMP");
  fs::path p = fs::path(root ? root : "/tmp") / ("shell_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(p);
  fs::create_directories(p);
  return p.string();
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool inChildProcesses(int n, const std::function<int(int)>& body) {
  std::vector<pid_t> kids;
  for (int i = 0; i < n; ++i) {
    pid_t pid = ::fork();
    if (pid < 0) return false;
    // _exit skips the exit handlers and stream flushes copied from the parent.
    if (pid == 0) ::_exit(body(i));
    kids.push_back(pid);
  }
  bool ok = true;
  for (pid_t pid : kids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return ok;
}

}  // namespace kv::shell::testing
