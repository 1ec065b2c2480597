/*
 * Lets the user find a knowledge-base case by number or supplier category, or by browsing the
 * stored cases, and hands the answer back through ctx.cWayno. Both entry points reset ctx.cWayno
 * first, then create and run a modal window, and return whatever the window left there. In the
 * query window the two criteria boxes switch each other on and off as they change, and OK passes
 * both values to runCaseSearch, which gets the pick list as a callback. Typed text is converted to
 * Big5 before it reaches the search, and stored text is converted back for display.
 */
#include "catalog/wkway_query.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include "catalog/goods_query_logic.h"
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

// The pair for crossing between screen and table: b gives stored Big5 bytes without trimming,
// while q drops the padding on the right of a fixed-width field before converting to UTF-8.
std::string b(const QString& s) { return kv::big5::fromUtf8(s.toStdString()); }
QString q(std::string_view stored) { return QString::fromStdString(kv::big5::toUtf8(kv::text::rtrim(stored))); }

const framework::LookupWindowSpec& lookwkwaySpec() {
  using C = framework::LookupColumn;
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const framework::LookupWindowSpec spec = [] {
    C ask{"問題描述", "askmemo"}, sos{"解決描述", "wksos"};
    ask.headBytes = sos.headBytes = 50;
    // supkindno is used twice: once shown as the bare code, once as the key into supkind that
    // fetches skindname for the name column.
    return resultListSpec("lookwkway", "參考客服資料瀏覽視窗",
                          {C{"序號", "wayno"}, C{"標題", "wkmain"}, C{"大分類", "bkindno"}, C{"中分類", "mkindno"},
                           C{"廠商類別", "supkindno"},
                           C{"類別名稱", "supkindno", nullptr, "supkind", "supkindno", "skindname"},
                           C{"細分類", "skindno"}, ask, sos});
  }();
  return spec;
}

}  // namespace

// ---- lookwkway ------------------------------------------------------------------

lookwkway::lookwkway(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent)
    : ResultPickList(ctx, ws, lookwkwaySpec(), framework::kNoShow, parent) {}

// ---- wkwaysfmt ------------------------------------------------------------------

wkwaysfmt::wkwaysfmt(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent)
    : stdforms(ctx, QStringLiteral("stdforms"), parent) {
  asQueryWindow(*this, QStringLiteral("wkwaysfmt"), QStringLiteral("參考客服資料查詢視窗"), ws);
}

QLineEdit* wkwaysfmt::numberBox() const { return number_->text(); }
QString wkwaysfmt::categoryName() const { return name_->text(); }

// The blank first entry carries an empty code, so no choice comes back as an empty string.
std::string wkwaysfmt::chosenCategory() const { return category_->currentData().toByteArray().toStdString(); }

void wkwaysfmt::createControls() {
  // The number box checks the caller's wkway: bring it up to what other
  // workstations have stored since the form read it.
  if (kv::Cursor* c = workspace()->cursor(kWkwayAlias)) (void)c->refresh();
  auto* grid = new QGridLayout;
  auto label = [&](int n, const QString& text, int row) {
    auto* l = new framework::slabel(this, QStringLiteral("Slabel%1").arg(n));
    l->setText(text);
    grid->addWidget(l, row, 0);
  };
  label(1, QStringLiteral("序        號"), 0);
  // numberBox() reads through number_, so this assignment has to come before the first use of
  // numberBox() below.
  number_ = framework::lookupField(this, QStringLiteral("Fgetkey1"), "seekwkway", kWkwayAlias, kWkwayOrder, "wayno", 20);
  numberBox()->setMaxLength(kWaynoWidth);
  grid->addWidget(number_, 0, 1, 1, 2);
  label(2, QStringLiteral("廠商類別"), 1);
  category_ = new framework::combo(this, QStringLiteral("Combo1"));
  // The blank entry gives the user a way back to no category, which boxChanged then sees as an
  // empty value.
  category_->addEntry(QString(), std::string());
  for (const SupplierCategory& c : supplierCategories(*workspace()))
    category_->addEntry(q(c.code) + QStringLiteral("  ") + q(c.name), c.code);
  category_->setCurrentIndex(0);
  grid->addWidget(category_, 1, 1);
  name_ = new framework::slabel(this, QStringLiteral("Skindname"));
  name_->clear();  // a name box, not a caption: empty until a category is chosen
  name_->setFrameShape(QFrame::StyledPanel);
  name_->setMinimumWidth(160);
  grid->addWidget(name_, 1, 2);

  layOutQueryWindow(*this, grid, [this] { runOk(); }, [this] { runQuit(); });

  // Connected after the boxes are filled: adding entries already changes the combo's index, and
  // the handler would reach name_ through categoryLeft while it is still null.
  connect(numberBox(), &QLineEdit::textChanged, this, [this] { boxChanged(numberBox()); });
  connect(category_, &QComboBox::currentIndexChanged, this, [this] {
    boxChanged(category_);
    categoryLeft();
  });
  numberBox()->installEventFilter(this);
  category_->installEventFilter(this);
}

