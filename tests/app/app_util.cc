/*
 * Drives the real forms from tests by sending Qt events to widgets and running the event loop
 * between steps, and reads or writes table files directly to check the outcome. A FreshRun lays
 * out an installation on disk and holds the context, registry and environment that the
 * form-opening helpers work on. Focus links the key helpers: they type into whichever widget holds
 * it, so a form has to be opened and activated before keys are sent. Missing windows and
 * unreadable tables are recorded as test failures, while a failed layout or row append throws.
 */
#include "app/app_util.h"

#include <QAbstractItemModel>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "engine/date.h"
#include "engine/table.h"
#include "engine/text.h"
#include "schema/builder.h"
#include "schema/install.h"
#include "shell/search_path.h"
#include "shell/report_output.h"
#include "framework/lookup_windows.h"
#include "reportkit/page_model.h"
#include "schema/catalog.h"
#include "framework/cmdmenu.h"
#include "framework/fgetkey.h"
#include "framework/form_state.h"
#include "framework/showgrid.h"
#include "framework/xbrowse.h"
#include "shell/menus.h"
#include "tickets/ticket_form.h"
#include "tickets/tickets.h"

namespace kv::apptest {

// Only the first call's name counts, because argv and the application are statics initialised
// once. QApplication keeps a reference to argc and uses argv for its whole life, so neither may be
// a local variable.
QApplication& app(const char* name) {
  static int argc = 1;
  static char* argv[] = {const_cast<char*>(name), nullptr};
  static QApplication* a = [] {
    // The platform is chosen while QApplication is constructed, so the variable must be set before
    // that. A value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *a;
}

void keyPress(QWidget* w, int key, Qt::KeyboardModifiers mods) {
  QKeyEvent down(QEvent::KeyPress, key, mods);
  QCoreApplication::sendEvent(w, &down);
  QKeyEvent up(QEvent::KeyRelease, key, mods);
  QCoreApplication::sendEvent(w, &up);
}

void click(QWidget* w) {
  // Qt moves the focus on a click only for events that come from the window system, so for these
  // sent events it is moved by hand.
  if (w->focusPolicy() & Qt::ClickFocus) w->setFocus(Qt::MouseFocusReason);
  const QPointF at(4, w->height() / 2.0);
  const QPointF global = w->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &press);
  // The last argument pair differs from the press: the left button caused the event, but no button
  // is held any more.
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &release);
}

void typeText(QWidget* w, const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    // A surrogate pair is taken as one character. For the letter A followed by one pair (size 3),
    // i=0 takes one unit, then i=1 takes two and the loop ends at 3. A high surrogate at the very
    // end goes alone.
    const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QString one = text.mid(i, n);
    QKeyEvent down(QEvent::KeyPress, 0, Qt::NoModifier, one);
    QCoreApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, 0, Qt::NoModifier, one);
    QCoreApplication::sendEvent(w, &up);
    i += n - 1;
  }
}

// The hook keeps a reference to the list, so the list must outlive every preview asked of this
// output.
void recordPreviews(shell::ReportOutput& output, std::vector<QStringList>& previewed) {
  output.hooks.preview = [&previewed](const report::Document& doc, const QString&) {
    QStringList all;
    for (const report::Page& p : doc.pages) all << doc.texts(p);
    previewed.push_back(all);
  };
}

// Only the event is sent: the application's focus widget does not change, and no other widget
// receives a focus-in.
void leave(QWidget* w) {
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QCoreApplication::sendEvent(w, &out);
}

// Several passes are made because handling one event may post another. Timers not yet due are not
// waited for.
void settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

namespace {
QWidget* focused(QWidget* start) {
  QWidget* w = QApplication::focusWidget();
  return w ? w : start;
}
}  // namespace

void typeKeys(QWidget* start, const QString& text) {
  for (QChar ch : text) {
    // A character beyond ASCII has no key code: it comes as the key's text,
    // as an input method sends it.
    if (ch.unicode() < 0x80) QTest::keyClicks(focused(start), QString(ch));
    else QTest::sendKeyEvent(QTest::Click, focused(start), Qt::Key_unknown, QString(ch), Qt::NoModifier);
    settle();
  }
}

void pressKey(QWidget* start, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  QTest::keyClick(focused(start), key, modifiers);
  settle();
}

// The form is looked up in the registry by the name its menu item carries. It is activated because
// the key helpers follow the application's focus widget, which lies in the active window.
QWidget* openMenuForm(FreshRun& run, int pad, int bar) {
  const shell::MenuItem* item = shell::menuItemAt(pad, bar);
  EXPECT_NE(item, nullptr);
  if (!item) return nullptr;
  EXPECT_TRUE(shell::chooseItem(run.ctx, run.forms, *item));
  settle();
  QWidget* form = run.forms.reference(std::string(item->form));
  EXPECT_NE(form, nullptr);
  if (!form) return nullptr;
  form->activateWindow();
  settle();
  return form;
}

