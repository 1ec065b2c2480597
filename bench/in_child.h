// Runs one side of a benchmark in a child process of its own, so that the
// peak memory the kernel reports is that side's alone.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace kv::bench {

// Runs `fn` (returning a trivially copyable M with a `long peakKb`) in a
// child; its result comes back through a pipe and its peak memory from the
// kernel.  A child that fails leaves M as default-made, with a message.
template <typename M, typename Fn>
M inChild(Fn fn) {
  int p[2];
  if (pipe(p) != 0) std::exit(1);
  const pid_t pid = fork();
  if (pid == 0) {
    close(p[0]);
    M m = fn();
    if (write(p[1], &m, sizeof m) != sizeof m) _exit(1);
    _exit(0);
  }
  close(p[1]);
  M m;
  if (read(p[0], &m, sizeof m) != sizeof m) std::fprintf(stderr, "child failed\n");
  close(p[0]);
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  m.peakKb = ru.ru_maxrss;
  return m;
}

}  // namespace kv::bench
