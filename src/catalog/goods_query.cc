/*
 * Shows the modal windows that let a user find one goods item, and returns its number to the
 * caller; the matching itself is left to goods_query_logic. For a query, the typed boxes are
 * gathered as Big5 bytes and handed to runGoodsSearch together with a callback that opens the pick
 * list over the result table when several rows match. The outcome is stored in the window before
 * it is released, so the caller reads it after exec() returns. The browse works differently: its
 * window writes the picked number through a reference into a string owned by the caller.
 */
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
#include "shell/settings_positions.h"

namespace kv::catalog {

namespace {

// Stored values are Big5, so whatever is typed has to pass through here before it is compared with
// them or measured against a field width.
std::string b(const QString& s) { return kv::big5::fromUtf8(s.toStdString()); }
// Trailing blanks are padding of the stored field and are dropped before display.
QString q(std::string_view stored) { return QString::fromStdString(kv::big5::toUtf8(kv::text::rtrim(stored))); }

// The window widths: the standard criteria alone, with C1 to C8 beside them,
// and with C9 to C15 as a third column.
int widthInPixels(GoodsQueryWidth w) {
  switch (w) {
    case GoodsQueryWidth::kNarrow: return 440;
    case GoodsQueryWidth::kMiddle: return 760;
    case GoodsQueryWidth::kWide: return 1080;
  }
  // Every enumerator returns above; this covers only a value outside the enumeration.
  return 440;
}

const framework::LookupWindowSpec& lookgoodSpec() {
  using C = framework::LookupColumn;
  // Built on the first call and kept for the life of the program, so the reference handed out
  // stays valid for every pick list.
  static const framework::LookupWindowSpec spec =
      resultListSpec("lookgood", "貨品資料瀏覽視窗",
                     {C{"貨品代號", "goodno"}, C{"貨品名稱", "goodname"}, C{"規     格", "spec"},
                      C{"主供應商", "supno"}, C{"原廠貨號", "sgoodno"}, C{"條碼編號", "gbarcode"}});
  return spec;
}

}  // namespace

// ---- lookgood ---------------------------------------------------------------------

lookgood::lookgood(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent)
    : ResultPickList(ctx, ws, lookgoodSpec(), std::string(kGoodsPickQuit), parent) {}

// ---- goodsfmt ---------------------------------------------------------------------

goodsfmt::goodsfmt(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent)
    : stdforms(ctx, QStringLiteral("stdforms"), parent), cGoodno_(kGoodsQueryStart) {
  asQueryWindow(*this, QStringLiteral("goodsfmt"), QStringLiteral("貨品資料查詢選擇"), ws);
}

// The edit inside the lookup field. Like the other box accessors it is usable only after
// createControls has made the controls.
QLineEdit* goodsfmt::numberBox() const { return number_->text(); }
QLineEdit* goodsfmt::supplierBox() const { return supplier_->text(); }
QLineEdit* goodsfmt::nameBox() const { return name_; }
QLineEdit* goodsfmt::specBox() const { return spec_; }
QLineEdit* goodsfmt::factoryBox() const { return factory_; }
QLineEdit* goodsfmt::barcodeBox() const { return barcode_; }
// n counts from 1, so C1 is element 0. at() throws for a number outside the list, and for every
// number before createControls has filled it.
QLineEdit* goodsfmt::userBox(int n) const { return user_.at(static_cast<size_t>(n - 1)); }
framework::slabel* goodsfmt::userLabel(int n) const { return userLabels_.at(static_cast<size_t>(n - 1)); }

// Creation order matters here: Qt's default tab order follows it, and Enter moves along that order
// in eventFilter.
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
  // setMaxLength counts characters, whereas setFieldWidth counts bytes; the number gets its final
  // width in bytes from pad in runGoodsSearch.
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
  // The leading entry carries empty data, so a category counts as a criterion only once one is
  // chosen.
  kind_->addEntry(QString(), std::string());
  // Each entry shows readable text but carries the stored bytes, because the search compares the
  // category without padding it.
  for (const std::string& k : goodsCategories(*workspace())) kind_->addEntry(q(k), k);
  kind_->setCurrentIndex(0);
  grid->addWidget(kind_, 6, 1);

