#include "admin/gui_util.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <memory>

namespace kv::admin::testing {

QApplication& app() {
  static int argc = 1;
  static char name[] = "admin_test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

void whenShownWidget(const std::function<bool(QWidget*)>& match, const std::function<void(QWidget*)>& step) {
  auto* timer = new QTimer;
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, tries, match, step] {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible() && match(top)) {
        timer->stop();
        timer->deleteLater();
        step(top);
        return;
      }
    if (++*tries > 500) {
      timer->stop();
      timer->deleteLater();
      ADD_FAILURE() << "the window was not shown";
      QApplication::exit(1);
    }
  });
  timer->start(10);
}

}  // namespace kv::admin::testing
