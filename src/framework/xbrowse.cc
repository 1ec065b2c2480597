#include "framework/xbrowse.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "engine/big5.h"
#include "engine/cursor.h"
#include "engine/decimal.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/fpointer_logic.h"
#include "framework/grid_logic.h"
#include "framework/lookup_windows.h"
#include "framework/stdforms.h"
#include "shell/format_helpers.h"
#include "shell/settings_positions.h"

namespace kv::framework {

// ---- CursorModel ------------------------------------------------------------------

void CursorModel::setSource(kv::Cursor* c, std::vector<GridColumn> columns) {
  beginResetModel();
  cursor_ = c;
  columns_ = std::move(columns);
  rows_.clear();
  endResetModel();
  reload();
}

void CursorModel::reload() {
  std::vector<std::vector<kv::Value>> rows;
  if (cursor_) {
    // The rows in the cursor's order, the cursor back on its row afterwards.
    auto p = cursor_->eof() ? kv::Result<int64_t>(int64_t{0}) : rowPosition(*cursor_);
    if (cursor_->goTop().ok()) {
      while (!cursor_->eof()) {
        std::vector<kv::Value> r;
        for (const GridColumn& col : columns_) {
          if (col.compute) {
            r.push_back(col.compute(*cursor_));
            continue;
          }
          auto v = cursor_->get(col.field);
          r.push_back(v.ok() ? v.value() : kv::Value());
        }
        rows.push_back(std::move(r));
        if (!cursor_->skip(1).ok()) break;
      }
    }
    if (p.ok() && p.value() > 0) (void)gotoRowNumber(*cursor_, p.value());
  }
  // Rows that went or came are told as such, the rest as a new layout of the
  // same cells: the view keeps its current cell and an open editor, and no
  // cell is told as edited (dataChanged is the edits' signal).
  const int before = rowCount(), after = static_cast<int>(rows.size());
  if (after < before) {
    beginRemoveRows({}, after, before - 1);
    rows_.resize(static_cast<size_t>(after));
    endRemoveRows();
  } else if (after > before) {
    beginInsertRows({}, before, after - 1);
    rows_.insert(rows_.end(), rows.begin() + before, rows.end());
    endInsertRows();
  }
  emit layoutAboutToBeChanged();
  rows_ = std::move(rows);
  emit layoutChanged();
}

void CursorModel::setEditable(bool on, std::string mask) {
  editable_ = on;
  mask_ = std::move(mask);
}

int CursorModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }
int CursorModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(columns_.size()); }

kv::Value CursorModel::value(int row, int col) const {
  if (row < 0 || row >= rowCount() || col < 0 || col >= columnCount()) return {};
  return rows_[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

QVariant CursorModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::TextAlignmentRole) {
    // Numbers stand right-aligned.
    const kv::Value::Kind k = value(index.row(), index.column()).kind();
    if (k == kv::Value::Kind::kDecimal || k == kv::Value::Kind::kInt)
      return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
  }
  if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
  const kv::Value v = value(index.row(), index.column());
  const std::string& mask = columns_[static_cast<size_t>(index.column())].mask;
  if (!mask.empty() && v.kind() == kv::Value::Kind::kDecimal)
    return QString::fromStdString(maskedNumberText(v.asDecimal(), parseNumberMask(mask)));
  switch (v.kind()) {
    case kv::Value::Kind::kText: return QString::fromStdString(kv::big5::toUtf8(kv::text::rtrim(v.asText())));
    case kv::Value::Kind::kDecimal: return QString::fromStdString(v.asDecimal().toString());
    case kv::Value::Kind::kInt: return v.asInt();
    case kv::Value::Kind::kBool: return v.asBool();
    case kv::Value::Kind::kDate: return QString::fromStdString(shell::dateText(v.asDate(), dateOrder_));
    default: return {};
  }
}

