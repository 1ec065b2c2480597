#include "catalog/goods_query.h"

#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

#include "engine/big5.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/controls.h"
#include "framework/dialog_parts.h"
#include "framework/fgetkey.h"
#include "framework/form_state.h"
#include "framework/lookup_logic.h"

namespace kv::catalog {

namespace {

std::string b(const QString& s) { return kv::big5::fromUtf8(s.toStdString()); }
QString q(std::string_view stored) { return QString::fromStdString(kv::big5::toUtf8(kv::text::rtrim(stored))); }

// The window widths: the standard criteria alone, with C1 to C8 beside them,
// and with C9 to C15 as a third column.
int widthInPixels(GoodsQueryWidth w) {
  switch (w) {
    case GoodsQueryWidth::kNarrow: return 440;
    case GoodsQueryWidth::kMiddle: return 760;
    case GoodsQueryWidth::kWide: return 1080;
  }
  return 440;
}

const framework::LookupWindowSpec& lookgoodSpec() {
  using C = framework::LookupColumn;
  static const framework::LookupWindowSpec spec = [] {
    framework::LookupWindowSpec s{};
    s.name = "lookgood";
    s.caption = "貨品資料瀏覽視窗";
    s.source = framework::LookupSource::kCallerCursor;
    s.columns = {C{"貨品代號", "goodno"}, C{"貨品名稱", "goodname"}, C{"規     格", "spec"},
                 C{"主供應商", "supno"},  C{"原廠貨號", "sgoodno"},  C{"條碼編號", "gbarcode"}};
    s.centred = true;
    s.selectsView = false;
    return s;
  }();
  return spec;
}

// Enter in a box or in the grid is no press of OK: the buttons are no
// default buttons of the dialog.
void noDefaultButtons(QWidget* w) {
  for (QPushButton* b : w->findChildren<QPushButton*>()) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
}

// The browse list in its present order as a read-only table model; the
// marked sort column is painted in its header and cells.
class BrowseModel : public QAbstractTableModel {
 public:
  BrowseModel(const GoodsBrowseList& list, QObject* parent) : QAbstractTableModel(parent), list_(list) {}
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : list_.rowCount(); }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(goodsBrowseColumns().size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return q(list_.cell(index.row(), index.column()));
    if (role == Qt::BackgroundRole && index.column() == list_.markedColumn()) return QBrush(QColor(128, 255, 128));
    if (role == Qt::TextAlignmentRole) {
      // Prices, costs and quantities stand right-aligned.
      const std::string_view field = goodsBrowseColumns()[static_cast<size_t>(index.column())].field;
      for (std::string_view number : {"listprice", "quantity", "safeqty", "cost", "scost"})
        if (field == number) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    return {};
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal) return QAbstractTableModel::headerData(section, o, role);
    if (role == Qt::DisplayRole) return QString::fromUtf8(goodsBrowseColumns()[static_cast<size_t>(section)].caption);
    if (role == Qt::BackgroundRole && section == list_.markedColumn()) return QBrush(QColor(236, 236, 255));
    return {};
  }
  // The list changed its order or its mark.
  void reshow() {
    beginResetModel();
    endResetModel();
  }

 private:
  const GoodsBrowseList& list_;
};

}  // namespace

// ---- lookgood ---------------------------------------------------------------------

lookgood::lookgood(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent)
    : LookupWindow(ctx, ws, lookgoodSpec(), parent) {
  setObjectName(QStringLiteral("lookgood"));
}

kv::Status lookgood::start() { return LookupWindow::start(std::string(), 5, 20); }

std::string lookgood::goodsResult() const {
  if (!released() || result() == framework::kNoShow) return std::string(kGoodsPickQuit);
  return result();
}

// ---- goodsfmt ---------------------------------------------------------------------

goodsfmt::goodsfmt(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent)
    : stdforms(ctx, QStringLiteral("stdforms"), parent), cGoodno_(kGoodsQueryStart) {
  setObjectName(QStringLiteral("goodsfmt"));
  setWindowTitle(QStringLiteral("貨品資料查詢選擇"));
  setModal(true);
  setWorkspace(&ws);
  state().pcondflag = framework::kEditing;
  ppointer.clear();
}