void pressAccessKey(QWidget* start, Qt::Key letter) {
  QTest::keyClick(focused(start), letter, Qt::AltModifier);
  QTest::qWait(200);  // a button's access key clicks it after a short animation
  settle();
}

std::vector<std::vector<std::string>> storedRows(const std::string& dbf, const std::vector<const char*>& fields) {
  std::vector<std::vector<std::string>> out;
  // Shared mode lets a test read the file while the forms under test still have it open.
  auto t = Table::open(dbf, Table::Mode::kShared);
  EXPECT_TRUE(t.ok()) << dbf << ": " << t.status().message();
  if (!t.ok()) return out;
  // Record numbers start at 1, and deleted records keep theirs, so a row's index in the result can
  // be lower than its record number minus one.
  for (uint32_t r = 1; r <= (*t)->recordCount(); ++r) {
    if ((*t)->isDeleted(r).value()) continue;
    std::vector<std::string> row;
    for (const char* f : fields) {
      auto v = (*t)->get(r, f);
      row.push_back(!v.ok() ? "<error>" : v->kind() == Value::Kind::kText ? text::trim(v->asText()) : v->toString());
    }
    out.push_back(row);
  }
  return out;
}

// Call this before the action that opens the lookup: the zero timer fires in the event loop the
// modal window runs. It fires once, so if no visible window holds a list by then, opened stays
// false. The result is held by reference and must still exist at that moment.
void readNextLookup(LookupSeen& seen, bool pick) {
  QTimer::singleShot(0, [&seen, pick] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* list = w->isVisible() ? w->findChild<framework::showgrid*>() : nullptr;
      if (!list) continue;
      seen.opened = true;
      QAbstractItemModel* m = list->grid()->model();
      for (int r = 0; r < m->rowCount(); ++r)
        seen.rows << m->index(r, 0).data().toString().trimmed() + QStringLiteral(" ") +
                         m->index(r, 1).data().toString().trimmed();
      if (pick)
        list->pressOk();
      else
        list->pressQuit();
      return;
    }
  });
}

void focusGrid(QWidget* table, Qt::FocusReason why) {
  table->setFocus(why);
  settle();
  // In the fallback the table runs its focus-in steps, but hasFocus still answers false
  // afterwards.
  if (!table->hasFocus()) {
    QFocusEvent entered(QEvent::FocusIn, why);
    QCoreApplication::sendEvent(table, &entered);
    settle();
  }
}

tickets::TicketForm* openTicketFormFromMenu(shell::RuntimeContext& ctx, shell::FormRegistry& forms, Environment* env) {
  // Registration comes first, since choosing the item needs the form to be known to the registry.
  tickets::registerTicketForms(forms, env);
  EXPECT_TRUE(shell::chooseItem(ctx, forms, *shell::menuItemAt(1, 2)));
  auto* ticket = dynamic_cast<tickets::TicketForm*>(forms.reference("qzcrm"));
  EXPECT_NE(ticket, nullptr) << "the ticket form did not open";
  if (!ticket) return nullptr;
  ticket->show();
  settle();
  return ticket;
}

framework::bgetkey* newTicketGoodsCell(tickets::TicketForm* form, framework::xbrowse** gridOut) {
  form->bar()->button(framework::BarButton::kNew)->click();
  settle();
  EXPECT_EQ(form->pcondflag(), framework::kAdding);
  auto* grid = form->findChild<framework::xbrowse*>(QStringLiteral("Xbrowse1"));
  if (!grid) {
    ADD_FAILURE() << "the ticket form has no goods grid";
    return nullptr;
  }
  // Handed out before the editor is opened, so the caller has the grid even when null is returned
  // later.
  if (gridOut) *gridOut = grid;
  QAbstractItemModel* model = grid->model();
  // Entering the grid of a new ticket gives it its first blank line.
  focusGrid(grid->grid(), Qt::TabFocusReason);
  EXPECT_EQ(model->rowCount(), 1);
  grid->grid()->setCurrentIndex(model->index(0, 1));
  grid->grid()->edit(model->index(0, 1));
  settle();
  auto* editor = grid->grid()->findChild<framework::bgetkey*>();
  if (!editor) ADD_FAILURE() << "no editor opened on the goods-code cell";
  return editor;
}

