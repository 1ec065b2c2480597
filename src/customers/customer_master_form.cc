/*
 * Builds the customer entry window and the customer browse window over one customer table, leaving
 * numbering, duplicate checks and positioning to the functions of customer_master.h. Controls are
 * bound to fields of the cursor `qzctm`, so a handler writes the field first and then refreshes
 * the controls from it. The tables must be open before the pages are built, because combos are
 * filled from them during construction. Search and browse hand back a customer number, blank when
 * nothing was picked, and positionOnCustomer turns it into a row. The browse reads its order from
 * a tag, from sorted keys in memory, or from rows handed in.
 */
#include "customers/customer_master_form.h"

#include "shell/memory_return.h"

#include <QCalendarWidget>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <memory>

#include "engine/big5.h"
#include "engine/field_values.h"
#include "engine/index_lookup.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "engine/field_values.h"
#include "framework/cmdmenu.h"
#include "framework/controls.h"
#include "framework/dialog_parts.h"
#include "framework/fgetkey.h"
#include "framework/fhelp.h"
#include "framework/form_state.h"
#include "framework/fpointer.h"
#include "framework/showgrid.h"
#include "shell/form_registry.h"
#include "shell/msgbox.h"

namespace kv::customers {
namespace {

using framework::BarButton;

// Stored text is padded with blanks, so the trailing ones are dropped for display. The way back in
// b() adds no padding; a caller that needs the full field width pads the result itself.
QString q(std::string_view stored) { return QString::fromStdString(kv::big5::toUtf8(kv::text::rtrim(stored))); }
std::string b(const QString& s) { return kv::big5::fromUtf8(s.toStdString()); }


// The texts of a list that stores the chosen text (its first `width` bytes).
void fillTextList(framework::combo* c, kv::Workspace& ws, const char* alias, const char* field, size_t width) {
  // The blank entry comes first and is added even when the list's table is not open, so the user
  // can still clear the field and the combo is never without an entry.
  c->addEntry(QString(), std::string());
  kv::Cursor* src = ws.cursor(alias);
  if (!src) return;
  for (kv::Status st = src->goTop(); st.ok() && !src->eof(); st = src->skip()) {
    // Cut and then padded, so every entry stores a text of the same width. With a width of 10, a
    // 4-byte text gets 6 blanks and a 12-byte text is cut to fit.
    const std::string stored = kv::text::pad(kv::text::cut(textOf(*src, field), width), width);
    c->addEntry(q(stored), stored);
  }
}

// A coded list: shows code and name, stores the code.
void fillCodeList(framework::combo* c, kv::Workspace& ws, const char* alias, const char* code, const char* name) {
  c->addEntry(QString(), std::string());
  kv::Cursor* src = ws.cursor(alias);
  if (!src) return;
  for (kv::Status st = src->goTop(); st.ok() && !src->eof(); st = src->skip()) {
    // The code is padded to 10 bytes whatever the width of the list's own field. composeAddress
    // pads a postal code to the same 10 bytes before it shows it in the areano combo, so the two
    // widths have to stay equal.
    const std::string k = kv::text::pad(textOf(*src, code), 10);
    c->addEntry(q(k) + QStringLiteral("  ") + q(textOf(*src, name)), k);
  }
}

// The caret goes behind the last character, so that typing continues after an address that was
// just composed into the box.
void focusAtEnd(QLineEdit* box) {
  box->setFocus();
  box->setCursorPosition(box->text().size());
}

}  // namespace

// ---- The address composer of the "..." buttons --------------------------------

std::string runAddressComposer(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent) {
  // The selected table is remembered by alias and selected again below, since opening or closing
  // `addr` may change the selection the caller works with.
  kv::Cursor* selected = ws.selected();
  const std::string selectedAlias = selected ? selected->alias() : std::string();
  kv::Cursor* addr = ws.cursor("addr");
  // Records whether `addr` was opened here. A cursor that was already open belongs to someone else
  // in the workspace and is left open.
  bool opened = false;
  if (!addr) {
    kv::Result<kv::Cursor*> c = ws.useTable("yq!addr");
    if (!c.ok()) {
      ctx.msgbox("W地址資料檔 addr 無法開啟: " + c.status().message());
      return std::string();
    }
    addr = *c;
    opened = true;
  }
  // The tree is loaded before `addr` is closed, and the cursor is not used after that. The result
  // is checked only after the close and the reselect, so a failed load leaves the workspace tidy
  // too.
  kv::Result<AddressTree> tree = AddressTree::load(*addr);
  if (opened) (void)ws.close("addr");
  if (!selectedAlias.empty()) (void)ws.select(selectedAlias);
  if (!tree.ok()) {
    ctx.msgbox("W地址資料檔 addr 無法讀取: " + tree.status().message());
    return std::string();
  }
  // The composer works on the loaded tree while its window is open. An empty result, which the
  // failures above also return, means to composeAddress that there is nothing to add.
  return addressComposer(ctx, ws, *tree, parent)();
}

// ---- lookqzctmbrs --------------------------------------------------------------

lookqzctmbrs::lookqzctmbrs(shell::RuntimeContext& ctx, kv::Workspace& ws, std::vector<CustomerBrowseRow> rows,
                           QWidget* parent)
    : stdforms(ctx, QStringLiteral("stdforms"), parent), rows_(std::move(rows)) {
  setObjectName(QStringLiteral("lookqzctmbrs"));
  setWindowTitle(QStringLiteral("客戶基本資料瀏覽"));
  setModal(true);
  setWorkspace(&ws);
  state().pcondflag = framework::kEditing;
  resize(900, 480);
}

// Starts the window without rows and sets `customers_`, which switches the meaning of a row id:
// with a cursor it is a record number read from the table when needed, without one it is an index
// into `rows_` plus 1. In both cases 0 means no row.
lookqzctmbrs::lookqzctmbrs(shell::RuntimeContext& ctx, kv::Workspace& ws, kv::Cursor& customers, QWidget* parent)
    : lookqzctmbrs(ctx, ws, std::vector<CustomerBrowseRow>(), parent) {
  customers_ = &customers;
}

QLineEdit* lookqzctmbrs::quickBox() const { return quick_; }

void lookqzctmbrs::createControls() {
  auto* grid = new QGridLayout(this);
  grid_ = new QTableWidget(this);
  grid_->setObjectName(QStringLiteral("Grid1"));
  grid_->setColumnCount(kBrowseColumnCount);
  QStringList headers;
  for (const char* h : customerBrowseHeaders()) headers << QString::fromUtf8(h);
  grid_->setHorizontalHeaderLabels(headers);
  for (int c = 0; c < kBrowseColumnCount; ++c) grid_->setHorizontalHeaderItem(c, new QTableWidgetItem(headers[c]));
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionMode(QAbstractItemView::NoSelection);  // the current row is not painted
  grid_->installEventFilter(this);
  connect(grid_, &QTableWidget::cellDoubleClicked, this, [this](int r, int c) {
    // A double click picks a customer only in the first two columns, 0 and 1. The clicked cell is
    // made current first, because pickCurrent reads the grid's current row.
    if (c > 1) return;
    grid_->setCurrentCell(r, c);
    pickCurrent();
  });
  // The grid does not load the whole order. This helper asks fetch() for row ids around an anchor
  // and has fillRow() paint the ones it places, so both must agree on what an id means.
  window_ = new framework::OrderedGrid(
      grid_, [this](framework::Fetch where, uint32_t anchor, size_t n) { return fetch(where, anchor, n); },
      [this](int gridRow, uint32_t row) { fillRow(gridRow, row); },
      [this](const kv::Status& st) { ctx().msgbox("W" + st.message()); });
  grid->addWidget(grid_, 0, 0, 1, 6);

  std::vector<std::pair<QString, std::string>> entries;
  for (const std::string& e : customerBrowseSortEntries()) entries.emplace_back(QString::fromStdString(e), e);
  const framework::SortFindRow row = framework::sortFindRow(this, grid, 1, QStringLiteral("速查"), entries);
  sort_ = row.sort;
  quick_ = row.quick;
  framework::okQuitButtons(this, grid, 1, 4, [this] { pickCurrent(); }, [this] { QDialog::reject(); });

  // The order starts as 0, 1, 2 and so on, the order in which the rows were handed in. It has to
  // be filled before the first sortBy, which passes it on as the current order, and sortBy in turn
  // needs `window_` to exist.
  for (size_t i = 0; i < rows_.size(); ++i) order_.push_back(i);
  sortBy(QStringLiteral("客戶代號"));
  connect(sort_, &QComboBox::textActivated, this, [this](const QString& s) { sortBy(s); });
  connect(sort_->lineEdit(), &QLineEdit::editingFinished, this, [this] { sortBy(sort_->currentText()); });
  connect(quick_, &QLineEdit::editingFinished, this, [this] { quickFindLeft(); });
  quick_->installEventFilter(this);
  sort_->lineEdit()->installEventFilter(this);
}

kv::Result<std::vector<uint32_t>> lookqzctmbrs::fetch(framework::Fetch where, uint32_t anchor, size_t n) {
  // `indexed_` is null unless a tag gives the order; the rows then come from the list that
  // setOrderOf filled last.
  return framework::fetchRows(indexed_.get(), heldRows(), where, anchor, n);
}

namespace {
// Tag names are compared without regard to case. The cast to unsigned char is needed because
// tolower is undefined for negative values, which a plain char above 127 can be.
bool sameTagName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}
}  // namespace