QLineEdit* goodsfmt::numberBox() const { return number_->text(); }
QLineEdit* goodsfmt::supplierBox() const { return supplier_->text(); }
QLineEdit* goodsfmt::nameBox() const { return name_; }
QLineEdit* goodsfmt::specBox() const { return spec_; }
QLineEdit* goodsfmt::factoryBox() const { return factory_; }
QLineEdit* goodsfmt::barcodeBox() const { return barcode_; }
QLineEdit* goodsfmt::userBox(int n) const { return user_.at(static_cast<size_t>(n - 1)); }
framework::slabel* goodsfmt::userLabel(int n) const { return userLabels_.at(static_cast<size_t>(n - 1)); }

void goodsfmt::createControls() {
  auto* grid = new QGridLayout;
  int labels = 0;
  auto label = [&](const QString& text, int row, int col) {
    auto* l = new framework::slabel(this, QStringLiteral("Slabel%1").arg(++labels));
    l->setText(text);
    grid->addWidget(l, row, col);
    return l;
  };
  // Bare boxes bound to no field, each taking at most its bytes of Big5 text.
  auto widthBox = [this](const QString& name, int bytes) {
    auto* box = new framework::stextbox(this, name);
    box->setFieldWidth(bytes);
    return box;
  };
  label(QStringLiteral("貨品代號"), 0, 0);
  number_ = framework::lookupField(this, QStringLiteral("Fgetkey1"), "seekgood", kGoodsAlias, kGoodsOrder, "goodno", 20);
  numberBox()->setMaxLength(kQueryGoodnoWidth);
  grid->addWidget(number_, 0, 1);
  label(QStringLiteral("貨品名稱"), 1, 0);
  name_ = widthBox(QStringLiteral("Stextbox1"), kQueryTextBox);
  grid->addWidget(name_, 1, 1);
  label(QStringLiteral("規        格"), 2, 0);
  spec_ = widthBox(QStringLiteral("Stextbox2"), kQueryTextBox);
  grid->addWidget(spec_, 2, 1);
  label(QStringLiteral("主供應商"), 3, 0);
  supplier_ = framework::lookupField(this, QStringLiteral("Fgetkey2"), "seeksup", "sup", "supn", "supno", 20);
  supplierBox()->setMaxLength(kQuerySupnoWidth);
  grid->addWidget(supplier_, 3, 1);
  label(QStringLiteral("原廠貨號"), 4, 0);
  factory_ = widthBox(QStringLiteral("Stextbox3"), kQuerySgoodnoBox);
  grid->addWidget(factory_, 4, 1);
  label(QStringLiteral("條碼編號"), 5, 0);
  barcode_ = widthBox(QStringLiteral("Stextbox4"), kQueryBarcodeWidth);
  grid->addWidget(barcode_, 5, 1);
  label(QStringLiteral("貨品類別"), 6, 0);
  kind_ = new framework::combo(this, QStringLiteral("Combo1"));
  kind_->addEntry(QString(), std::string());
  for (const std::string& k : goodsCategories(*workspace())) kind_->addEntry(q(k), k);
  kind_->setCurrentIndex(0);
  grid->addWidget(kind_, 6, 1);

  // C1 to C8 beside the standard criteria, C9 to C15 in a third column.
  const std::vector<GoodsUserField> fields = goodsUserFields(ctx());
  for (const GoodsUserField& u : fields) {
    const int row = u.n <= 8 ? u.n - 1 : u.n - 9;
    const int col = u.n <= 8 ? 2 : 4;
    auto* l = new framework::slabel(this, QStringLiteral("Ulabel%1").arg(u.n));
    l->setText(QString::fromStdString(u.label));
    auto* box = new framework::stextbox(this, QStringLiteral("Udcname%1").arg(u.n));
    l->setVisible(u.shown);
    box->setVisible(u.shown);
    grid->addWidget(l, row, col);
    grid->addWidget(box, row, col + 1);
    userLabels_.push_back(l);
    user_.push_back(box);
  }
  width_ = goodsQueryWidth(fields);

  auto* buttons = new QGridLayout;
  buttons->setColumnStretch(0, 1);
  framework::okQuitButtons(this, buttons, 0, 1, [this] { runOk(); }, [this] { runQuit(); });
  auto* box = new QVBoxLayout(this);
  box->addLayout(grid);
  box->addLayout(buttons);
  setFixedWidth(widthInPixels(width_));
  noDefaultButtons(this);

  // The boxes are bound to no field, so their text changes only by typing
  // and by a lookup window's pick, which counts as typed.
  std::vector<QLineEdit*> boxes = {numberBox(), supplierBox(), nameBox(), specBox(), factoryBox(), barcodeBox()};
  boxes.insert(boxes.end(), user_.begin(), user_.end());
  for (QLineEdit* e : boxes) {
    connect(e, &QLineEdit::textChanged, this, [this, e] { boxChanged(e); });
    e->installEventFilter(this);
  }
  connect(kind_, &QComboBox::currentIndexChanged, this, [this] { boxChanged(kind_); });
}

