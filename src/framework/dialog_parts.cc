/*
 * Builds the widgets that query and pick windows share, and moves the focus between their entry
 * boxes on Enter. The builders create their widgets under the caller's parent, so Qt's parent
 * ownership frees them, and the returned pointers are for further set-up. The object name Okbtn
 * ties two of the functions together: okQuitButtons gives it to the button, and enterMovesOn
 * searches the window for it.
 */
#include "framework/dialog_parts.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "framework/controls.h"
#include "framework/fgetkey.h"

namespace kv::framework {

QWidget* captioned(QWidget* parent, const QString& caption, QWidget* box, const QString& after,
                   const QString& labelName) {
  auto* w = new QWidget(parent);
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  auto* label = new slabel(w, labelName);
  label->setText(caption);
  row->addWidget(label);
  box->setParent(w);
  // Stretch 1 against the labels' 0 gives the box the spare width of the cell.
  row->addWidget(box, 1);
  if (!after.isEmpty()) {
    auto* tail = new slabel(w);
    tail->setText(after);
    row->addWidget(tail);
  }
  return w;
}

void okQuitButtons(QWidget* w, QGridLayout* grid, int row, int col, const std::function<void()>& onOk,
                   const std::function<void()>& onQuit) {
  auto* ok = new scmdbtn(w, QStringLiteral("Okbtn"));
  ok->setText(QStringLiteral("✔"));
  ok->setToolTip(QStringLiteral("確定"));
  auto* quit = new scmdbtn(w, QStringLiteral("Quitbtn"));
  quit->setText(QStringLiteral("✘"));
  quit->setToolTip(QStringLiteral("放棄"));
  ok->setDefault(true);
  grid->addWidget(ok, row, col);
  grid->addWidget(quit, row, col + 1);
  // With `w` as the context object both connections end when it is destroyed, so a callback that
  // captures the window cannot run after it.
  QObject::connect(ok, &QPushButton::clicked, w, onOk);
  QObject::connect(quit, &QPushButton::clicked, w, onQuit);
}

namespace {

// Null gives false, so enterMovesOn can pass a focus widget or parent without testing it first. A
// lookupbox that refreshControl has set to NoFocus fails the TabFocus test and is passed over.
bool takesEntry(const QWidget* w) {
  if (!w || !w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus)) return false;
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
         qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QPlainTextEdit*>(w);
}

// The entry box after `box` in the window's focus chain, or null.
QWidget* nextEntryBox(QWidget* box) {
  QWidget* window = box->window();
  bool past = false;
  // The chain is a ring, so the walk starts at the window and ends when it comes round to it. With
  // boxes A, B and C, the search from C gives null and does not wrap to A.
  for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
    if (w == box) {
      past = true;
      continue;
    }
    // A combo's own line edit is the combo's.
    if (past && takesEntry(w) && !box->isAncestorOf(w) && !qobject_cast<QComboBox*>(w->parentWidget()))
      return w;
  }
  return nullptr;
}

}  // namespace

bool enterMovesOn(QWidget* box) {
  QWidget* window = box ? box->window() : nullptr;
  auto* ok = window ? window->findChild<QAbstractButton*>(QStringLiteral("Okbtn")) : nullptr;
  if (!ok) return false;
  // A combo's line edit stands for its combo.
  if (auto* c = qobject_cast<QComboBox*>(box->parentWidget())) box = c;
  if (QWidget* next = nextEntryBox(box)) {
    next->setFocus(Qt::TabFocusReason);
    // The leave handlers have run by the time setFocus returns, so this reads their outcome. A
    // lookupbox takes a refused focus back through a zero timer; the next box may still be
    // reported here, which also counts as moved and keeps ✔ from running.
    QWidget* now = window->focusWidget();
    // A refused leave keeps the focus in the box; a box the leave has
    // turned off hands it on (to a button): then ✔ runs.
    if (now == box || box->isAncestorOf(now) || takesEntry(now) || (now && takesEntry(now->parentWidget())))
      return true;
  }
  // A hidden or disabled ✔ is not clicked, yet the result stays true: Enter counts as handled.
  if (ok->isEnabled() && ok->isVisible()) ok->click();
  return true;
}

SortFindRow sortFindRow(QWidget* w, QGridLayout* grid, int row, const QString& quickCaption,
                        const std::vector<std::pair<QString, std::string>>& entries) {
  auto* sortLabel = new slabel(w, QStringLiteral("Slabel1"));
  sortLabel->setText(QStringLiteral("排序欄位"));
  grid->addWidget(sortLabel, row, 0);
  auto* sort = new combo(w, QStringLiteral("Combo1"));
  sort->setEditable(true);
  sort->setInsertPolicy(QComboBox::NoInsert);
  for (const auto& [shown, value] : entries) sort->addEntry(shown, value);
  grid->addWidget(sort, row, 1);
  auto* quickLabel = new slabel(w, QStringLiteral("Slabel2"));
  quickLabel->setText(quickCaption);
  grid->addWidget(quickLabel, row, 2);
  auto* quick = new stextbox(w, QStringLiteral("Stextbox1"));
  grid->addWidget(quick, row, 3);
  return {sort, quick};
}

fgetkey* lookupField(QWidget* parent, const QString& name, const char* form, const char* select, const char* order,
                     const char* key, int col) {
  auto* f = new fgetkey(parent, name);
  f->label()->hide();
  // The reference is to the inner box's own properties, so these values replace the class defaults
  // its constructor took.
  LookupProps& p = f->props();
  p.pshowform = form;
  p.pshowselect = select;
  p.pshoworder = order;
  p.pshowkey = key;
  p.pshowrow = 5;
  p.pshowcol = col;
  return f;
}

}  // namespace kv::framework