// The record is filled completely in memory and appended once, so a field that is refused leaves
// the file unchanged. Closing is checked too, because an append counts as written only when both
// succeed.
void appendRow(const std::string& dbf, const std::vector<std::pair<const char*, Value>>& fields) {
  auto t = Table::open(dbf, Table::Mode::kShared);
  if (!t.ok()) throw std::runtime_error(dbf + ": " + t.status().message());
  std::string rec = (*t)->blankRecord();
  for (const auto& [field, value] : fields)
    if (Status st = (*t)->set(rec, field, value); !st.ok()) throw std::runtime_error(std::string(field) + ": " + st.message());
  if (!(*t)->append(rec).ok() || !(*t)->close().ok()) throw std::runtime_error(dbf + ": not written");
}

// The context stores a pointer to the messages, so they must outlive its use.
void useInstallation(shell::RuntimeContext& ctx, shell::ScriptedMessages& messages, const std::string& start) {
  ctx.messages = &messages;
  ctx.startFolder = start;
  ctx.tempFolder = start + "/tmp";
  std::filesystem::create_directories(ctx.tempFolder);
  ctx.lockTryMs = 200;
  ctx._xToday = *Date::fromYmd(2026, 12, 27);
}

FreshRun::FreshRun(const std::string& name, bool linked) {
  static int serial = 0;
  const char* tmp = std::getenv("KV_TEST_TMP");
  // Process id and serial keep runs apart: the third run of process 812 named road gets
  // /tmp/app/road_812_3 when KV_TEST_TMP is unset. Leftovers under the same name are cleared
  // before the layout.
  root_ = std::string(tmp ? tmp : "/tmp") + "/app/" + name + "_" + std::to_string(::getpid()) + "_" +
          std::to_string(++serial);
  std::filesystem::remove_all(root_);
  start_ = linked ? root_ + "/crm" : root_;
  inventory_ = linked ? root_ + "/erp" : start_ + "/data";
  schema::InstallOptions install;
  // The sibling's database is built first, and the installation is then told not to build its own.
  if (linked) {
    std::filesystem::create_directories(inventory_);
    schema::BuildOptions build;
    build.updFolder = root_ + "/upd";
    std::filesystem::create_directories(build.updFolder);
    if (Status st = schema::_indexyq(inventory_, build); !st.ok()) throw std::runtime_error("sibling: " + st.message());
    install.buildInventory = false;
  }
  if (Status st = schema::layOutInstallation(start_, install); !st.ok())
    throw std::runtime_error("layout: " + st.message());
  settings_ = std::make_unique<shell::SettingsFile>(start_ + "/sysinit.ovl");
  (void)settings_->restore(ctx);
  ctx.settingsFile = settings_.get();
  ctx.normaliseMarks();
  ctx.setmark(244, "0");  // serial ticket numbers
  ctx.setmark(245, "A");
  ctx.setDecimalGlobals();
  ctx.messages = &messages;
  ctx.startFolder = start_;
  ctx.tempFolder = start_ + "/tmp";
  std::filesystem::create_directories(ctx.tempFolder);
  ctx.lockTryMs = 200;
  ctx._xToday = *Date::fromYmd(2026, 12, 27);
  // The link positions must be set before the search path is computed from the context. The stored
  // folder is relative: from crm, one level up and into erp.
  if (linked) {
    ctx.setmark(246, "1");
    ctx.setmark(247, text::pad("..\\erp", 30));
  }
  ctx.searchPath = shell::searchPathFor(ctx, "");
  // The lookup windows read their views from the catalogue, as the program
  // hands it to them at start.
  framework::setLookupViews(schema::findRunView);
}

// Forms go first, and their queued reactions run while the workspace and environment still exist.
// The tables are closed before the folder is removed.
FreshRun::~FreshRun() {
  forms.releaseAll();
  settle();
  mainWorkspace.closeAll();
  env.closeAll();
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(root_);
}

// The name is upper-cased because case matters on some file systems: seqno becomes SEQNO.DBF.
std::string FreshRun::table(const std::string& name) const { return start_ + "/data/" + text::upper(name) + ".DBF"; }

std::string FreshRun::inventoryTable(const std::string& name) const {
  return inventory_ + "/" + text::upper(name) + ".DBF";
}

void FreshRun::append(const char* name, const std::vector<std::pair<const char*, Value>>& fields) const {
  appendRow(table(name), fields);
}

// A second reader on the same path takes the values from disk, so changes made only in ctx do not
// show here.
shell::SavedSettings FreshRun::storedSettings() const {
  shell::SettingsFile again(start_ + "/sysinit.ovl");
  shell::SavedSettings s;
  (void)again.restore(s);
  return s;
}

}  // namespace kv::apptest