void goodsfmt::showEvent(QShowEvent* e) {
  stdforms::showEvent(e);
  if (QScreen* s = screen()) move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

// Enter in a box leaves it as Tab does (so a code box runs its check) and
// presses no button.
bool goodsfmt::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(o)) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      focusNextChild();
      return true;
    }
  }
  return stdforms::eventFilter(o, e);
}

std::vector<QWidget*> goodsfmt::otherCriteria() const {
  std::vector<QWidget*> out = {supplier_, name_, spec_, factory_, barcode_, kind_};
  out.insert(out.end(), user_.begin(), user_.end());
  return out;
}

void goodsfmt::boxChanged(QWidget* box) {
  bool nowBlank = true;
  if (box == kind_) nowBlank = kv::text::trim(kind_->currentData().toByteArray().toStdString()).empty();
  else if (auto* e = qobject_cast<QLineEdit*>(box)) nowBlank = kv::text::trim(b(e->text())).empty();
  const CriteriaEnables on = enablesAfterChange(box == numberBox(), nowBlank);
  number_->setEnabled(on.number);
  for (QWidget* w : otherCriteria()) w->setEnabled(on.others);
}

GoodsCriteria goodsfmt::criteria() const {
  GoodsCriteria c;
  c.goodno = b(numberBox()->text());
  c.goodname = b(name_->text());
  c.spec = b(spec_->text());
  c.supno = b(supplierBox()->text());
  c.sgoodno = b(factory_->text());
  c.gbarcode = b(barcode_->text());
  c.kindno = kind_->currentData().toByteArray().toStdString();
  for (size_t i = 0; i < user_.size() && i < c.udcname.size(); ++i) c.udcname[i] = b(user_[i]->text());
  return c;
}

void goodsfmt::runOk() {
  // The boxes' own checks, in case the button was reached without leaving
  // them: an unknown goods number or supplier stops here with its message.
  if (!number_->text()->checkOnLeave()) return;
  if (kv::text::trim(b(numberBox()->text())).empty() && !supplier_->text()->checkOnLeave()) return;
  auto pick = pickList ? pickList : [this](kv::Cursor&) {
    lookgood list(ctx(), *workspace(), this);
    if (kv::Status st = list.start(); !st.ok()) {
      ctx().msgbox("W" + kv::big5::toUtf8(st.message()));
      return std::string(kGoodsPickQuit);
    }
    list.exec();
    return list.goodsResult();
  };
  kv::Result<GoodsQueryAnswer> got = runGoodsSearch(ctx(), *workspace(), criteria(), pick);
  if (!got.ok()) {
    ctx().msgbox("W" + kv::big5::toUtf8(got.status().message()));
    return;
  }
  if (!got->closes) return;
  cGoodno_ = got->cGoodno;
  release();
}

void goodsfmt::runQuit() {
  cancelled_ = true;
  cGoodno_ = kGoodsQueryStart;
  release();
}

// ---- lookgoodbrs ------------------------------------------------------------------

lookgoodbrs::lookgoodbrs(shell::RuntimeContext& ctx, kv::Workspace& ws, std::string cTfilebrs, std::string& cGoodno,
                         QWidget* parent)
    : stdforms(ctx, QStringLiteral("stdforms"), parent), cTfilebrs_(std::move(cTfilebrs)), cGoodno_(cGoodno) {
  setObjectName(QStringLiteral("lookgoodbrs"));
  setWindowTitle(QStringLiteral("貨品基本資料瀏覽"));
  setModal(true);
  setWorkspace(&ws);
  state().pcondflag = framework::kEditing;
  pgetkey.clear();
  ppointer.clear();
}

QLineEdit* lookgoodbrs::quickBox() const { return quick_; }