// An order over a stored text field with a tag is read through the tag,
// rows of one key in record order as the cursor gives them; any other is
// read whole (once) and sorted.
const framework::HeldRows& lookqzctmbrs::heldRows() const { return keyedOrder_ ? keyed_.held() : held_; }

// Tries the sources from cheap to costly: a tag over the entry's field, then a key for each
// visible customer read from the table and sorted. A window without a cursor sorts the rows it was
// given. Both marks are cleared first, so a tag that cannot be opened falls through to the sorted
// keys and no old order stays in force.
void lookqzctmbrs::setOrderOf(const std::string& entry) {
  indexed_.reset();
  keyedOrder_ = false;
  if (customers_) {
    // The lambdas stored in `indexed_` keep this raw pointer, so the customer table must stay open
    // for as long as the window uses the order.
    kv::Table* t = customers_->handle().table.get();
    const std::string field = customerBrowseField(entry);
    const std::string tag = field.empty() ? std::string() : kv::tagOver(*t, field);
    if (!tag.empty()) {
      // Equal keys in the cursor's own order: its tag's field, then the record.
      std::string cursorField;
      // Finds the field behind the cursor's current order by comparing the tag over each sortable
      // field with the name of that order. When none matches, `cursorField` stays empty and no tie
      // rule is set.
      for (const std::string& e : customerBrowseSortEntries()) {
        const std::string f = customerBrowseField(e);
        if (!f.empty() && !customers_->order().empty() &&
            sameTagName(kv::tagOver(*t, f), customers_->order()))
          cursorField = f;
      }
      framework::OrderedRows::TieRule tie;
      // When the browse sorts on the cursor's own field, rows with equal keys are equal under the
      // cursor's order as well, so a rule that compares that field again would decide nothing.
      if (!cursorField.empty() && cursorField != field) {
        tie = [t, cursorField](uint32_t a, uint32_t b) {
          kv::Result<kv::Value> x = t->get(a, cursorField), y = t->get(b, cursorField);
          if (!x.ok() || !y.ok()) return a < b;
          // Suppose the cursor runs by customer number and two customers share a name: record 9
          // with number A001 and record 4 with A002. The number decides, so record 9 comes first.
          // Were the numbers equal too, record 4 would come first.
          const int c = x->asText().compare(y->asText());
          return c != 0 ? c < 0 : a < b;
        };
      }
      kv::Result<std::unique_ptr<framework::OrderedRows>> o =
          framework::OrderedRows::open(*t, tag, tie, [this, t](uint32_t r) -> kv::Result<bool> {
            // Drops customers of groups the user may not see while the tag is read. A group value
            // that is not text counts as blank, and a failed read is passed on as a failure
            // instead of being taken for a yes or a no.
            kv::Result<kv::Value> g = t->get(r, "dtgno");
            if (!g.ok()) return g.status();
            return dtgAllows(ctx(), g->kind() == kv::Value::Kind::kText ? g->asText() : std::string());
          });
      if (o.ok()) {
        indexed_ = std::move(*o);
        return;
      }
    }
    // No tag: the key and the record number of each customer shown, no
    // more, in the cursor's order, then sorted.
    keyed_ = framework::KeyedRows();
    kv::Status st = forEachCustomerBrowseRow(ctx(), *customers_, shell::dateOrderOf(ctx().getmark(31, 1)),
                                             [&](uint32_t recno, const CustomerBrowseRow& row) {
                                               // An entry without a sort key gives an empty text,
                                               // so its rows all compare equal instead of being
                                               // left out.
                                               std::optional<std::string> key = customerSortKey(row, entry);
                                               keyed_.add(key ? *key : std::string(), recno);
                                             });
    // A failed read is reported, but the keys collected before it are still sorted and shown.
    if (!st.ok()) ctx().msgbox("W" + st.message());
    keyed_.sort();
    keyedOrder_ = true;
    return;
  }
  order_ = customerBrowseOrder(rows_, entry, order_);
  std::vector<uint32_t> held;
  // Ids are the row index plus 1, which keeps 0 free for "no row". The order 0, 2, 1 is therefore
  // held as 1, 3, 2, and fillRow and pickCurrent subtract the 1 again.
  for (size_t i : order_) held.push_back(static_cast<uint32_t>(i + 1));
  held_ = framework::HeldRows(std::move(held));
}

