/*
 * Gives each framework test its own scratch database and the moves that stand in for a user or
 * another workstation. SetUp creates four tables in a fresh folder, attaches that folder to the
 * environment and hooks the scripted messages into the run context, so workspaces are opened after
 * it; TearDown lets go of them before it deletes the folder. The view specs are tied by name: both
 * line views filter on hdr_v, so openTicketViews opens the header first. The input helpers send Qt
 * events straight to a widget and then run the event loop, so posted reactions get their turn
 * before the helper returns.
 */
#include <fstream>
#include "framework_util.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "engine/predicate.h"

namespace kvfw {

namespace {

// A failed ASSERT leaves this function but not the test that called it. If the table does not open
// or the key is missing, `change` is not run. An assertion that fails inside `change` ends just
// the lambda, so the table is still closed.
void otherUserAt(kv::Workspace& ws, const std::string& table, const std::string& keyField, const std::string& key,
                 const std::function<void(kv::Cursor*)>& change) {
  auto c = ws.useTable("qz!" + table);
  ASSERT_TRUE(c.ok()) << c.status().message();
  auto f = c.value()->locate(kv::Predicate::equals(keyField, T(key)));
  ASSERT_TRUE(f.ok() && f.value()) << table << " " << key;
  change(c.value());
  ASSERT_TRUE(ws.close(table).ok());
}

}  // namespace

void otherUserSets(kv::Workspace& ws, const std::string& table, const std::string& keyField, const std::string& key,
                   const std::string& field, const std::string& value) {
  otherUserAt(ws, table, keyField, key, [&](kv::Cursor* c) { ASSERT_TRUE(c->set(field, T(value)).ok()); });
}

void otherUserDeletes(kv::Workspace& ws, const std::string& table, const std::string& keyField, const std::string& key) {
  otherUserAt(ws, table, keyField, key, [&](kv::Cursor* c) { ASSERT_TRUE(c->deleteRow().ok()); });
}

kv::ViewSpec hdrV() {
  kv::ViewSpec v;
  v.name = "hdr_v"; v.database = "qz"; v.table = "hdr"; v.tables = "qz!hdr";
  v.order = {"tradeno"}; v.keyFields = {"tradeno"}; v.sendUpdates = true;
  return v;
}

kv::ViewSpec ln1V() {
  kv::ViewSpec v;
  v.name = "ln1_v"; v.database = "qz"; v.table = "ln1"; v.tables = "qz!ln1";
  v.filter = {{"tradeno", kv::CompareOp::kEq, kv::OperandKind::kCursorField, "hdr_v.tradeno"}};
  v.order = {"tradeno", "line_no"}; v.keyFields = {"tradeno", "line_no"}; v.sendUpdates = true;
  return v;
}

kv::ViewSpec ln2V() {
  // Copies ln1V, so a change to its filter, order or keys reaches this view too.
  kv::ViewSpec v = ln1V();
  v.name = "ln2_v"; v.table = "ln2"; v.tables = "qz!ln2";
  return v;
}

void FrameworkTest::SetUp() {
  // The process id keeps parallel runs apart and the counter keeps tests of one run apart: the
  // third test of process 4711 gets fw_4711_2.
  static std::atomic<int> serial{0};
  const char* base = std::getenv("KV_TEST_TMP");
  std::filesystem::path p = std::filesystem::path(base ? base : "/tmp") /
                            ("fw_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p / "qz");
  root = p.string();
  qz = (p / "qz").string();
  kvtest::makeTable(qz + "/CTM", {{"ctmno", 'C', 10}, {"ctmname", 'C', 20}, {"tel1", 'C', 20}}, {{"ctmn", "ctmno"}});
  kvtest::makeTable(qz + "/HDR", {{"tradeno", 'C', 10}, {"note", 'C', 20}}, {{"hdrn", "tradeno", true}});
  kvtest::makeTable(qz + "/LN1", {{"tradeno", 'C', 10}, {"line_no", 'N', 5}, {"goodno", 'C', 10}}, {});
  kvtest::makeTable(qz + "/LN2", {{"tradeno", 'C', 10}, {"line_no", 'N', 5}, {"rem", 'C', 20}}, {});
  // A fatal failure here makes gtest skip the test body, but TearDown still runs.
  ASSERT_TRUE(env.attachFolder("qz", qz).ok());
  ctx.normaliseMarks();
  ctx.messages = &messages;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

void FrameworkTest::TearDown() {
  // The workspaces hold a pointer to env, so they must go before it is closed.
  workspaces.clear();
  env.closeAll();
  std::error_code ec;
  // With the error code a folder that cannot be deleted does not throw out of TearDown.
  std::filesystem::remove_all(root, ec);
}

kv::Workspace& FrameworkTest::newWorkspace() {
  // Held by pointer, so references handed out earlier stay valid when the vector grows.
  workspaces.push_back(std::make_unique<kv::Workspace>(&env));
  workspaces.back()->setLockWait(kv::LockWait::forMs(300));
  workspaces.back()->setDurability(kv::Durability::kProcess);
  return *workspaces.back();
}

kv::Cursor* FrameworkTest::openCtm(kv::Workspace& ws) {
  kv::OpenOptions o;
  o.order = "ctmn";
  o.buffering = kv::Buffering::kOptimisticRow;
  auto c = ws.useTable("qz!ctm", o);
  EXPECT_TRUE(c.ok()) << c.status().message();
  // ASSERT needs a void function, so a failed open is recorded and the caller gets null.
  if (!c.ok()) return nullptr;
  (void)ws.select("ctm");
  return c.value();
}

kv::Cursor* FrameworkTest::openTicketViews(kv::Workspace& ws) {
  kv::OpenOptions row;
  row.buffering = kv::Buffering::kOptimisticRow;
  auto h = ws.useView(hdrV(), row);
  EXPECT_TRUE(h.ok()) << h.status().message();
  if (!h.ok()) return nullptr;
  kv::OpenOptions tab;
  tab.buffering = kv::Buffering::kOptimisticTable;
  EXPECT_TRUE(ws.useView(ln1V(), tab).ok());
  EXPECT_TRUE(ws.useView(ln2V(), tab).ok());
  (void)ws.select("hdr_v");
  return h.value();
}

}  // namespace kvfw

#include <QApplication>

namespace kvfw {

void ensureApp() {
  if (QApplication::instance()) return;
  // Must be set before the application is constructed, which is when Qt picks its platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // QApplication keeps references to argc and argv, so they have to live as long as it does.
  static int argc = 1;
  static char name[] = "framework_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

}  // namespace kvfw

#include <QElapsedTimer>
#include <QPointer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

// QtGui's own entry for a key press's shortcut pass, the one QTest uses.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

namespace kvfw {

void keyClick(QWidget* w, int key, Qt::KeyboardModifiers mods, const QString& text) {
  // The key's own reaction may end the widget (a cell editor closed by a save).
  QPointer<QWidget> target =
      QApplication::focusWidget() && w->isAncestorOf(QApplication::focusWidget()) ? QApplication::focusWidget() : w;
  // True means a shortcut took the key; the widget then gets no KeyPress, as with a real keyboard.
  if (qt_sendShortcutOverrideEvent(target, 0, key, mods, text, false, 1)) {
    // A button's access key clicks it after a short animation.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 150) QApplication::processEvents(QEventLoop::AllEvents, 10);
  } else {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(target, &press);
  }
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  // The release goes to the widget that got the press, even if focus has moved since, and is
  // dropped if that widget is gone.
  if (target) QApplication::sendEvent(target, &release);
  QApplication::processEvents();
}

void keyClicks(QWidget* w, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &release);
  }
  QApplication::processEvents();
}

void mouseClick(QWidget* w) { mouseClickAt(w, QPointF(w->width() / 2.0, w->height() / 2.0)); }

void mouseClickAt(QWidget* w, QPointF local) {
  const QPointF global = w->mapToGlobal(local);
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  // Qt reports the buttons still held after the event, so the release carries none while the press
  // carries the left one.
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
  QApplication::processEvents();
}

bool showActive(QWidget* window) {
  window->show();
  window->activateWindow();
  QElapsedTimer t;
  t.start();
  while (!window->isActiveWindow() && t.elapsed() < 3000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return window->isActiveWindow();
}

}  // namespace kvfw