bool CursorModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!cursor_ || role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
  const std::string& name = columns_[static_cast<size_t>(index.column())].field;
  const int fi = cursor_->fieldIndex(name);
  if (fi < 0) return false;
  const kv::CursorField& f = cursor_->fields()[static_cast<size_t>(fi)];
  const std::string text = value.toString().toStdString();
  kv::Value v;
  switch (f.type) {
    case 'N': case 'F': case 'Y': case 'B': {
      // A tick column over a number stores 1 or 0.
      auto d = value.typeId() == QMetaType::Bool ? kv::Decimal::fromInt(value.toBool() ? 1 : 0)
                                                 : kv::Decimal::parse(kv::text::trim(text));
      v = kv::Value::decimal(d ? *d : kv::Decimal());
      break;
    }
    case 'I': v = kv::Value::integer(std::atoi(text.c_str())); break;
    case 'L': v = kv::Value::boolean(value.toBool()); break;
    case 'D': {
      // A text that reads as no date is refused, never stored as an empty date.
      const std::optional<kv::Date> d = shell::readDateText(text, dateOrder_);
      if (!d) return false;
      v = kv::Value::date(*d);
      break;
    }
    default: v = kv::fitValue(f, kv::Value::text(kv::big5::fromUtf8(text))); break;
  }
  if (!gotoRowNumber(*cursor_, index.row() + 1).ok() || !cursor_->set(fi, v).ok()) return false;
  std::vector<kv::Value>& row = rows_[static_cast<size_t>(index.row())];
  row[static_cast<size_t>(index.column())] = v;
  // The computed cells of the row follow the stored value (computed while
  // the cursor stands on the row, told after the edited cell).
  std::vector<int> computed;
  for (size_t c = 0; c < columns_.size(); ++c) {
    if (!columns_[c].compute) continue;
    row[c] = columns_[c].compute(*cursor_);
    computed.push_back(static_cast<int>(c));
  }
  emit dataChanged(index, index);
  for (int c : computed) {
    const QModelIndex at = this->index(index.row(), c);
    emit dataChanged(at, at);
  }
  return true;
}

QVariant CursorModel::headerData(int section, Qt::Orientation o, int role) const {
  if (role != Qt::DisplayRole || o != Qt::Horizontal || section >= columnCount()) return {};
  return columns_[static_cast<size_t>(section)].header;
}

Qt::ItemFlags CursorModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags fl = QAbstractTableModel::flags(index);
  const bool computed = index.column() < columnCount() && columns_[static_cast<size_t>(index.column())].compute;
  if (editable_ && !computed && columnEditable(mask_, index.column() + 1)) fl |= Qt::ItemIsEditable;
  return fl;
}

// ---- xbrowse ------------------------------------------------------------------------

namespace {

QIcon rowIcon(int kind) {
  QPixmap pm(20, 20);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::white);
  p.drawRect(3, 2, 13, 5);
  p.drawRect(3, 12, 13, 5);
  p.setPen(QPen(kind == 2 ? Qt::red : QColor(0, 100, 0), 2));
  if (kind == 1) {  // a row between two
    p.drawLine(10, 7, 10, 12);
    p.drawLine(7, 10, 13, 10);
  } else if (kind == 2) {
    p.drawLine(4, 3, 15, 16);
    p.drawLine(15, 3, 4, 16);
  } else {
    p.drawLine(6, 10, 14, 10);
    p.drawLine(11, 7, 14, 10);
    p.drawLine(11, 13, 14, 10);
  }
  return QIcon(pm);
}

}  // namespace

// The grid's table: Tab and Backtab go along the line and on to the next
// (previous) line, as the grid says, and leave the grid where it says so,
// from a cell as from the cell's open editor.
class GridView : public QTableView {
 public:
  explicit GridView(xbrowse* owner) : QTableView(owner), owner_(owner) {}

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override {
    if (action == MoveNext || action == MovePrevious) {
      const QModelIndex to = owner_->nextCell(currentIndex(), action == MoveNext);
      // No cell: the key goes on to the window's focus chain.
      if (!to.isValid()) leaving_ = action == MoveNext ? 1 : -1;
      return to;
    }
    return QTableView::moveCursor(action, modifiers);
  }
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override {
    leaving_ = 0;
    QTableView::closeEditor(editor, hint);
    // The view takes no key here (the editor had it): the grid is left as
    // a Tab in the cell would leave it.
    if (leaving_ != 0 && (hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem))
      QAbstractScrollArea::focusNextPrevChild(leaving_ > 0);
    leaving_ = 0;
  }

 private:
  xbrowse* owner_;
  int leaving_ = 0;
};

