// Shared fixture of the framework tests: a scratch database folder "qz" with a
// customer-like table (a table master without details) and a header table
// with two line tables (a view master with two detail views), a run context
// whose messages are answered by a script, and a BarHost that records what
// the command bar asked of its window.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QPointF>
#include <QString>
#include <gtest/gtest.h>

#include "engine/cursor.h"
#include "engine/dbc.h"
#include "engine/value.h"
#include "engine/viewspec.h"
#include "engine/workspace.h"
#include "engine/view_fixture_util.h"
#include "framework/cmdmenu_logic.h"
#include "shell/msgbox.h"
#include "shell/runtime_context.h"

namespace kvfw {

// The engine tests' helpers: T, N (values), txt (a field's text),
// addRows (another workstation's appends), dump (a table's live rows).
using kvtest::addRows;
using kvtest::dump;
using kvtest::N;
using kvtest::T;
using kvtest::txt;

// Another workstation changes the field of the first row of `table` whose
// key field holds `key`, or deletes that row.
void otherUserSets(kv::Workspace& ws, const std::string& table, const std::string& keyField, const std::string& key,
                   const std::string& field, const std::string& value);
void otherUserDeletes(kv::Workspace& ws, const std::string& table, const std::string& keyField, const std::string& key);

// The views over the header and line tables.
kv::ViewSpec hdrV();
kv::ViewSpec ln1V();
kv::ViewSpec ln2V();

// A whole file's bytes ("" when it cannot be read), and a file written
// whole (its folders made).
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

class FrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A workspace of the scratch database with short lock waits.
  kv::Workspace& newWorkspace();
  // Opens ctm (order ctmn) row-buffered in `ws`, and selects it.
  kv::Cursor* openCtm(kv::Workspace& ws);
  // Opens hdr_v (row-buffered) and ln1_v, ln2_v (table-buffered) in `ws`.
  kv::Cursor* openTicketViews(kv::Workspace& ws);
  std::string table(std::string_view name) const { return qz + "/" + std::string(name); }

  std::string root, qz;
  kv::Environment env;
  std::vector<std::unique_ptr<kv::Workspace>> workspaces;
  kv::shell::ScriptedMessages messages;
  kv::shell::RuntimeContext ctx;
};

// Records the command bar's requests of its window.
class RecordingHost : public kv::framework::BarHost {
 public:
  void refreshForm() override { ++refreshes; }
  void setButtons(const std::vector<std::string>& codes) override { buttons = kv::framework::applyOnoffcmd(buttons, codes); }
  void navigator(const std::vector<std::string>& codes) override { nav = kv::framework::applyOnoffpor(nav, codes); }
  void navigatorOff() override { nav.fill(false); }
  void focusKeyBox() override { ++keyFocus; }
  void pressNew() override { ++newPresses; if (onNew) onNew(); }
  void pressEdit() override { ++editPresses; if (onEdit) onEdit(); }
  void hideDenied(kv::framework::BarButton b) override { hidden.push_back(b); }

  bool on(kv::framework::BarButton b) const { return buttons[static_cast<size_t>(b)]; }
  bool navOn(kv::framework::NavButton b) const { return nav[static_cast<size_t>(b)]; }

  kv::framework::BarEnables buttons = kv::framework::applyOnoffcmd({}, {"ALL"});
  kv::framework::NavEnables nav = {true, true, true, true, true};
  int refreshes = 0, keyFocus = 0, newPresses = 0, editPresses = 0;
  std::vector<kv::framework::BarButton> hidden;
  std::function<void()> onNew, onEdit;
};

}  // namespace kvfw

namespace kvfw {
// A QApplication for widget tests (offscreen when no platform is set).
void ensureApp();
}  // namespace kvfw

class QWidget;

namespace kvfw {
// Keyboard and mouse as the user drives them (QTest's way, without linking
// the Qt test library): a key press and release (shortcuts and access keys
// first), typed text, a left click in the middle of a widget, and showing a
// window until it is active.
void keyClick(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {});
void keyClicks(QWidget* w, const QString& text);
void mouseClick(QWidget* w);
// A click at a point of the widget (a check box's indicator is at its left).
void mouseClickAt(QWidget* w, QPointF local);
bool showActive(QWidget* window);
}  // namespace kvfw
