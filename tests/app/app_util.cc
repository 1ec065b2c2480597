#include "app/app_util.h"

#include <QAbstractItemModel>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "engine/date.h"
#include "engine/table.h"
#include "engine/text.h"
#include "framework/cmdmenu.h"
#include "framework/fgetkey.h"
#include "framework/form_state.h"
#include "framework/showgrid.h"
#include "framework/xbrowse.h"
#include "shell/msgbox.h"
#include "shell/runtime_context.h"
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

void keyPress(QWidget* w, int key) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &down);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &up);
}

void typeText(QWidget* w, const QString& text) {
  for (QChar c : text) {
    QKeyEvent down(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(w, &up);
  }
}

void leave(QWidget* w) {
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QCoreApplication::sendEvent(w, &out);
}

void settle() {
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

void useInstallation(shell::RuntimeContext& ctx, shell::ScriptedMessages& messages, const std::string& start) {
  ctx.messages = &messages;
  ctx.startFolder = start;
  ctx.tempFolder = start + "/tmp";
  std::filesystem::create_directories(ctx.tempFolder);
  ctx.lockTryMs = 200;
  ctx._xToday = *Date::fromYmd(2026, 12, 27);
}

void appendRow(const std::string& dbf, const std::vector<std::pair<const char*, Value>>& fields) {
  auto t = Table::open(dbf, Table::Mode::kShared);
  if (!t.ok()) throw std::runtime_error(dbf + ": " + t.status().message());
  std::string rec = (*t)->blankRecord();
  for (const auto& [field, value] : fields)
    if (Status st = (*t)->set(rec, field, value); !st.ok()) throw std::runtime_error(std::string(field) + ": " + st.message());
  if (!(*t)->append(rec).ok() || !(*t)->close().ok()) throw std::runtime_error(dbf + ": not written");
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
