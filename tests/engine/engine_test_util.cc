/*
 * Gives the engine tests scratch folders, child processes and raw table headers. runPython writes
 * its script into a ScratchDir and hands over to runProgram, which forks, sends the child's output
 * to files in a second ScratchDir and gets the exit code from waitChild. forkChild runs a C++
 * function in the child instead; its caller ends with waitChild and can use a Signal to time the
 * start. The helpers' folders vanish when they return, so output is read into strings first.
 */
#include "engine/engine_test_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace kv::testutil {

namespace fs = std::filesystem;

ScratchDir::ScratchDir(std::string_view label) {
  // A forked child inherits the counter's value, so the process id in the name is what keeps
  // parent and child apart.
  static std::atomic<int> counter{0};
  const char* root = std::getenv("KV_TEST_TMP");
  // A variable that is set but empty counts as unset.
  std::string base = root && *root ? root : "/tmp";
  path_ = base + "/" + std::string(label) + "_" + std::to_string(::getpid()) + "_" +
          std::to_string(counter.fetch_add(1)) + "_" +
          std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000);
  fs::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  // The error_code form does not throw on a failed removal; an exception leaving a destructor
  // would end the test program.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::vector<std::string> ScratchDir::list() const {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so tests could not compare the list without this.
  std::sort(out.begin(), out.end());
  return out;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}


ProcResult runProgram(const std::vector<std::string>& argv, int timeoutSec) {
  // Output goes to files and not pipes, so a child that writes a lot cannot block on a full pipe
  // while the parent only waits for its exit.
  ScratchDir dir("run");
  const std::string outPath = dir.file("out.txt");
  const std::string errPath = dir.file("err.txt");
  pid_t pid = ::fork();
  if (pid == 0) {
    int o = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(o, 1);
    ::dup2(e, 2);
    // execv wants a null-terminated array and returns only on failure. The child then leaves with
    // 127 through _exit, which skips destructors, so it does not remove the parent's scratch
    // folder.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ProcResult r;
  // The files are complete only once the child has ended, so the wait comes before the reads.
  r.exitCode = waitChild(pid, timeoutSec * 1000);
  r.out = readFile(outPath);
  r.err = readFile(errPath);
  return r;
}

ProcResult runPython(const std::string& script, const std::vector<std::string>& args, int timeoutSec) {
  ScratchDir dir("py");
  const std::string scriptPath = dir.file("script.py");
  writeFile(scriptPath, script);
  std::vector<std::string> argv = {"/usr/bin/python3", scriptPath};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, timeoutSec);
}

const char* const kPythonDbfTableType = R"PY(
import dbf
TABLE_TYPE = next(name for name, kind in dbf.table_types.items()
                  if kind._dbfTableHeader[0] == 0x30
                  and set('TIYB') <= {chr(t.value) for t in kind._field_types})
)PY";

// Layout: a 32-byte block, 32 bytes per field, one end byte. Two fields of 10 and 6 give a header
// of 97 bytes and a record of 17.
std::string plainHeader(uint8_t type, const std::vector<RawField>& fields, uint32_t count) {
  std::string h(32, '\0');
  h[0] = static_cast<char>(type);
  h[1] = 126;  // 2026-01-01
  h[2] = 1;
  h[3] = 1;
  // Starts at 1 for the deletion mark that precedes the fields in each record.
  uint32_t recordLength = 1;
  for (const RawField& f : fields) {
    std::string d(32, '\0');
    // The name must fit in the eleven bytes before the type; the zero fill pads a shorter one.
    std::memcpy(d.data(), f.name, std::strlen(f.name));
    d[11] = f.type;
    d[16] = static_cast<char>(f.length);
    h += d;
    recordLength += static_cast<uint32_t>(f.length);
  }
  h += '\r';
  // Writes the low byte first: 300 becomes 2C 01. The header length is known only after the end
  // mark is added, so the counts are filled in last.
  auto put = [&](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) h[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(4, count, 4);
  put(8, static_cast<uint32_t>(h.size()), 2);
  put(10, recordLength, 2);
  return h;
}

pid_t forkChild(const std::function<int()>& fn) {
  const pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    // A child never outlives a test that failed before it could stop it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come. A changed parent id
    // reveals that, and the child leaves at once.
    if (::getppid() != parent) ::_exit(98);
    int code = 1;
    try {
      code = fn();
    } catch (...) {
      code = 99;
    }
    ::_exit(code);
  }
  return pid;
}

int waitChild(pid_t pid, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // A child killed by SIGKILL, signal 9, gives 137.
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return -1;
    }
    if (r < 0) return -1;
    // Past the deadline the child is killed and then waited for without a limit, so no zombie
    // stays behind.
    if (std::chrono::steady_clock::now() >= end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// If the pipe cannot be made both ends are -1; poll ignores a negative descriptor, so wait() just
// times out and returns false.
Signal::Signal() {
  if (::pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
}

Signal::~Signal() {
  ::close(fds_[0]);
  ::close(fds_[1]);
}

void Signal::notify() {
  // The byte stays in the pipe until read, so a notify() that comes before wait() is not lost.
  char c = 1;
  (void)!::write(fds_[1], &c, 1);
}

bool Signal::wait(int timeoutMs) {
  struct pollfd p{fds_[0], POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return false;
  char c;
  // Reading takes the byte out, so one notify() satisfies one wait().
  return ::read(fds_[0], &c, 1) == 1;
}

}  // namespace kv::testutil