xbrowse::xbrowse(QWidget* parent, const QString& name) : QWidget(parent) {
  setObjectName(name);
  model_ = new CursorModel(this);
  grid_ = new GridView(this);
  grid_->setObjectName(QStringLiteral("Grid1"));
  grid_->setModel(model_);
  grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  grid_->installEventFilter(this);
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { lastFocused_ = now; });
  connect(grid_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& i) {
    if (!i.isValid()) return;
    // The visible row and the column of the new cell.
    const int top = grid_->rowAt(0);
    pactiverow = i.row() - (top < 0 ? 0 : top) + 1;
    pactivecol = i.column() + 1;
    if (kv::Cursor* c = cursor()) (void)gotoRowNumber(*c, i.row() + 1);
  });
  auto make = [this](const char* n, const char* tip, int kind) {
    return pictureButton(this, QString::fromLatin1(n), rowIcon(kind), QString::fromUtf8(tip));
  };
  insert_ = make("Scmdbtn1", "插入一行", 1);
  delete_ = make("Scmdbtn2", "刪除一行", 2);
  copy_ = make("Scmdbtn3", "覆製一行", 3);
  for (scmdbtn* b : {insert_, delete_, copy_}) b->installEventFilter(this);
  connect(insert_, &QPushButton::clicked, this, [this] { if (rowButtonsAllowed()) insertRow(); });
  connect(delete_, &QPushButton::clicked, this, [this] { if (rowButtonsAllowed()) deleteRow(); });
  connect(copy_, &QPushButton::clicked, this, [this] { if (rowButtonsAllowed()) copyRow(); });
  auto* side = new QVBoxLayout;
  side->addWidget(insert_);
  side->addWidget(delete_);
  side->addWidget(copy_);
  side->addStretch();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(grid_, 1);
  row->addLayout(side);
}

// The children go after this body, and their going moves the focus: the
// watch must be gone by then.
xbrowse::~xbrowse() { QObject::disconnect(focusWatch_); }

stdforms* xbrowse::form() const { return formOf(this); }

kv::Cursor* xbrowse::cursor() const {
  stdforms* f = form();
  return f && f->workspace() ? f->workspace()->cursor(pbrowselect) : nullptr;
}

void xbrowse::setSource(const std::string& alias, std::vector<GridColumn> columns) {
  pbrowselect = alias;
  columns_ = std::move(columns);
  model_->setDateOrder(runDateOrder(this));
  model_->setSource(cursor(), columns_);
  kv::Cursor* c = cursor();
  for (size_t i = 0; i < columns_.size(); ++i) {
    const int col = static_cast<int>(i);
    if (!columns_[i].mask.empty()) {
      grid_->setItemDelegateForColumn(col, new MaskColumnDelegate(grid_, columns_[i].mask));
      continue;
    }
    const int fi = c && !columns_[i].compute ? c->fieldIndex(columns_[i].field) : -1;
    if (fi < 0) continue;
    const kv::CursorField& f = c->fields()[static_cast<size_t>(fi)];
    if (f.type == 'C' || f.type == 'D')
      grid_->setItemDelegateForColumn(
          col, new EntryColumnDelegate(grid_, f.type == 'C' ? f.width : -1, f.type == 'D'));
  }
}

bool xbrowse::rowButtonsAllowed() const {
  const stdforms* f = form();
  return !f || takesInput(f->pcondflag());
}

void xbrowse::refreshGrid() {
  model_->setDateOrder(runDateOrder(this));
  // The window's state changed under a grid that holds the focus (修改 by its
  // access key from the grid, a save or an undo): the grid takes input from
  // now on, or no longer, as if it had been entered anew.
  if (!entering_) {
    const stdforms* f = form();
    const bool takes = cursor() && (!f || takesInput(f->pcondflag()));
    if (model_->editable() && !takes) {
      model_->setEditable(false, pbrowmark);
    } else if (!model_->editable() && takes && holdsFocus()) {
      enterGrid();
      return;
    }
  }
  if (model_->cursor() != cursor()) model_->setSource(cursor(), columns_);
  else model_->reload();
}