void lookqzctmbrs::fillRow(int r, uint32_t id) {
  const QColor litCells(128, 255, 128);
  CustomerBrowseRow read;
  if (customers_) {
    kv::Result<CustomerBrowseRow> got =
        customerBrowseRowAt(*customers_->handle().table, id, shell::dateOrderOf(ctx().getmark(31, 1)));
    if (!got.ok()) return;
    read = std::move(*got);
  }
  // Refers to one of the two rows without copying it; `read` lives until the end of the function.
  // An id of 0 must not get here, since id 1 already stands for `rows_[0]`.
  const CustomerBrowseRow& row = customers_ ? read : rows_[id - 1];
  for (int c = 0; c < kBrowseColumnCount; ++c) {
    const std::string& cell = row.cells[static_cast<size_t>(c)];
    auto* item = new QTableWidgetItem;
    if (c == 6) {
      // The sex is drawn as two radio marks in text. A stored 1 fills the first and a 2 the
      // second; any other value, blank included, fills neither.
      item->setText(cell == "1" ? QStringLiteral("●男 ○女") : cell == "2" ? QStringLiteral("○男 ●女")
                                                                           : QStringLiteral("○男 ○女"));
    } else if (c == 11 || c == 20) {
      // A tick shown, not a box the user can tick: the grid is read-only.
      item->setCheckState(cell == "1" ? Qt::Checked : Qt::Unchecked);
      item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
    } else {
      item->setText(q(cell));
      if (c == 9) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    item->setBackground(c == highlighted_ ? litCells : QColor(255, 255, 255));
    // The table widget takes ownership of the item and deletes the one it replaces, so repainting
    // a row while scrolling leaks nothing.
    grid_->setItem(r, c, item);
  }
}

void lookqzctmbrs::sortBy(const QString& entry) {
  const std::string e = entry.toStdString();
  const int column = customerBrowseColumn(e);
  // `entry_` keeps the last valid entry. A typed text that is no entry leaves it alone, so the
  // quick find goes on searching under the order that is really shown.
  if (column >= 0) entry_ = e;
  // For a text that is no entry the order is built only if no source holds one yet; otherwise the
  // present order stays and is shown from its first row again.
  if (column >= 0 || (!indexed_ && !keyedOrder_ && held_.rows().empty())) setOrderOf(entry_);
  // Has to be set before showFirst, because fillRow colours the cells by it. The value -1 equals
  // no column, so an unknown text leaves headers and cells plain.
  highlighted_ = column;
  const QColor plainHeader(236, 233, 216), litHeader(236, 236, 255);
  for (int c = 0; c < kBrowseColumnCount; ++c)
    if (QTableWidgetItem* h = grid_->horizontalHeaderItem(c)) h->setBackground(c == highlighted_ ? litHeader : plainHeader);
  window_->showFirst(column >= 0 ? column : 0);
  if (window_->empty()) return;
  if (column >= 0) grid_->setFocus();
}

void lookqzctmbrs::quickFindLeft() {
  // With no valid entry the column would be -1; it is raised to 0 so that a row found is still
  // shown with its first cell.
  const int column = std::max(customerBrowseColumn(entry_), 0);
  // The typed text is turned into stored Big5 bytes, because the keys it is compared with are
  // stored bytes and not the UTF-8 of the box.
  const std::string typed = kv::text::trim(b(quick_->text()));
  const size_t n = framework::OrderedGrid::kStep;
  std::vector<uint32_t> found;
  if (indexed_ && !typed.empty()) {
    // A window of up to `n` rows is asked for from the typed key onward, so the match arrives
    // together with the rows that follow it. A blank text takes the first rows of the order
    // instead.
    kv::Result<std::vector<uint32_t>> got = indexed_->from(kv::Value::text(typed), n);
    if (!got.ok()) {
      ctx().msgbox("W" + got.status().message());
      return;
    }
    found = std::move(*got);
  } else if (indexed_) {
    kv::Result<std::vector<uint32_t>> got = indexed_->first(n);
    if (got.ok()) found = std::move(*got);
  } else if (customers_) {
    std::optional<std::string> key = customerFindKey(entry_, typed);
    // lowerBound gives the first key that is not below the typed one. With the keys A01, B02 and
    // C03, typing B0 gives position 1 and shows B02 first; typing D gives 3, which is past the
    // end. A blank text or a missing key starts at 0.
    found = keyed_.held().fromPosition(typed.empty() || !key ? 0 : keyed_.lowerBound(*key), n);
  } else {
    found = held_.fromPosition(customerQuickFind(rows_, order_, entry_, typed), n);
  }
  // Past the last row: no row current.
  window_->showFound(found, column);
  grid_->setFocus();
}

bool lookqzctmbrs::columnHighlighted(int col) const { return col == highlighted_; }

void lookqzctmbrs::pickCurrent() {
  // The grid row is only a place in the window on screen, so it is translated to a row id before
  // anything is read.
  const uint32_t id = window_ ? window_->rowAt(grid_->currentRow()) : 0;
  // The answer begins as a blank number of full width and stays so when no row is current or the
  // number cannot be read. OK on an empty list therefore closes the window with "nothing picked".
  std::string no(kCtmnoWidth, ' ');
  if (id != 0 && customers_) {
    kv::Result<kv::Value> v = customers_->handle().table->get(id, "ctmno");
    if (v.ok() && v->kind() == kv::Value::Kind::kText) no = v->asText();
  } else if (id != 0) {
    no = rows_[id - 1].cells[0];
  }
  // The result travels through the shared context, not through a return value. It must be written
  // before accept(), because browse() reads it as soon as exec() returns; leaving by the quit
  // button does not touch it.
  ctx().cCtmno = no;
  accept();
}

bool lookqzctmbrs::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
    // Enter picks a customer only while the current cell is in the first column. In other columns
    // the key goes on to the checks below and then to the base class.
    if (enter && o == grid_ && grid_->currentColumn() == 0) {
      pickCurrent();
      return true;
    }
    // Ctrl+Home and Ctrl+End reach the ends of the whole order.
    if (o == grid_ && window_ && window_->handleKey(k)) return true;
    // Enter in the sort text or the quick find applies it and presses no button.
    if (enter && o == quick_) {
      quickFindLeft();
      return true;
    }
    if (enter && sort_ && o == sort_->lineEdit()) {
      sortBy(sort_->currentText());
      return true;
    }
  }
  return stdforms::eventFilter(o, e);
}

// ---- qzctm ---------------------------------------------------------------------

qzctmform::qzctmform(shell::RuntimeContext& ctx, kv::Environment* env, QWidget* parent)
    : stdforms(ctx, QStringLiteral("qzctm"), parent), env_(env) {
  setWindowTitle(QStringLiteral("客戶基本資料建立"));
  setModal(true);
}