  // C1 to C8 beside the standard criteria, C9 to C15 in a third column.
  const std::vector<GoodsUserField> fields = goodsUserFields(ctx());
  for (const GoodsUserField& u : fields) {
    // C8 lands in row 7, column 2 and C9 starts again at row 0, column 4; each box sits one column
    // to the right of its label.
    const int row = u.n <= 8 ? u.n - 1 : u.n - 9;
    const int col = u.n <= 8 ? 2 : 4;
    auto* l = new framework::slabel(this, QStringLiteral("Ulabel%1").arg(u.n));
    l->setText(QString::fromStdString(u.label));
    auto* box = new framework::stextbox(this, QStringLiteral("Udcname%1").arg(u.n));
    // A switched-off field still gets its label and box, so positions in user_ keep matching the
    // field numbers. Its box cannot be typed into and Qt's layout gives it no room.
    l->setVisible(u.shown);
    box->setVisible(u.shown);
    grid->addWidget(l, row, col);
    grid->addWidget(box, row, col + 1);
    userLabels_.push_back(l);
    user_.push_back(box);
  }
  width_ = goodsQueryWidth(fields);

  layOutQueryWindow(*this, grid, [this] { runOk(); }, [this] { runQuit(); });
  setFixedWidth(widthInPixels(width_));

  // The boxes are bound to no field, so their text changes only by typing
  // and by a lookup window's pick, which counts as typed.
  std::vector<QLineEdit*> boxes = {numberBox(), supplierBox(), nameBox(), specBox(), factoryBox(), barcodeBox()};
  // Signals are connected only now that all controls exist, since boxChanged touches every one of
  // them.
  boxes.insert(boxes.end(), user_.begin(), user_.end());
  for (QLineEdit* e : boxes) {
    connect(e, &QLineEdit::textChanged, this, [this, e] { boxChanged(e); });
    e->installEventFilter(this);
  }
  connect(kind_, &QComboBox::currentIndexChanged, this, [this] { boxChanged(kind_); });
}

void goodsfmt::showEvent(QShowEvent* e) {
  stdforms::showEvent(e);
  // Centres the window on the part of the screen left free by task bars: a window 440 wide starts
  // 220 left of the centre.
  if (QScreen* s = screen()) move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

// Enter in a box leaves it as Tab does (so a code box runs its check) and
// presses no button.
bool goodsfmt::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::KeyPress && qobject_cast<QLineEdit*>(o)) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Qt passes over disabled and hidden widgets here, so after a goods number is typed the
      // switched-off criteria are skipped.
      focusNextChild();
      return true;
    }
  }
  return stdforms::eventFilter(o, e);
}

// Every criterion except the goods number. A new box must be added here too, or it stays enabled
// while a number is typed.
std::vector<QWidget*> goodsfmt::otherCriteria() const {
  std::vector<QWidget*> out = {supplier_, name_, spec_, factory_, barcode_, kind_};
  out.insert(out.end(), user_.begin(), user_.end());
  return out;
}

void goodsfmt::boxChanged(QWidget* box) {
  bool nowBlank = true;
  // The drop-down is judged by the bytes it carries, not by its shown text. A widget that is
  // neither the drop-down nor a line edit counts as blank and so enables everything.
  if (box == kind_) nowBlank = kv::text::trim(kind_->currentData().toByteArray().toStdString()).empty();
  else if (auto* e = qobject_cast<QLineEdit*>(box)) nowBlank = kv::text::trim(b(e->text())).empty();
  // The comparison is with the inner edit, so callers pass numberBox() and not numberField().
  const CriteriaEnables on = enablesAfterChange(box == numberBox(), nowBlank);
  number_->setEnabled(on.number);
  // Disabling a box keeps its text, and criteria() reads disabled boxes as well.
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
  // Element 0 is C1. Values go over exactly as typed; trimming and padding are left to
  // GoodsConditions::build.
  for (size_t i = 0; i < user_.size() && i < c.udcname.size(); ++i) c.udcname[i] = b(user_[i]->text());
  return c;
}

