#include "shell/memory_return.h"

#include <QCoreApplication>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kv::shell {

namespace {
void trim() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}
}  // namespace

void giveBackFreedMemory() {
  trim();
  // A closed window's widgets are partly deleted later, from the event
  // loop: what they held is given back once that has run.
  if (QCoreApplication::instance()) QTimer::singleShot(0, QCoreApplication::instance(), trim);
}

}  // namespace kv::shell
