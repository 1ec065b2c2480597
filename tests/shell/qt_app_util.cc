/*
 * Creates one QGuiApplication on demand; argc and argv are static because Qt keeps referring to
 * them while the application lives.
 */
#include "shell/qt_app_util.h"

#include <QGuiApplication>

namespace kv::shell::testing {

void ensureQtApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "shell_test";
  static char* argv[] = {name, nullptr};
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  new QGuiApplication(argc, argv);
}

}  // namespace kv::shell::testing