qzctmform::~qzctmform() = default;

// The controls are found by the object names given in createControls. The result is null until
// they are made, and a name changed in one place has to be changed in the other.
framework::cmdmenu* qzctmform::bar() const { return findChild<framework::cmdmenu*>(QStringLiteral("Cmdmenu1")); }
framework::fpointer* qzctmform::navigator() const {
  return findChild<framework::fpointer*>(QStringLiteral("Fpointer1"));
}
// Looked up at each call and not kept. It is null without a workspace or an open `qzctm`, which is
// why the handlers test it before they do anything else.
kv::Cursor* qzctmform::customers() const { return workspace() ? workspace()->cursor(kCustomerAlias) : nullptr; }

namespace {

// The boxes of the form, named Getkey<n> in the order they are made, their
// entry boxes named after their fields.
framework::getkey* textBox(QWidget* parent, int& made, const QString& caption, const char* field, bool phrase) {
  // The counter runs on through all pages, so a box added in the middle shifts the Getkey number
  // of those made after it. The entry box's own name comes from the field and does not move.
  auto* g = new framework::getkey(parent, QStringLiteral("Getkey%1").arg(++made));
  g->setCaption(caption);
  g->bind(kCustomerAlias, field);
  g->setPenablephrase(phrase);
  g->text()->setObjectName(QString::fromLatin1(field));
  return g;
}

framework::opkey* options(QWidget* parent, const char* field, const std::vector<const char*>& captions) {
  auto* o = new framework::opkey(parent, QString::fromLatin1(field), static_cast<int>(captions.size()));
  // Options count from 1 and captions from 0, so the first caption labels option 1. For marrymk,
  // 未婚 is option 1 and 已婚 option 2.
  for (size_t i = 0; i < captions.size(); ++i) o->option(static_cast<int>(i) + 1)->setText(QString::fromUtf8(captions[i]));
  o->bind(kCustomerAlias, field);
  o->setHorizontal(true);  // one row: the form keeps within the screen's height
  return o;
}

framework::scmdbtn* dotsButton(QWidget* parent, const QString& name) {
  auto* dots = new framework::scmdbtn(parent, name);
  dots->setText(QStringLiteral("..."));
  dots->setToolTip(QStringLiteral("按此鈕將出現地址輸入法"));
  return dots;
}

}  // namespace

std::pair<QWidget*, framework::getkey*> qzctmform::dateWithCalendar(QWidget* parent, const QString& caption,
                                                                   const char* field) {
  framework::getkey* box = textBox(parent, made_, caption, field, false);
  auto* cal = new framework::scmdbtn(parent, QStringLiteral("Calebtn_%1").arg(QString::fromLatin1(field)));
  cal->setText(QStringLiteral("..."));
  cal->setToolTip(QStringLiteral("萬年曆"));
  // The lambda keeps the pointer and not a copy of the name, so `field` must outlive the form;
  // callers pass string literals. The same holds for the address rows of the contact page.
  connect(cal, &QPushButton::clicked, this, [this, field] { pickDate(field); });
  auto* w = new QWidget(parent);
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(0, 0, 0, 0);
  // Box and button are created under `parent` and moved into one holder widget, so that the page's
  // grid can treat them as a single cell. The caller places the holder and uses the returned box
  // to reach the entry.
  box->setParent(w);
  cal->setParent(w);
  row->addWidget(box, 1);
  row->addWidget(cal);
  return {w, box};
}

QWidget* qzctmform::buildTop() {
  auto* top = new QWidget(this);
  auto* grid = new QGridLayout(top);
  grid->setContentsMargins(0, 0, 0, 0);
  kv::Workspace& ws = *workspace();

  auto* key = new framework::fgetkey(top, QStringLiteral("Fgetkey1"));
  key->setCaption(QStringLiteral("客戶代號"));
  key->bind(kCustomerAlias, "ctmno");
  framework::LookupProps& p = key->props();
  p.pshowform = "seekqzctm";
  p.pshowselect = kCustomerAlias;
  p.pshoworder = kCustomerOrder;
  p.pshowkey = "ctmno";
  p.pmainkey = true;
  // Only the manual mode takes a typed number; the other modes number the
  // customer themselves.
  key->text()->setEnabled(customerNumberMode(ctx()) == shell::NumberMode::kManual);
  // The top area's controls fill two columns, each control a cell of its
  // own in the order made (the name spans a whole row).
  int cell = 0;
  auto place = [&](QWidget* w, int span = 1) {
    // `cell` counts half rows: the row is cell / 2 and the column cell % 2. A control of span 2
    // that would start at cell 3 is moved to cell 4, which is row 2, column 0, and leaves the
    // right half of row 1 empty.
    if (cell % 2 + span > 2) ++cell;
    grid->addWidget(w, cell / 2, cell % 2, 1, span);
    cell += span;
  };
  place(key);

  auto [dateCell, dateBox] = dateWithCalendar(top, QStringLiteral("建檔日期"), "datadate");
  dateBox_ = dateBox->text();
  // The form watches this box to put today's date into an empty field when it gains the focus, and
  // to preview a number when it loses it.
  dateBox_->installEventFilter(this);
  place(dateCell);

  framework::getkey* name = textBox(top, made_, QStringLiteral("名　　稱"), "ctmname", true);
  connect(name->text(), &QLineEdit::editingFinished, this, [this] { checkDuplicate("ctmname"); });
  place(name, 2);

  auto* job = new framework::combo(top, QStringLiteral("Combo1"));
  job->bind(kCustomerAlias, "jobname");
  fillTextList(job, ws, "job", "jobname", 10);
  place(framework::captioned(top, QStringLiteral("行  業  別"), job));
  place(framework::captioned(top, QStringLiteral("性        別"), options(top, "sex", {"男", "女"})));
  place(dateWithCalendar(top, QStringLiteral("出生日期"), "birthdate").first);

  const struct {
    const char* name;
    const char* caption;
    const char* field;
    const char* alias;
    const char* code;
    const char* text;
  } lists[] = {{"Combo2", "廠商類別", "supkindno", "supkind", "supkindno", "skindname"},
               {"Combo3", "膚　　質", "skno", "sktype", "skno", "skname"},
               {"Combo4", "客戶來源", "csno", "ctmsource", "csno", "csname"},
               {"Combo5", "客戶等級", "gradeno", "ctmgrade", "gradeno", "gradename"},
               {"Combo6", "處理人員", "salesno", "sales", "salesno", "salesname"}};
  // Each line of the table gives the combo's name, its caption, the customer field it stores into,
  // and then the list's alias with its code and text fields. A list whose table is not open leaves
  // a combo with the blank entry alone.
  for (const auto& l : lists) {
    auto* c = new framework::combo(top, QString::fromLatin1(l.name));
    c->bind(kCustomerAlias, l.field);
    fillCodeList(c, ws, l.alias, l.code, l.text);
    place(framework::captioned(top, QString::fromUtf8(l.caption), c));
  }

  // The group box: shown with data groups on; typed codes must stand in dtg.
  auto* group = new framework::fgetkey(top, QStringLiteral("Fgetkey2"));
  group->setCaption(QStringLiteral("群組代號"));
  group->bind(kCustomerAlias, "dtgno");
  framework::LookupProps& g = group->props();
  g.pshowform = "seekdtg";
  g.pshowselect = "dtg";
  g.pshoworder = "dtgn";
  g.pshowkey = "dtgno";
  g.pshowrow = 5;
  g.pshowcol = 10;
  // Showing and editing are two separate rules: the box can be visible and still refuse typing.
  group->setVisible(groupBoxShown(ctx()));
  group->text()->setEnabled(groupBoxEditable(ctx()));
  place(group);
  return top;
}

