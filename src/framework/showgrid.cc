/*
 * Shows the rows of a LookupList in a table with an OK and a quit button, and runs that as a modal
 * dialog which hands back a key string. openLookupWindow() finds the spec, and
 * LookupWindow::start() opens the list before it builds the grid. Clicks and keys in showgrid
 * become pick() or quit() on the list, and the onRelease callback then copies the key to the form
 * state, closes the list and releases the form. The model, the grid and the window all work on the
 * one LookupList that LookupWindow owns.
 */
#include "framework/showgrid.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include "engine/big5.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/lookup_logic.h"

namespace kv::framework {

LookupModel::LookupModel(LookupList& list, QObject* parent) : QAbstractTableModel(parent), list_(list) {}

int LookupModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : list_.rowCount(); }
int LookupModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : list_.columnCount(); }

// The cell text is Big5, so it is trimmed on the right first and turned into UTF-8 only for
// display.
QVariant LookupModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  return QString::fromStdString(kv::big5::toUtf8(kv::text::rtrim(list_.cell(index.row(), index.column()))));
}

QVariant LookupModel::headerData(int section, Qt::Orientation o, int role) const {
  if (role != Qt::DisplayRole) return {};
  if (o == Qt::Horizontal && section < list_.columnCount())
    return QString::fromUtf8(list_.spec().columns[static_cast<size_t>(section)].caption);
  return {};
}

// The view asks this when it nears its last row. The table is flat, so a valid parent never has
// rows to fetch.
bool LookupModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && !list_.atEnd(); }

void LookupModel::fetchMore(const QModelIndex& parent) {
  if (parent.isValid()) return;
  // Taken before the fetch, because the new rows are numbered on from this count.
  const int before = list_.rowCount();
  // Read first, then tell the view how many rows came.
  const int got = list_.fetch(200);
  // With nothing read the range below would end before it starts, so no insertion is announced.
  if (got <= 0) return;
  // Both ends are inclusive: with 200 rows before and 50 fetched, rows 200 to 249 are announced.
  beginInsertRows({}, before, before + got - 1);
  endInsertRows();
}

namespace {

QIcon drawnIcon(bool ok) {
  QPixmap pm(32, 32);
  // A new QPixmap has undefined content, so it must be cleared before drawing.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  if (ok) {
    p.setPen(QPen(QColor(0, 128, 0), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath tick;
    tick.moveTo(6, 17);
    tick.lineTo(13, 24);
    tick.lineTo(26, 8);
    p.drawPath(tick);
  } else {
    p.setPen(QPen(QColor(128, 0, 0), 2));
    p.setBrush(QColor(200, 160, 110));
    p.drawRect(8, 4, 16, 24);
    p.setBrush(QColor(80, 40, 0));
    p.drawEllipse(QPointF(20, 17), 1.5, 1.5);
  }
  return QIcon(pm);
}

}  // namespace

QIcon lookupOkIcon() { return drawnIcon(true); }
QIcon lookupQuitIcon() { return drawnIcon(false); }

showgrid::showgrid(QWidget* parent, LookupList& list, const QString& name) : QWidget(parent), list_(list) {
  setObjectName(name);
  model_ = new LookupModel(list_, this);
  grid_ = new QTableView(this);
  grid_->setObjectName(QStringLiteral("Grid1"));
  grid_->setModel(model_);
  // The highlight covers the whole row, but the current index still has a column, and
  // eventFilter() goes by that column when Enter is pressed.
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);  // nothing typed into the list is kept
  grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  grid_->horizontalHeader()->setFixedHeight(grid_->horizontalHeader()->sizeHint().height());
  grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);  // fixed row height; the record mark stays
  grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  grid_->setTabKeyNavigation(false);  // Tab goes on to OK and quit
  grid_->setStyleSheet(QStringLiteral(
      "QTableView { background: white; selection-background-color: rgb(128,255,255); selection-color: black; }"));
  grid_->installEventFilter(this);
  connect(grid_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { pickCell(i.row(), i.column(), true); });

  ok_ = new QToolButton(this);
  ok_->setObjectName(QStringLiteral("Command1"));
  ok_->setIcon(lookupOkIcon());
  ok_->setIconSize(QSize(32, 32));
  quit_ = new QToolButton(this);
  quit_->setObjectName(QStringLiteral("Command2"));
  quit_->setIcon(lookupQuitIcon());
  quit_->setIconSize(QSize(32, 32));
  // Both buttons take focus by Tab and by click, and their key presses go through eventFilter(),
  // which makes Enter press them.
  for (QToolButton* b : {ok_, quit_}) {
    b->setFocusPolicy(Qt::StrongFocus);
    b->installEventFilter(this);
  }
  ok_->setToolTip(QStringLiteral("確定"));
  ok_->setAccessibleName(QStringLiteral("確定"));
  quit_->setToolTip(QStringLiteral("放棄"));
  quit_->setAccessibleName(QStringLiteral("放棄"));
  connect(ok_, &QToolButton::clicked, this, &showgrid::pressOk);
  connect(quit_, &QToolButton::clicked, this, &showgrid::pressQuit);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok_);
  buttons->addWidget(quit_);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->addWidget(grid_);
  col->addLayout(buttons);
  // Column 0 of the first row becomes current, so Enter picks at once. With no rows the index
  // stays invalid and pressOk() passes -1.
  if (list_.rowCount() > 0) grid_->setCurrentIndex(model_->index(0, 0));
}

// Run after each pick or quit that may leave the window open: unless the list reports itself
// released, nothing happens and the user can choose again. onRelease is tested because calling an
// empty std::function throws.
void showgrid::finish() {
  if (list_.released() && onRelease) onRelease();
}

