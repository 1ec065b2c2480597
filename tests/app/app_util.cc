#include "app/app_util.h"

#include <QAbstractItemModel>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "engine/table.h"
#include "engine/text.h"
#include "framework/lookup_windows.h"
#include "reportkit/page_model.h"
#include "schema/catalog.h"
#include "schema/install.h"
#include "shell/report_output.h"
#include "shell/search_path.h"
#include "framework/cmdmenu.h"
#include "framework/fgetkey.h"
#include "framework/form_state.h"
#include "framework/showgrid.h"
#include "framework/xbrowse.h"
#include "tickets/ticket_form.h"

namespace kv::apptest {

QApplication& app(const char* name) {
  static int argc = 1;
  static char* argv[] = {const_cast<char*>(name), nullptr};
  static QApplication* a = [] {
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
  if (w->focusPolicy() & Qt::ClickFocus) w->setFocus(Qt::MouseFocusReason);
  const QPointF at(4, w->height() / 2.0);
  const QPointF global = w->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &release);
}

void settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

void typeText(QWidget* w, const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QString one = text.mid(i, n);
    QKeyEvent down(QEvent::KeyPress, 0, Qt::NoModifier, one);
    QCoreApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, 0, Qt::NoModifier, one);
    QCoreApplication::sendEvent(w, &up);
    i += n - 1;
  }
}

void recordPreviews(shell::ReportOutput& output, std::vector<QStringList>& previewed) {
  output.hooks.preview = [&previewed](const report::Document& doc, const QString&) {
    QStringList all;
    for (const report::Page& p : doc.pages) all << doc.texts(p);
    previewed.push_back(all);
  };
}

FreshRun::FreshRun(const std::string& name) {
  namespace fs = std::filesystem;
  static int serial = 0;
  const char* tmp = std::getenv("KV_TEST_TMP");
  start_ = std::string(tmp ? tmp : "/tmp") + "/app/" + name + "_" + std::to_string(::getpid()) + "_" +
           std::to_string(++serial);
  fs::remove_all(start_);
  fs::create_directories(start_);
  if (Status st = schema::layOutInstallation(start_); !st.ok()) throw std::runtime_error("layout: " + st.message());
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
  fs::create_directories(ctx.tempFolder);
  ctx.lockTryMs = 200;
  ctx._xToday = *Date::fromYmd(2026, 12, 27);
  ctx.searchPath = shell::searchPathFor(ctx, "");
  // The lookup windows read their views from the catalogue, as the program
  // hands it to them at start.
  framework::setLookupViews(schema::findRunView);
}

FreshRun::~FreshRun() {
  forms.releaseAll();
  settle();
  if (!::testing::Test::HasFailure()) std::filesystem::remove_all(start_);
}

std::string FreshRun::table(const char* name) const { return start_ + "/data/" + text::upper(name) + ".DBF"; }

void FreshRun::append(const char* name, const std::vector<std::pair<const char*, Value>>& fields) const {
  auto t = Table::open(table(name), Table::Mode::kShared);
  ASSERT_TRUE(t.ok()) << name << ": " << t.status().message();
  std::string rec = (*t)->blankRecord();
  for (const auto& [field, value] : fields) {
    Status st = (*t)->set(rec, field, value);
    ASSERT_TRUE(st.ok()) << field << ": " << st.message();
  }
  ASSERT_TRUE((*t)->append(rec).ok());
  ASSERT_TRUE((*t)->close().ok());
}

shell::SavedSettings FreshRun::storedSettings() const {
  shell::SettingsFile again(start_ + "/sysinit.ovl");
  shell::SavedSettings s;
  (void)again.restore(s);
  return s;
}

std::vector<std::vector<std::string>> storedRows(const std::string& dbf, const std::vector<const char*>& fields) {
  std::vector<std::vector<std::string>> out;
  auto t = Table::open(dbf, Table::Mode::kShared);
  EXPECT_TRUE(t.ok()) << dbf << ": " << t.status().message();
  if (!t.ok()) return out;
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

framework::bgetkey* newTicketGoodsCell(tickets::TicketForm* form, framework::xbrowse** gridOut) {
  form->bar()->button(framework::BarButton::kNew)->click();
  settle();
  EXPECT_EQ(form->pcondflag(), framework::kAdding);
  auto* grid = form->findChild<framework::xbrowse*>(QStringLiteral("Xbrowse1"));
  if (!grid) {
    ADD_FAILURE() << "the ticket form has no goods grid";
    return nullptr;
  }
  if (gridOut) *gridOut = grid;
  QAbstractItemModel* model = grid->model();
  // Entering the grid of a new ticket gives it its first blank line.
  grid->grid()->setFocus(Qt::TabFocusReason);
  settle();
  if (!grid->grid()->hasFocus()) {
    // Without an active window the platform delivers no focus: tell the grid.
    QFocusEvent entered(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(grid->grid(), &entered);
    settle();
  }
  EXPECT_EQ(model->rowCount(), 1);
  grid->grid()->setCurrentIndex(model->index(0, 1));
  grid->grid()->edit(model->index(0, 1));
  settle();
  auto* editor = grid->grid()->findChild<framework::bgetkey*>();
  if (!editor) ADD_FAILURE() << "no editor opened on the goods-code cell";
  return editor;
}

}  // namespace kv::apptest
