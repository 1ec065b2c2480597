// Helpers shared by the engine's tests: scratch folders, running the
// independent Debian readers through /usr/bin/python3, and child processes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::testutil {

// A new empty folder under $KV_TEST_TMP (else /tmp), unique to this process
// and call; removed with its files when destroyed.
class ScratchDir {
 public:
  explicit ScratchDir(std::string_view label = "t");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }
  // Names of the files in the folder, sorted.
  std::vector<std::string> list() const;

 private:
  std::string path_;
};

struct ProcResult {
  int exitCode = -1;  // -1 when it did not end in time (it is killed)
  std::string out;    // standard output
  std::string err;    // standard error
};

// Runs the program argv[0] (a full path) with its arguments.
ProcResult runProgram(const std::vector<std::string>& argv, int timeoutSec = 60);

// Runs `script` with /usr/bin/python3 (the interpreter that has python3-dbf
// and python3-dbfread), passing `args` as sys.argv[1:].
ProcResult runPython(const std::string& script, const std::vector<std::string>& args = {},
                     int timeoutSec = 60);

// Python lines (to put before a script that imports dbf) that set
// TABLE_TYPE to python3-dbf's table type for the tables this engine writes,
// taken from the library's own table of types: the one whose header starts
// with the type byte 0x30 and that holds the field types T, I, Y and B.
extern const char* const kPythonDbfTableType;

// Reads a whole file ("" when missing) and writes one.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, std::string_view bytes);

// The header of a table of the older layout that other programs write (no
// database backlink): type byte, record count, lengths, one descriptor per
// field, the end mark.
struct RawField {
  const char* name;
  char type;
  int length;
};
std::string plainHeader(uint8_t type, const std::vector<RawField>& fields, uint32_t count);

// Forks a child that runs `fn` and _exits with its result (an exception or a
// failed gtest assertion in the child does not reach the parent).  The child
// is killed when the parent dies.  Fork before opening the tables the child
// must contend for: a child shares its parent's open file descriptions, and
// with them the parent's locks.
pid_t forkChild(const std::function<int()>& fn);
// The child's exit code; 128 + signal when killed by one; -1 when it did not
// end within `timeoutMs` (it is then killed).
int waitChild(pid_t pid, int timeoutMs = 30000);

// A one-way signal between a parent and a forked child (a pipe): make it
// before the fork, notify() on one side, wait() on the other.
class Signal {
 public:
  Signal();
  ~Signal();
  void notify();
  // True when notified within `timeoutMs`.
  bool wait(int timeoutMs = 10000);

 private:
  int fds_[2];
};

}  // namespace kv::testutil