void lookgoodbrs::createControls() {
  if (kv::Cursor* listed = workspace()->selected()) {
    if (kv::Status st = list_.load(ctx(), *listed); !st.ok()) ctx().msgbox("W" + kv::big5::toUtf8(st.message()));
  }
  auto* grid = new QGridLayout(this);
  grid_ = new GoodsBrowseGrid(this);
  grid_->setObjectName(QStringLiteral("Grid1"));
  model_ = new BrowseModel(list_, grid_);
  grid_->setModel(model_);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionMode(QAbstractItemView::NoSelection);  // the current row is not painted
  grid_->installEventFilter(this);
  connect(grid_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
    if (i.column() > 1) return;
    grid_->setCurrentCell(i.row(), i.column());
    pickCurrent();
  });
  grid->addWidget(grid_, 0, 0, 1, 6);

  std::vector<std::pair<QString, std::string>> entries;
  for (const GoodsSortEntry& e : goodsSortEntries()) entries.emplace_back(QString::fromUtf8(e.entry), e.field);
  const framework::SortFindRow row = framework::sortFindRow(this, grid, 1, QStringLiteral("速        查"), entries);
  sort_ = row.sort;
  quick_ = row.quick;
  framework::okQuitButtons(this, grid, 1, 4, [this] { pickCurrent(); }, [this] { quit(); });
  resize(1000, 560);
  noDefaultButtons(this);

  sortBy(QString::fromUtf8(goodsSortEntries().front().entry));
  connect(sort_, &QComboBox::textActivated, this, [this](const QString& s) { sortBy(s); });
  // A typed text that is no entry: the entries themselves come through textActivated.
  connect(sort_->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    if (sort_->findText(sort_->currentText()) < 0) sortBy(sort_->currentText());
  });
  connect(quick_, &QLineEdit::editingFinished, this, [this] { quickFindLeft(); });
}

int GoodsBrowseGrid::currentRow() const {
  const QModelIndex i = currentIndex();
  return i.isValid() ? i.row() : -1;
}

int GoodsBrowseGrid::currentColumn() const {
  const QModelIndex i = currentIndex();
  return i.isValid() ? i.column() : -1;
}

void GoodsBrowseGrid::setCurrentCell(int row, int col) {
  setCurrentIndex(model() ? model()->index(row, col) : QModelIndex());
}

QString lookgoodbrs::shownCell(int row, int col) const {
  return model_->data(model_->index(row, col), Qt::DisplayRole).toString();
}

bool lookgoodbrs::cellMarked(int row, int col) const {
  return model_->data(model_->index(row, col), Qt::BackgroundRole).isValid();
}

void lookgoodbrs::reshow() { static_cast<BrowseModel*>(model_)->reshow(); }

void lookgoodbrs::sortBy(const QString& entry) {
  const int column = std::max(grid_->currentColumn(), 0);
  const bool known = list_.sortBy(entry.toStdString());
  reshow();
  if (list_.rowCount() == 0) return;
  if (known) {
    grid_->setCurrentCell(0, list_.orderColumn());
    grid_->setFocus();
  } else {
    grid_->setCurrentCell(0, column);
  }
}

void lookgoodbrs::quickFindLeft() {
  const int column = list_.orderColumn();
  grid_->setCurrentCell(0, column);
  const std::string typed = b(quick_->text());
  if (kv::text::trim(typed).empty()) return;
  const int at = list_.quickFind(typed);
  // Every key smaller: the list stands after its last row, no row current.
  if (at < list_.rowCount()) grid_->setCurrentCell(at, column);
  else grid_->setCurrentCell(-1, column);
  grid_->setFocus();
  grid_->viewport()->update();
}

void lookgoodbrs::pickCurrent() {
  cGoodno_ = list_.goodnoAt(grid_->currentRow());
  release();
}

void lookgoodbrs::quit() { release(); }

bool lookgoodbrs::eventFilter(QObject* o, QEvent* e) {
  if (o == grid_ && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      if (grid_->currentColumn() == 0) pickCurrent();
      return true;  // Enter in another column picks nothing
    }
  }
  return stdforms::eventFilter(o, e);
}

// ---- Entry points -----------------------------------------------------------------

std::string runGoodsQuery(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent, bool* cancelled) {
  goodsfmt w(ctx, ws, parent);
  w.create();
  w.exec();
  const bool quit = w.cancelled() || !w.released();
  if (cancelled) *cancelled = quit;
  return quit ? std::string(kGoodsQueryStart) : w.cGoodno();
}

std::string runGoodsBrowse(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent) {
  std::string cGoodno(kGoodsNoneFound);
  kv::Result<std::string> got = withGoodsBrowseList(ctx, ws, [&](const std::string& cTfilebrs) {
    lookgoodbrs w(ctx, ws, cTfilebrs, cGoodno, parent);
    w.create();
    w.exec();
    return cGoodno;
  });
  if (!got.ok()) {
    ctx.msgbox("W" + kv::big5::toUtf8(got.status().message()));
    return std::string(kGoodsNoneFound);
  }
  return cGoodno;
}

}  // namespace kv::catalog