QWidget* qzctmform::buildBasicPage() {
  // Created without a parent; `fill` in createControls puts the page into its tab, and Qt deletes
  // it with the form from then on.
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  int row = 0, col = 0;
  auto place = [&](QWidget* w, int span = 1) {
    // Moves to the next row when the control no longer fits. At column 1 a single control still
    // fits, as 1 + 1 is 2; after it the column is 2, and the next control, with 2 + 1, opens a new
    // row.
    if (col + span > 2) {
      ++row;
      col = 0;
    }
    grid->addWidget(w, row, col, 1, span);
    col += span;
  };
  auto text = [&](const char* caption, const char* field, bool phrase = false) {
    framework::getkey* g = textBox(page, made_, QString::fromUtf8(caption), field, phrase);
    place(g);
    return g;
  };
  auto date = [&](const char* caption, const char* field) {
    place(dateWithCalendar(page, QString::fromUtf8(caption), field).first);
  };
  text("簡        稱", "shortname", true);
  auto* posin = new framework::combo(page, QStringLiteral("Combo7"));
  posin->bind(kCustomerAlias, "posiname");
  fillTextList(posin, *workspace(), "posin", "posiname", 10);
  place(framework::captioned(page, QStringLiteral("職        稱"), posin));
  framework::getkey* mobile = text("行動電話", "motel", true);
  connect(mobile->text(), &QLineEdit::editingFinished, this, [this] { checkDuplicate("motel"); });
  text("電子郵件", "email");
  text("身份証號", "idno");
  text("公司名稱", "ctmname2");
  text("暱　　稱", "petname");
  text("英  文  名", "ectmname");
  place(framework::captioned(page, QStringLiteral("血　　型"), options(page, "blood", {"A", "B", "AB", "O"})));
  text("出  生  地", "birthplace");
  auto* education = new framework::combo(page, QStringLiteral("Combo8"));
  education->bind(kCustomerAlias, "aceseundem");
  education->addEntry(QString(), std::string());
  for (const char* level : {"國中以下", "國中", "高中／職", "大學／大專", "碩士", "博士"}) {
    // The levels are fixed here and not read from a table. Big5 takes two bytes for each of these
    // characters, so 碩士 is 4 bytes plus 6 blanks while 大學／大專 fills all 10; a level of more than
    // five characters would not fit.
    const std::string stored = kv::text::pad(kv::big5::fromUtf8(level), 10);
    education->addEntry(QString::fromUtf8(level), stored);
  }
  auto* eundem = textBox(page, made_, QString(), "eundem", false);
  // The free text beside the level combo has no caption of its own. Its label is hidden and it
  // shares the cell with the combo.
  eundem->label()->hide();
  auto* eduCell = new QWidget(page);
  auto* eduRow = new QHBoxLayout(eduCell);
  eduRow->setContentsMargins(0, 0, 0, 0);
  eduRow->addWidget(framework::captioned(eduCell, QStringLiteral("最高學歷"), education), 1);
  eundem->setParent(eduCell);
  eduRow->addWidget(eundem, 1);
  place(eduCell);
  text("外貌特徵", "facies");
  text("興趣喜好", "hobby");
  place(framework::captioned(page, QStringLiteral("婚姻狀況"), options(page, "marrymk", {"未婚", "已婚"})));
  text("配偶姓名", "otherhalf");
  date("結婚紀念日", "weddingday");
  place(framework::captioned(page, QStringLiteral("兵役情況"), options(page, "militatemk", {"免役", "未役", "已役"})));
  text("宗教信仰", "canon");
  date("特殊紀念日", "redletterd");
  text("所屬黨派", "clan");
  text("參加社團", "club");
  text("部門名稱", "deptname");
  text("英文職稱", "eposiname");
  text("主管名稱", "governor");
  auto* cycle = new framework::snumbox(page, QStringLiteral("visitcycle"), "9999999999");
  cycle->bind(kCustomerAlias, "visitcycle");
  place(framework::captioned(page, QStringLiteral("拜訪週期"), cycle, QStringLiteral("天")));
  date("最後拜訪日", "lastvisit");
  text("公司主頁", "webpage");
  auto* invalid = new framework::chkbox(page, QStringLiteral("Check1"));
  invalid->setText(QStringLiteral("無效客戶"));
  invalid->bind(kCustomerAlias, "deathmk");
  place(invalid);
  auto* callOut = new framework::chkbox(page, QStringLiteral("Check2"));
  callOut->setText(QStringLiteral("Call Out"));
  callOut->bind(kCustomerAlias, "cout");
  place(callOut);
  return page;
}

