// Scratch folders and small file helpers for the shell's tests.
#pragma once

#include <functional>
#include <string>

namespace kv::shell::testing {

// A fresh empty folder under $KV_TEST_TMP (or /tmp), unique to this process
// and `name`.
std::string scratchFolder(const std::string& name);
std::string readAll(const std::string& path);
void writeAll(const std::string& path, const std::string& bytes);

// Runs body(0) .. body(n - 1) in n forked processes at once; each child ends
// with body's result as its exit code.  True when every child ended with 0.
bool inChildProcesses(int n, const std::function<int(int)>& body);

}  // namespace kv::shell::testing