bool xbrowse::holdsFocus() const {
  const QWidget* now = grid_->window() ? grid_->window()->focusWidget() : nullptr;
  return now && (now == grid_ || grid_->isAncestorOf(now));
}

bool xbrowse::lineBlank(int row) const {
  for (int col = 0; col < model_->columnCount(); ++col) {
    const GridColumn& gc = columns_[static_cast<size_t>(col)];
    // The line number is given, not typed.
    if (gc.compute || gc.field == "line_no" || gc.field == "no") continue;
    if (!(model_->flags(model_->index(row, col)) & Qt::ItemIsEditable)) continue;
    const kv::Value v = model_->value(row, col);
    switch (v.kind()) {
      case kv::Value::Kind::kText:
        if (!kv::text::trim(v.asText()).empty()) return false;
        break;
      case kv::Value::Kind::kDecimal:
        if (!v.asDecimal().isZero()) return false;
        break;
      case kv::Value::Kind::kInt:
        if (v.asInt() != 0) return false;
        break;
      case kv::Value::Kind::kDate:
        if (!v.asDate().isEmpty()) return false;
        break;
      case kv::Value::Kind::kBool:
        if (v.asBool()) return false;
        break;
      default: break;
    }
  }
  return true;
}

bool xbrowse::appendLine() {
  kv::Cursor* c = cursor();
  if (!c || !addsLines || !model_->editable() || !c->goBottom().ok() || !c->append().ok()) return false;
  refreshGrid();
  return true;
}

QModelIndex xbrowse::nextCell(const QModelIndex& from, bool forward) {
  // Only while the grid takes input: its editable cells in line order;
  // otherwise Tab leaves the grid.
  if (!model_->editable() || !from.isValid()) return {};
  const int columns = model_->columnCount();
  auto editable = [&](int row, int col) { return bool(model_->flags(model_->index(row, col)) & Qt::ItemIsEditable); };
  bool any = false;
  for (int c = 0; c < columns && !any; ++c) any = editable(from.row(), c);
  if (!any) return {};
  int row = from.row(), col = from.column();
  for (;;) {
    col += forward ? 1 : -1;
    if (col >= columns) {
      col = 0;
      ++row;
    } else if (col < 0) {
      col = columns - 1;
      --row;
    }
    if (row < 0) return {};  // Backtab at the first cell leaves the grid
    if (row >= model_->rowCount()) {
      // Past the last line's last cell: a new line, as moving down makes,
      // after a line that holds something; from a blank line the grid is
      // left, so that Tab alone never piles up blank lines.
      if (lineBlank(from.row()) || !appendLine()) return {};
      row = model_->rowCount() - 1;
    }
    if (editable(row, col)) return model_->index(row, col);
    if (row == from.row() && col == from.column()) return from;
  }
}

void xbrowse::enterGrid() {
  stdforms* f = form();
  kv::Cursor* c = cursor();
  const bool entering = c && (!f || takesInput(f->pcondflag()));
  if (entering) {
    if (f && f->workspace()) (void)f->workspace()->select(pbrowselect);
    if (addsLines) (void)prepareGridEntry(*c);
  }
  model_->setEditable(entering, pbrowmark);
  entering_ = true;
  refreshGrid();
  entering_ = false;
  activateCell();
}

void xbrowse::activateCell() {
  if (model_->rowCount() == 0) return;
  const int top = std::max(0, grid_->rowAt(0));
  const int r = std::clamp(top + pactiverow - 1, 0, model_->rowCount() - 1);
  const int col = std::clamp(pactivecol - 1, 0, std::max(0, model_->columnCount() - 1));
  grid_->setCurrentIndex(model_->index(r, col));
}

void xbrowse::afterRowOperation(const kv::Status& st) {
  if (!st.ok() && form()) form()->ctx().msgbox("W" + st.message());
  kv::Cursor* c = cursor();
  auto p = c && !c->eof() ? rowPosition(*c) : kv::Result<int64_t>(int64_t{0});
  if (form()) form()->refreshForm();
  else refreshGrid();
  // The first column takes the focus, on the row the operation left current.
  if (p.ok() && p.value() > 0) grid_->setCurrentIndex(model_->index(static_cast<int>(p.value()) - 1, 0));
  grid_->setFocus(Qt::OtherFocusReason);
}