bool wkwaysfmt::eventFilter(QObject* o, QEvent* e) {
  // Falls through without returning, so the base class and the combo still get the focus event.
  if (o == category_ && e->type() == QEvent::FocusOut) categoryLeft();
  // Enter in the number box leaves it as Tab does (so it runs its check)
  // and presses no button.
  if (o == numberBox() && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      focusNextChild();
      return true;
    }
  }
  return stdforms::eventFilter(o, e);
}

// Takes the changed box's value and asks enablesAfterChange which boxes stay usable. The value is
// trimmed first, so a number box holding nothing but blanks counts as empty.
void wkwaysfmt::boxChanged(QWidget* box) {
  const bool isNumber = box == numberBox();
  const std::string value = isNumber ? b(numberBox()->text()) : chosenCategory();
  const CriteriaEnables on = enablesAfterChange(isNumber, kv::text::trim(value).empty());
  number_->setEnabled(on.number);
  category_->setEnabled(on.others);
}

void wkwaysfmt::categoryLeft() { name_->setText(q(supplierCategoryName(*workspace(), chosenCategory()))); }

void wkwaysfmt::runOk() {
  // The number box's own check, in case OK was reached without leaving it.
  if (!number_->text()->checkOnLeave()) return;
  // A pickList set from outside replaces the modal window. The default ignores its cursor argument
  // because lookwkway works on the workspace's current cursor.
  auto pick = pickList ? pickList : [this](kv::Cursor&) {
    lookwkway list(ctx(), *workspace(), this);
    if (kv::Status st = list.start(); !st.ok()) {
      ctx().msgbox("W" + st.message());
      // A list that cannot start is reported here and then answered like a cancelled pick, so the
      // search gets a value it already handles.
      return std::string(framework::kNoShow);
    }
    list.exec();
    return list.caseResult();
  };
  kv::Result<CaseQueryAnswer> got = runCaseSearch(ctx(), *workspace(), b(numberBox()->text()), chosenCategory(), pick);
  if (!got.ok()) {
    ctx().msgbox("W" + got.status().message());
    return;
  }
  // Without closes the window stays open and ctx.cWayno is untouched, so the user can change the
  // criteria and try again.
  if (!got->closes) return;
  // Stored before release(), because runCaseQuery reads ctx.cWayno as soon as exec() returns.
  ctx().cWayno = got->cWayno;
  release();
}

// Leaves ctx.cWayno as the caller set it, so quitting from runCaseQuery returns ten blanks.
void wkwaysfmt::runQuit() { release(); }

// ---- lookwkwaybrs ---------------------------------------------------------------

lookwkwaybrs::lookwkwaybrs(shell::RuntimeContext& ctx, kv::Workspace& ws, std::string cTfilebrs, QWidget* parent)
    : BrowseWindow(ctx, ws, QStringLiteral("lookwkwaybrs"), QStringLiteral("參考客服資料瀏覽"), QStringLiteral("速查"),
                   caseBrowseSpec(), std::move(cTfilebrs), ctx.cWayno, caseBrowseNames(ws), parent) {}

// ---- Entry points ---------------------------------------------------------------

std::string runCaseQuery(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent) {
  ctx.cWayno = std::string(kNoCase);
  wkwaysfmt w(ctx, ws, parent);
  w.create();
  w.exec();
  return ctx.cWayno;
}

std::string runCaseBrowse(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent) {
  ctx.cWayno = std::string(kNoCase);
  // The window lives inside the callback, so it is destroyed before withBrowsedCursor gets control
  // back and finishes with the list.
  kv::Result<std::string> got = withBrowsedCursor(ws, kWkwayAlias, [&](const std::string& cTfilebrs) {
    lookwkwaybrs w(ctx, ws, cTfilebrs, parent);
    w.create();
    w.exec();
    return ctx.cWayno;
  });
  // If the list could not be made, the window never ran and the value returned below is still the
  // ten blanks.
  if (!got.ok()) ctx.msgbox("W" + got.status().message());
  return ctx.cWayno;
}

}  // namespace kv::catalog
