/*
 * Drives Qt widgets without a display and reads back what they caused. Clicks are sent as
 * synchronous mouse events and the queue is then processed, so a test can check the outcome on
 * return; waitFor covers effects that need more turns of the event loop. The other two helpers
 * read the log table from disk and fill a registry with factories that write to the caller's
 * vector.
 */
#include "menus_util.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>

#include "engine/big5.h"
#include "engine/table.h"
#include "engine/text.h"
#include "shell/menus.h"

namespace kv::shell::testing {

void ensureWidgetApp() {
  if (QCoreApplication::instance()) return;
  // QApplication keeps references to argc and argv, so they must live as long as the application.
  static int argc = 1;
  static char name[] = "shell_menus_test";
  static char* argv[] = {name, nullptr};
  // Must precede the constructor, which picks the platform; a value already in the environment
  // wins.
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  new QApplication(argc, argv);
}

void clickAt(QWidget* w, QPoint local) {
  if (QWidget* child = w->childAt(local)) {
    // The event goes to the child, so the point is converted to the child's coordinates.
    local = child->mapFrom(w, local);
    w = child;
  }
  const QPointF at(local), global(w->mapToGlobal(local));
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &release);
  QApplication::processEvents();
}

void click(QWidget* w) { clickAt(w, w->rect().center()); }

bool waitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    // The condition is tested first, so one already true processes no events.
    if (t.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

std::vector<std::string> logRows(const std::string& folder) {
  std::vector<std::string> out;
  auto t = kv::Table::open(folder + "/syskvlog", kv::Table::Mode::kShared);
  if (!t.ok()) return out;
  for (uint32_t r = 1; r <= t.value()->recordCount(); ++r) {
    std::string line;
    for (const char* f : {"sysname", "tradeno", "cmdname"})
      line +=
          kv::text::rtrim(kv::big5::toUtf8(t.value()->get(r, t.value()->fieldIndex(f))->asText())) +
          "|";
    out.push_back(line);
  }
  return out;
}

void addFakeForms(FormRegistry& forms, std::vector<Opening>& log,
                  const std::vector<std::string>& names) {
  std::vector<std::string> all = names;
  if (all.empty())
    for (const MenuItem& i : menuItems()) all.emplace_back(i.form);
  for (const std::string& name : all)
    forms.add(name,
              [&log, name](RuntimeContext&, const std::vector<std::string>& args, QWidget* parent) {
                log.push_back({name, args});
                auto* d = new QDialog(parent);
                d->setObjectName(QString::fromStdString(name));
                d->resize(200, 100);
                return d;
              });
}

}  // namespace kv::shell::testing