void xbrowse::insertRow() {
  kv::Cursor* c = cursor();
  if (!c) return;
  kv::Workspace* ws = form() ? form()->workspace() : nullptr;
  kv::Status st;
  {
    SelectAgain keep(ws, c);
    st = insertGridRow(*c);
  }
  afterRowOperation(st);
}

void xbrowse::deleteRow() {
  kv::Cursor* c = cursor();
  if (!c) return;
  kv::Workspace* ws = form() ? form()->workspace() : nullptr;
  const bool renumber = form() && shell::is(form()->ctx(), shell::mark::kRenumberLines, "0");
  kv::Status st;
  {
    SelectAgain keep(ws, c);
    st = deleteGridRow(*c, renumber);
  }
  afterRowOperation(st);
}

void xbrowse::copyRow() {
  kv::Cursor* c = cursor();
  if (!c) return;
  kv::Workspace* ws = form() ? form()->workspace() : nullptr;
  kv::Status st;
  {
    SelectAgain keep(ws, c);
    st = copyGridRow(*c);
  }
  afterRowOperation(st);
}

void xbrowse::setCodeEditor(int col, LookupProps props) {
  grid_->setItemDelegateForColumn(col - 1, new CodeColumnDelegate(grid_, std::move(props)));
}

bool xbrowse::eventFilter(QObject* o, QEvent* e) {
  if (o == grid_ && e->type() == QEvent::FocusIn) {
    auto* fe = static_cast<QFocusEvent*>(e);
    // Coming back from the grid's own cell editor or from another window is
    // no new entry.
    const bool fromEditor = lastFocused_ && lastFocused_ != grid_ && grid_->isAncestorOf(lastFocused_);
    if (fe->reason() != Qt::ActiveWindowFocusReason && fe->reason() != Qt::PopupFocusReason && !fromEditor)
      enterGrid();
  }
  if (o == grid_ && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    const QModelIndex i = grid_->currentIndex();
    if (k->key() == Qt::Key_Down && model_->editable() && i.isValid() && i.row() == model_->rowCount() - 1) {
      // Moving down past the last row appends a blank row.
      if (appendLine()) grid_->setCurrentIndex(model_->index(model_->rowCount() - 1, i.column()));
      return true;
    }
  }
  if ((o == insert_ || o == delete_ || o == copy_) && e->type() == QEvent::FocusIn && !rowButtonsAllowed()) {
    static_cast<QWidget*>(o)->clearFocus();
    return true;
  }
  return QWidget::eventFilter(o, e);
}

// ---- EntryColumnDelegate --------------------------------------------------------------

QWidget* EntryColumnDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
  auto* box = new stextbox(parent);
  box->setFrame(false);
  box->setFieldWidth(bytes_);
  box->setDateEntry(date_);
  return box;
}

bool EntryColumnDelegate::eventFilter(QObject* object, QEvent* event) {
  if (auto* box = qobject_cast<stextbox*>(object); box && box->refusesLeaving(event)) return true;
  return QStyledItemDelegate::eventFilter(object, event);
}

// ---- MaskColumnDelegate ---------------------------------------------------------------

QWidget* MaskColumnDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
  auto* box = new QLineEdit(parent);
  box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  box->setValidator(new NumberMaskValidator(mask_, box));
  return box;
}

// ---- CodeColumnDelegate ---------------------------------------------------------------

QWidget* CodeColumnDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
  auto* box = new bgetkey(parent, QStringLiteral("Bgetkey1"));
  box->props() = props_;
  return box;
}

bool CodeColumnDelegate::eventFilter(QObject* object, QEvent* event) {
  if (auto* box = qobject_cast<bgetkey*>(object); box && box->lookupOpen() &&
      (event->type() == QEvent::FocusOut || event->type() == QEvent::Hide))
    return false;
  return QStyledItemDelegate::eventFilter(object, event);
}

void CodeColumnDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  static_cast<bgetkey*>(editor)->setText(index.data(Qt::EditRole).toString());
}

void CodeColumnDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  auto* box = static_cast<bgetkey*>(editor);
  if (!box->checkBeforeCommit()) return;  // a refused code stays out of the cell
  model->setData(index, box->text(), Qt::EditRole);
}

}  // namespace kv::framework
