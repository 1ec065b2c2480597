// Helpers of the cross-subsystem tests: the offscreen application, key
// presses as the keyboard sends them, letting queued reactions run, the
// lookup window that opens next, and the goods-code cell of a new ticket.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <QStringList>
#include <string>
#include <vector>

#include "engine/value.h"

class QWidget;

namespace kv::framework {
class bgetkey;
class xbrowse;
}  // namespace kv::framework

namespace kv::shell {
class ScriptedMessages;
struct RuntimeContext;
}  // namespace kv::shell

namespace kv::tickets {
class TicketForm;
}

namespace kv::apptest {

// The offscreen application (made once, named after the test program).
QApplication& app(const char* name);
void keyPress(QWidget* w, int key);
// Types `text` into `w` one character at a time, as the keyboard sends it.
void typeText(QWidget* w, const QString& text);
// Leaves `w` as Tab does (its focus-out steps run, e.g. a code check).
void leave(QWidget* w);
void settle();

// Runs `act` on the modal window of type W once it is open (the opening
// call returns only when it has closed).  A window that does not open within
// five seconds fails the test; one that `act` leaves open is closed.
template <class W>
void onNextModal(std::function<void(W*)> act) {
  auto* timer = new QTimer;
  const auto start = std::chrono::steady_clock::now();
  QObject::connect(timer, &QTimer::timeout, [=] {
    W* w = qobject_cast<W*>(QApplication::activeModalWidget());
    if (!w && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) return;
    timer->stop();
    timer->deleteLater();
    if (!w) {
      ADD_FAILURE() << "the window did not open";
      if (QWidget* other = QApplication::activeModalWidget()) other->close();
      return;
    }
    act(w);
    if (w->isVisible()) {
      ADD_FAILURE() << "the window was left open";
      w->done(0);
    }
  });
  timer->start(5);
}
// The run's context on the installation at `start`, as a test run has it:
// the scripted messages, the start folder and its temporary folder (made),
// short lock tries and the working date 2026-12-27.  Settings positions and
// the search path are the caller's.
void useInstallation(shell::RuntimeContext& ctx, shell::ScriptedMessages& messages, const std::string& start);

// Appends one row to the table file `dbf` (its indexes kept current), as a
// form would store it; throws std::runtime_error naming what failed.
void appendRow(const std::string& dbf, const std::vector<std::pair<const char*, Value>>& fields);

// The live rows of a table file, each field trimmed as text ("<error>" for
// a field that cannot be read; a test failure when the file does not open).
std::vector<std::vector<std::string>> storedRows(const std::string& dbf, const std::vector<const char*>& fields);

// What the lookup window that opens next lists: the first two columns (code
// and name) of each row, trimmed; then OK (`pick`) or quit ends it.
struct LookupSeen {
  bool opened = false;
  QStringList rows;
};
void readNextLookup(LookupSeen& seen, bool pick);

// Presses the ticket form's "新增", enters its goods grid (which gives a new
// ticket its first blank line) and opens the editor of the first line's
// goods-code cell.  Null (with a test failure) when any step fails.
framework::bgetkey* newTicketGoodsCell(tickets::TicketForm* form, framework::xbrowse** grid = nullptr);

}  // namespace kv::apptest