void goodsfmt::runOk() {
  // The boxes' own checks, in case the button was reached without leaving
  // them: an unknown goods number or supplier stops here with its message.
  if (!number_->text()->checkOnLeave()) return;
  // The supplier is checked only without a goods number, because a number alone decides the
  // answer.
  if (kv::text::trim(b(numberBox()->text())).empty() && !supplier_->text()->checkOnLeave()) return;
  // A pickList set from outside replaces the window. The default ignores its cursor argument,
  // since lookgood works on the workspace's current cursor, which is the result table at that
  // moment.
  auto pick = pickList ? pickList : [this](kv::Cursor&) {
    lookgood list(ctx(), *workspace(), this);
    if (kv::Status st = list.start(); !st.ok()) {
      ctx().msgbox("W" + st.message());
      // A list that cannot start counts as quit: the query still closes, with 10 blanks as its
      // number.
      return std::string(kGoodsPickQuit);
    }
    list.exec();
    return list.goodsResult();
  };
  kv::Result<GoodsQueryAnswer> got = runGoodsSearch(ctx(), *workspace(), criteria(), pick);
  if (!got.ok()) {
    ctx().msgbox("W" + got.status().message());
    return;
  }
  // Without any criterion the window stays open; after an error it does too, with the boxes
  // untouched.
  if (!got->closes) return;
  cGoodno_ = got->cGoodno;
  release();
}

void goodsfmt::runQuit() {
  cancelled_ = true;
  // Both values are set before release(), as the caller reads them once the window has gone.
  cGoodno_ = kGoodsQueryStart;
  release();
}

// ---- lookgoodbrs ------------------------------------------------------------------

lookgoodbrs::lookgoodbrs(shell::RuntimeContext& ctx, kv::Workspace& ws, std::string cTfilebrs, std::string& cGoodno,
                         QWidget* parent)
    : BrowseWindow(ctx, ws, QStringLiteral("lookgoodbrs"), QStringLiteral("貨品基本資料瀏覽"),
                   QStringLiteral("速        查"), goodsBrowseSpec(), std::move(cTfilebrs), cGoodno, goodsBrowseNames(ws),
                   parent) {}

void lookgoodbrs::createControls() {
  // The base class has to build the grid before its columns can be hidden. Hiding, unlike
  // removing, leaves the other column numbers as they are.
  BrowseWindow::createControls();
  if (shell::costBoxesShown(ctx())) return;
  for (const char* field : {"cost", "scost"}) grid()->setColumnHidden(goodsBrowseColumnOf(field), true);
}

// ---- Entry points -----------------------------------------------------------------

std::string runGoodsQuery(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent, bool* cancelled) {
  goodsfmt w(ctx, ws, parent);
  w.create();
  w.exec();
  // A window closed without release() also counts as quit, so its number is not used.
  const bool quit = w.cancelled() || !w.released();
  if (cancelled) *cancelled = quit;
  return quit ? std::string(kGoodsQueryStart) : w.cGoodno();
}

std::string runGoodsBrowse(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent) {
  // Declared outside the callback because the window holds a reference to it. The 20 blanks set
  // here are what a quit leaves.
  std::string cGoodno(kGoodsNoneFound);
  kv::Result<std::string> got = withBrowsedCursor(ws, kGoodsAlias, [&](const std::string& cTfilebrs) {
    lookgoodbrs w(ctx, ws, cTfilebrs, cGoodno, parent);
    w.create();
    w.exec();
    return cGoodno;
  });
  if (!got.ok()) {
    ctx.msgbox("W" + got.status().message());
    return std::string(kGoodsNoneFound);
  }
  return cGoodno;
}

}  // namespace kv::catalog