QWidget* qzctmform::buildContactPage() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  auto text = [&](const char* caption, const char* field, bool phrase, int row, int col, int span = 1) {
    framework::getkey* g = textBox(page, made_, QString::fromUtf8(caption), field, phrase);
    grid->addWidget(g, row, col, 1, span);
    return g;
  };
  text("聯  絡  人", "attention", true, 0, 0);
  framework::getkey* tel = text("電　　話", "tel1", true, 0, 1);
  connect(tel->text(), &QLineEdit::editingFinished, this, [this] { checkDuplicate("tel1"); });
  text("傳　　真", "fax1", true, 1, 0);
  framework::getkey* mobile = text("行動電話", "motel2", true, 1, 1);
  connect(mobile->text(), &QLineEdit::editingFinished, this, [this] { checkDuplicate("motel2"); });
  text("電子郵件(2)", "email2", false, 2, 0);
  auto* area = new framework::combo(page, QStringLiteral("Combo9"));
  area->bind(kCustomerAlias, "areano");
  fillCodeList(area, *workspace(), "ctmarea", "areano", "areaname");
  grid->addWidget(framework::captioned(page, QStringLiteral("郵遞區號"), area), 2, 1);

  auto addressRow = [&](const char* caption, const char* field, int row, const QString& button) {
    framework::getkey* box = text(caption, field, true, row, 0, 1);
    // text() has already put the box into the grid. It is taken out again and moved into a row
    // widget, so that box and button together can span both columns.
    grid->removeWidget(box);
    auto* w = new QWidget(page);
    auto* r = new QHBoxLayout(w);
    r->setContentsMargins(0, 0, 0, 0);
    box->setParent(w);
    r->addWidget(box, 1);
    auto* dots = dotsButton(w, button);
    r->addWidget(dots);
    connect(dots, &QPushButton::clicked, this, [this, field] { composeAddress(field); });
    grid->addWidget(w, row, 0, 1, 2);
    box->text()->installEventFilter(this);
    return box->text();
  };
  address2Box_ = addressRow("戶籍地址", "addressc2", 3, QStringLiteral("Addrbtn2"));
  address2Box_->setToolTip(QStringLiteral("按F5覆製戶籍地址,F6通訊地址"));
  addressBox_ = addressRow("通訊地址", "addressc", 4, QStringLiteral("Addrbtn1"));

  auto* rem = new framework::textget(page, QStringLiteral("Textget1"));
  rem->bind(kCustomerAlias, "rem");
  rem->penablephrase = true;
  grid->addWidget(framework::captioned(page, QStringLiteral("備　　註"), rem), 5, 0, 1, 2);

  auto* emergency = new QGroupBox(QStringLiteral("緊急聯絡人"), page);
  auto* eg = new QGridLayout(emergency);
  auto egText = [&](const char* caption, const char* field, bool phrase, int row, int col) {
    // The group box is the parent, so these entries move with the frame, but they draw their
    // numbers from the same counter as the rest of the form.
    framework::getkey* g = textBox(emergency, made_, QString::fromUtf8(caption), field, phrase);
    eg->addWidget(g, row, col);
  };
  egText("緊急聯絡人", "clamanter", false, 0, 0);
  egText("電　　話", "clamtel", true, 0, 1);
  egText("關　　係", "dealing", true, 1, 0);
  grid->addWidget(emergency, 6, 0, 1, 2);
  return page;
}

QWidget* qzctmform::buildPhotoPage(int page) {
  static const char* const paths[] = {"cphoto", "cphoto2", "cphoto3", "cphoto4", "cphoto5", "cphoto6", "cphoto7", "cphoto8"};
  auto* w = new QWidget;
  auto* grid = new QGridLayout(w);
  for (int i = 0; i < 2; ++i) {
    // Two photos to a page: page 0 holds photos 0 and 1, page 3 holds 6 and 7. `page` must lie
    // between 0 and 3, because `paths` has eight entries. Names and description fields count from
    // 1, so photo 6 is Getimage7 with desc7.
    const int n = page * 2 + i;  // 0-based photo number
    auto* photo = new framework::getimage(w, QStringLiteral("Getimage%1").arg(n + 1));
    photo->bind(kCustomerAlias, paths[n]);
    photo->pathBox()->setCaption(QStringLiteral("照片檔名"));
    photo->image()->setScaledContents(true);  // stretched to the frame
    photo->image()->setMinimumSize(240, 180);
    grid->addWidget(photo, 0, i);
    const std::string desc = "desc" + std::to_string(n + 1);
    framework::getkey* d = textBox(w, made_, QStringLiteral("描　　述"), desc.c_str(), false);
    d->bind(kCustomerAlias, desc);
    grid->addWidget(d, 1, i);
  }
  return w;
}

// The order matters: environment, private workspace, tables, numbering, and only then the
// controls. The page builders dereference workspace() and read the lists as they go, so they
// cannot run earlier.
void qzctmform::createControls() {
  // A database or table that does not open keeps the form from opening.
  env_ = &useRunEnvironment(env_, {"QZ", "YQ"});
  kv::Workspace& ws = usePrivateWorkspace(env_);
  refuseOpening(openMasterTables(ws));
  numbering_ = masterNumbering(ctx(), ws);
  framework::usePhraseWindow(*this);

  auto* box = new QVBoxLayout(this);
  box->addWidget(buildTop());
  auto* pages = new framework::stdpage(this, QStringLiteral("Pageframe1"));
  pages->setTabText(0, QStringLiteral("基本資料"));
  pages->setTabText(1, QStringLiteral("通訊資料"));
  auto fill = [](QWidget* page, QWidget* content) {
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    content->setParent(page);
    l->addWidget(content);
  };
  fill(pages->page(1), buildBasicPage());
  fill(pages->page(2), buildContactPage());
  static const char* const photoCaptions[] = {"照片(一)", "照片(二)", "照片(三)", "照片(四)"};
  for (int i = 0; i < 4; ++i) {
    auto* p = new QWidget(pages);
    // The page frame brings pages 1 and 2 itself; these four become Page3 to Page6 and sit at tab
    // indexes 2 to 5, since tabs count from 0.
    p->setObjectName(QStringLiteral("Page%1").arg(i + 3));
    p->setAutoFillBackground(true);
    p->setPalette(pages->page(1)->palette());
    fill(p, buildPhotoPage(i));
    pages->addTab(p, QString::fromUtf8(photoCaptions[i]));
  }
  // Every page refreshes its controls when it is brought to the front (the
  // page frame does so for its own two pages).
  connect(pages, &QTabWidget::currentChanged, this, [pages](int i) {
    if (i < 2) return;
    for (QWidget* w : pages->widget(i)->findChildren<QWidget*>())
      if (auto* c = dynamic_cast<framework::BoundControl*>(w)) c->refreshControl();
  });
  box->addWidget(pages, 1);

  auto* cmd = new framework::cmdmenu(this, QStringLiteral("Cmdmenu1"));
  cmd->config().ptablename = kCustomerAlias;
  cmd->config().pmainfield = "ctmno";
  // The handlers for new and save call the bar's default action themselves. newCustomer does so
  // first and then fills the row, while saveCustomer takes the number first and saves last.
  cmd->setAction(BarButton::kNew, [this] { newCustomer(); });
  cmd->setAction(BarButton::kSave, [this] { saveCustomer(); });
  cmd->setAction(BarButton::kSearch, [this] { search(); });
  cmd->printprg = [this] {
    if (openPrint) openPrint();
    else ctx().msgbox("S客戶資料列印程式 pqzctm 尚未安裝");
  };
  auto* nav = new framework::fpointer(this, QStringLiteral("Fpointer1"));
  nav->config().ptablename = kCustomerAlias;
  nav->config().pmainkey = "ctmno";
  nav->browseAction = [this] { browse(); };
  // While data groups apply only the browse button moves between customers.
  if (ctx()._xDtgmark == 1)
    for (framework::NavButton nb : {framework::NavButton::kTop, framework::NavButton::kBack,
                                    framework::NavButton::kNext, framework::NavButton::kEnd})
      nav->button(nb)->hide();
  auto* help = new framework::fhelp(this, QStringLiteral("Fhelp1"));
  box->addWidget(cmd);
  box->addWidget(nav);
  box->addWidget(help);

  if (kv::Cursor* c = customers()) {
    // Done last, when the controls exist. Unlike a table that does not open, a failed positioning
    // is only reported and the window still opens.
    if (kv::Status st = openingPosition(ctx(), *c); !st.ok()) ctx().msgbox("W" + st.message());
  }
}