// Columns count from 0 here. Column 0 picks with or without a double-click, column 1 only with
// one, and other columns are ignored.
void showgrid::pickCell(int row, int col, bool doubleClick) {
  if (col == 0) {
    list_.pick(row);
    finish();
  } else if (col == 1 && doubleClick) {
    grid_->setCurrentIndex(model_->index(row, 0));
    list_.pick(row);
    // A refused customer still ends the window here, with the start key.
    if (onRelease) onRelease();
  }
}

void showgrid::pressOk() {
  const QModelIndex i = grid_->currentIndex();
  list_.pick(i.isValid() ? i.row() : -1);
  finish();
}

void showgrid::pressQuit() {
  list_.quit();
  finish();
}

// Sees the keys before the buttons and the table do. Returning true ends the event there, so a
// handled Enter does not also reach the dialog's own key handling.
bool showgrid::eventFilter(QObject* o, QEvent* e) {
  if ((o == ok_ || o == quit_) && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      static_cast<QToolButton*>(o)->click();
      return true;
    }
  }
  if (o == grid_ && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      const QModelIndex i = grid_->currentIndex();
      if (i.isValid() && i.column() == 0) pickCell(i.row(), 0, false);
      return true;  // Enter in another column picks nothing
    }
  }
  return QWidget::eventFilter(o, e);
}

LookupWindow::LookupWindow(shell::RuntimeContext& ctx, kv::Workspace& ws, const LookupWindowSpec& spec, QWidget* parent)
    : stdforms(ctx, QStringLiteral("stdforms"), parent), list_(ctx, ws, spec) {
  setWorkspace(&ws);
  setModal(true);
  setWindowTitle(QString::fromUtf8(spec.caption));
  // With an empty pgetkey the base's focusKeyBox() returns at once and leaves the focus alone.
  pgetkey.clear();
  ppointer.clear();
}

// The workspace is the caller's, and the base destructor closes only a workspace the form owns, so
// the list is closed here. This also covers a window that ends without onRelease; after onRelease
// it is a second close().
LookupWindow::~LookupWindow() { list_.close(); }

// Before the release, Escape goes through pressQuit() so that the list records the quit. Once
// released, the base closes the dialog; without that test, closing would press quit again. grid_
// is null until start() has opened the list.
void LookupWindow::reject() {
  if (grid_ && !released()) grid_->pressQuit();
  else stdforms::reject();
}

kv::Status LookupWindow::start(const std::string& startKey, int row, int col) {
  state().pkeyvalue = startKey;
  // Opened before any widget is made, so a failure returns with grid_ still null.
  kv::Status st = list_.open(startKey);
  if (!st.ok()) return st;
  // The base's ownCloseButton() looks for exactly these two names to find Command2, so a new name
  // must be added there too.
  grid_ = new showgrid(this, list_, list_.spec().result == LookupResult::kCity1 ? QStringLiteral("Showgrid2")
                                                                                : QStringLiteral("Showgrid1"));
  // The key is copied before the list closes. openLookupWindow() reads result() from the list
  // afterwards, so close() must leave pkeyvalue() intact.
  grid_->onRelease = [this] {
    state().pkeyvalue = list_.pkeyvalue();
    list_.close();
    release();
  };
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(grid_);
  // Allows 12 characters a column and at least two columns: three columns at 8 pixels a character
  // give 36 * 8 + 60 = 348 pixels, and 900 is the limit.
  const int chars = 12 * std::max(2, list_.columnCount());
  resize(std::min(900, fontMetrics().averageCharWidth() * chars + 60), fontMetrics().height() * 18);
  // Comes after the grid exists, so that the adjustment script and the refresh find it. place()
  // follows resize() because centring needs the final size.
  create({});
  place(row, col);
  grid_->grid()->setFocus();
  return st;
}

// Centred windows ignore row and col and sit over the main window, or on the screen if there is
// none. Otherwise the offset is in characters: row 3, col 10 with an 8 by 16 pixel font is 80
// right and 48 down.
void LookupWindow::place(int row, int col) {
  QWidget* main = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
  if (list_.spec().centred) {
    const QRect area = main && main != this ? main->frameGeometry()
                                            : (screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768));
    move(area.center() - QPoint(width() / 2, height() / 2));
    return;
  }
  const QFontMetrics fm = fontMetrics();
  const QPoint origin = main && main != this ? main->geometry().topLeft() : QPoint(0, 0);
  move(origin + QPoint(col * fm.averageCharWidth(), row * fm.height()));
}

std::string openLookupWindow(shell::RuntimeContext& ctx, kv::Workspace& ws, const std::string& name,
                             const std::string& startKey, int row, int col, QWidget* parent) {
  const LookupWindowSpec* spec = lookupWindowSpec(name);
  if (!spec) {
    ctx.msgbox("W" + std::string("查無查詢視窗 ") + name);
    return kNoShow;
  }
  LookupWindow w(ctx, ws, *spec, parent);
  kv::Status st = w.start(startKey, row, col);
  if (!st.ok()) {
    ctx.msgbox("W" + st.message());
    return kNoShow;
  }
  w.exec();
  // A window closed by a refused pick in column 2 hands back the start key.
  return w.released() ? w.result() : std::string(kNoShow);
}

void usePhraseWindow(stdforms& form) {
  // The workspace is looked up at each call, so one set on the form later is still used.
  form.phrasePicker = [&form](const std::string& text, int row, int col) {
    if (!form.workspace()) return std::string(kNoShow);
    return openLookupWindow(form.ctx(), *form.workspace(), "seekphra", text, row, col, &form);
  };
}

}  // namespace kv::framework
