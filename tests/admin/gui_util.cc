/*
 * Lets a test act on a window while a modal event loop holds the calling thread. A repeating timer
 * polls the top-level windows from inside that loop and runs the step on a match. A key with Alt
 * goes through the shortcut pass first and is sent as a plain key press only when no shortcut
 * takes it.
 */
#include "admin/gui_util.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <memory>

// QtGui's own entry for a key press's shortcut pass, the one QTest uses.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

namespace kv::admin::testing {

void pressAccessKey(QWidget* window, Qt::Key key) {
  QWidget* focus = QApplication::focusWidget();
  QWidget* target = focus && window->isAncestorOf(focus) ? focus : window;
  if (qt_sendShortcutOverrideEvent(target, 0, key, Qt::AltModifier, QString(), false, 1)) {
    // A button clicked by its shortcut shows the press first and emits the click when a timer
    // ends, so events are processed for 150 ms before the key is released.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 150) QApplication::processEvents(QEventLoop::AllEvents, 10);
  } else {
    QKeyEvent press(QEvent::KeyPress, key, Qt::AltModifier);
    QApplication::sendEvent(target, &press);
  }
  QKeyEvent release(QEvent::KeyRelease, key, Qt::AltModifier);
  QApplication::sendEvent(target, &release);
  QApplication::processEvents();
}

QApplication& app() {
  // QApplication keeps references to argc and argv for its whole life, so they are static and not
  // locals.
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
        // Stopped before the step runs: a step that opens a modal window or processes events would
        // otherwise let the timer fire again and run the step twice.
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