void qzctmform::newCustomer() {
  bar()->defaultAction(BarButton::kNew);
  kv::Cursor* c = customers();
  // The bar's action may end without an appended row. Only the adding state shows that there is
  // one to fill; without this test the starting values could be written into an existing customer.
  if (!c || pcondflag() != framework::kAdding) return;
  if (kv::Status st = startNewCustomer(ctx(), *c); !st.ok()) ctx().msgbox("W" + st.message());
  const shell::NumberMode mode = customerNumberMode(ctx());
  // A serial number can be previewed at once. In the date and month modes the number depends on
  // the creation date, so the preview waits until the date box is left.
  if (mode == shell::NumberMode::kSerial) showPreview();
  refreshForm();
  if (mode != shell::NumberMode::kManual) dateBox_->setFocus();
}

// The preview number of the row's creation date in the number box.
void qzctmform::showPreview() {
  kv::Cursor* c = customers();
  if (!c) return;
  kv::Result<std::string> n = previewMasterNumber(ctx(), numbering_, *c);
  if (!n.ok()) {
    ctx().msgbox(n.status().message());
    return;
  }
  // The preview is put into the row itself, because the number box shows that field. It reserves
  // nothing: saveCustomer has takeMasterNumber write the final number over it.
  if (kv::Status st = c->set("ctmno", kv::Value::text(*n)); !st.ok()) ctx().msgbox("W" + st.message());
  refreshForm();
}

void qzctmform::creationDateLeft() {
  kv::Cursor* c = customers();
  const shell::NumberMode mode = customerNumberMode(ctx());
  if (!c || pcondflag() != framework::kAdding ||
      (mode != shell::NumberMode::kDate && mode != shell::NumberMode::kMonth))
    return;
  kv::Result<kv::Value> d = c->get("datadate");
  // A date that cannot be read, or a value that is no date, is treated like an empty one.
  const bool empty = !d.ok() || d->kind() != kv::Value::Kind::kDate || d->asDate().isEmpty();
  if (empty && ctx().msgbox("X建檔日期未輸入") == shell::kOk) {
    // The focus is set from the event queue, after the events now being handled, so that the focus
    // change in progress does not undo it.
    QMetaObject::invokeMethod(dateBox_, [this] { dateBox_->setFocus(); }, Qt::QueuedConnection);
    return;
  }
  // With Cancel on an empty date no number is previewed: the save refuses
  // to number a customer without a creation date.
  if (!empty) showPreview();
}

void qzctmform::saveCustomer() {
  kv::Cursor* c = customers();
  if (!c) return;
  // Only additions that are numbered by the program take this path. Changes to existing customers
  // and additions with a typed number go straight to the bar's save.
  if (pcondflag() == framework::kAdding && customerNumberMode(ctx()) != shell::NumberMode::kManual) {
    // The box with the focus has to accept its entry before the date is read and the counter
    // touched, so a refused entry does not use up a number.
    if (!framework::focusedEntryAccepts(this)) return;
    kv::Result<kv::Value> d = c->get("datadate");
    const bool undated = !d.ok() || d->kind() != kv::Value::Kind::kDate || d->asDate().isEmpty();
    // The serial mode can do without a date here; the date and month modes cannot, because their
    // number is taken for that date.
    if (undated && customerNumberMode(ctx()) != shell::NumberMode::kSerial) {
      ctx().msgbox("X建檔日期未輸入");
      dateBox_->setFocus();
      return;
    }
    // A refused take ends the save here: the bar's action is not called and the form stays in the
    // adding state, so the user can try again.
    if (kv::Status st = takeMasterNumber(ctx(), numbering_, *c); !st.ok()) {
      ctx().msgbox(st.message());
      return;
    }
    // Shows the number really taken, which can differ from the preview when another customer was
    // numbered in the meantime.
    refreshForm();
  }
  bar()->defaultAction(BarButton::kSave);
}

// Only a warning: the typed value stays in the field and nothing stops the save. The row's own
// number is passed along so that a customer being edited does not warn about itself.
void qzctmform::checkDuplicate(const char* field) {
  kv::Cursor* c = customers();
  if (!c || !framework::takesInput(pcondflag())) return;
  kv::Result<std::string> w = masterDuplicateWarning(*c, field, textOf(*c, field), textOf(*c, "ctmno"));
  if (!w.ok()) ctx().msgbox("W" + w.status().message());
  else if (!w->empty()) ctx().msgbox(*w);
}

void qzctmform::search() {
  kv::Cursor* c = customers();
  if (!c) return;
  // The query works on this same cursor and may move it, so the record is noted in order to return
  // to it when nothing is chosen.
  const uint32_t was = c->recno();
  std::string no;
  // A `customerQuery` that has been set takes the place of the query window and must return the
  // number in the same way, blank for none.
  if (customerQuery) {
    ctx().cCtmno = std::string(kCtmnoWidth, ' ');
    no = customerQuery();
  } else {
    no = openCustomerQuery(ctx(), *workspace(), *c, QueryWindow::kQzctmsfmt,
                           addressPicker ? addressPicker : AddressPicker([this] {
                             return runAddressComposer(ctx(), *workspace(), this);
                           }),
                           this);
  }
  (void)workspace()->select(kCustomerAlias);
  kv::Status st;
  if (kv::text::trim(no).empty()) {
    // A blank number means the search was left without a choice, and the form goes back to the
    // customer it showed. A record number of 0 means there was no record to return to.
    if (was != 0) (void)c->gotoRecord(was);
  } else {
    st = positionOnCustomer(ctx(), *c, no, false);
  }
  if (!st.ok()) ctx().msgbox("W" + st.message());
  refreshForm();
}

void qzctmform::browse() {
  kv::Cursor* c = customers();
  if (!c) return;
  // Blanked before the window opens, so that quitting it without a pick is read as "nothing
  // chosen" and not as the number of an earlier browse.
  ctx().cCtmno = std::string(kCtmnoWidth, ' ');
  std::string no;
  if (customerBrowse) {
    no = customerBrowse();
  } else {
    {
      // The inner block destroys the window, and the keys it held, before the freed memory is
      // given back; with the window still alive there would be little to return.
      lookqzctmbrs w(ctx(), *workspace(), *c, this);
      w.create();
      w.exec();
    }
    shell::giveBackFreedMemory();  // the rows the browse held
    no = ctx().cCtmno;
  }
  (void)workspace()->select(kCustomerAlias);
  // The last argument marks a browse: here a blank number leads to the first customer, whereas
  // search() returns to the record shown before.
  if (kv::Status st = positionOnCustomer(ctx(), *c, no, true); !st.ok()) ctx().msgbox("W" + st.message());
  refreshForm();
}

void qzctmform::composeAddress(const char* field) {
  kv::Cursor* c = customers();
  if (!c || !framework::takesInput(pcondflag())) {
    ctx().msgbox("s 新增或修改狀態下才可使用此功能");
    return;
  }
  const std::string got = addressPicker ? addressPicker() : runAddressComposer(ctx(), *workspace(), this);
  (void)workspace()->select(kCustomerAlias);
  if (!got.empty()) {
    // When the composed address begins with a postal code, the code also goes into areano, and the
    // combo on the contact page is updated at once. Without one, areano keeps its value.
    const std::string code = leadingPostalCode(got);
    if (!code.empty()) {
      const std::string stored = kv::text::pad(code, 10);
      if (kv::Status st = c->set("areano", kv::Value::text(stored)); !st.ok()) ctx().msgbox("W" + st.message());
      if (auto* area = findChild<framework::combo*>(QStringLiteral("Combo9"))) showPostalCode(area, stored);
    }
    const std::string joined = appendComposed(textOf(*c, field), got);
    // The composed text is joined to what the field already holds, cut to 60 bytes and padded to
    // 60, so the end of an address that is too long is lost.
    if (kv::Status st = c->set(field, kv::Value::text(kv::text::pad(kv::text::cut(joined, 60), 60))); !st.ok())
      ctx().msgbox("W" + st.message());
  }
  refreshForm();
  // Comparing through string_view compares the characters. Comparing the two pointers would not be
  // reliable, even for equal literals.
  focusAtEnd(std::string_view(field) == "addressc" ? addressBox_ : address2Box_);
}

void qzctmform::pickDate(const char* field) {
  kv::Cursor* c = customers();
  // At the end of the table there is no row to write a date into, and outside adding and editing
  // the button does nothing.
  if (!c || c->eof() || !framework::takesInput(pcondflag())) return;
  // The window has the form as its parent, but the unique_ptr deletes it when this function ends,
  // so calendars do not pile up until the form closes.
  std::unique_ptr<QDialog> window(framework::makeCalendarWindow(this, framework::formColor(ctx())));
  if (auto* cal = window->findChild<QCalendarWidget*>()) {
    kv::Result<kv::Value> v = c->get(field);
    if (v.ok() && v->kind() == kv::Value::Kind::kDate && !v->asDate().isEmpty()) {
      const kv::Date d = v->asDate();
      // The stored date is selected before the signal is connected, so showing it does not count
      // as a choice and writes nothing.
      cal->setSelectedDate(QDate(d.year(), d.month(), d.day()));
    }
    const std::string f = field;
    // Each change of the selected day is written to the field at once, so closing the window does
    // not take it back. The window is the connection's context object, which ends the connection
    // together with it.
    connect(cal, &QCalendarWidget::selectionChanged, window.get(), [this, cal, c, f] {
      const QDate day = cal->selectedDate();
      if (auto d = kv::Date::fromYmd(day.year(), day.month(), day.day())) {
        if (kv::Status st = c->set(f, kv::Value::date(*d)); !st.ok()) ctx().msgbox("W" + st.message());
      }
    });
  }
  // A `runCalendar` that has been set runs the prepared window in place of the modal loop; it must
  // be finished with it on return, because the window is deleted below.
  if (runCalendar) runCalendar(window.get());
  else window->exec();
  refreshForm();
}

bool qzctmform::eventFilter(QObject* watched, QEvent* e) {
  kv::Cursor* c = customers();
  if (c && watched == dateBox_ && framework::takesInput(pcondflag())) {
    if (e->type() == QEvent::FocusIn) {
      kv::Result<kv::Value> d = c->get("datadate");
      if (!d.ok()) {
        ctx().msgbox("W" + d.status().message());
      } else if (d->kind() == kv::Value::Kind::kDate && d->asDate().isEmpty()) {
        // Entering the box with an empty date fills in today's date, so the user can simply move
        // on. A date already there is left alone.
        if (kv::Status st = c->set("datadate", kv::Value::date(ctx()._xToday)); !st.ok())
          ctx().msgbox("W" + st.message());
        static_cast<framework::stextbox*>(dateBox_)->refreshControl();
      }
    } else if (e->type() == QEvent::FocusOut) {
      // After the box's own check has taken the typed date into the field.
      QMetaObject::invokeMethod(this, [this] { creationDateLeft(); }, Qt::QueuedConnection);
    }
  }
  if (c && (watched == addressBox_ || watched == address2Box_) && e->type() == QEvent::KeyPress &&
      framework::takesInput(pcondflag())) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_F5 || k->key() == Qt::Key_F6) {
      // F5 reads from addressc2 and F6 from addressc, in whichever of the two boxes the key is
      // pressed. In the addressc box F5 therefore copies addressc2 over it, while F6 writes the
      // address back onto itself.
      const char* own = watched == addressBox_ ? "addressc" : "addressc2";
      const char* from = k->key() == Qt::Key_F5 ? "addressc2" : "addressc";
      // The other address copied in; a read or write that fails is shown.
      kv::Result<std::string> other = kv::readText(*c, from);
      kv::Status st = other.ok() ? c->set(own, kv::Value::text(*other)) : other.status();
      if (!st.ok()) ctx().msgbox("W" + st.message());
      static_cast<framework::stextbox*>(watched)->refreshControl();
      // The key is used up here, even when the copy failed, and does not reach the box or the base
      // class.
      return true;
    }
  }
  return stdforms::eventFilter(watched, e);
}

void registerCustomerForms(shell::FormRegistry& forms, kv::Environment* env) {
  // The registry keeps this function and calls it whenever the form is opened. It holds `env` as a
  // pointer and `forms` by reference, so both must live as long as forms can be opened.
  forms.add("qzctm", [env, &forms](shell::RuntimeContext& ctx, const std::vector<std::string>& args,
                                   QWidget* parent) -> QWidget* {
    auto* f = new qzctmform(ctx, env, parent);
    f->openPrint = [&forms, &ctx] {
      // Looked up when the print button is pressed and not at registration, so a print form that
      // is added later is still found.
      if (!forms.has("pqzctm")) {
        ctx.msgbox("S客戶資料列印程式 pqzctm 尚未安裝");
        return;
      }
      (void)forms.open("pqzctm", ctx);
    };
    // The print action is set before create() builds the controls, so it is in place from the
    // moment the window can be used.
    f->create(args);
    return f;
  });
}

}  // namespace kv::customers
