/*
 * Three modal windows over customer service tickets: a criteria form, the list of tickets a query
 * found, and a sortable browse of the ticket table. The form turns its boxes into criteria and
 * passes them to runTicketQuery with a callback, which opens the list over the result and returns
 * the number picked there. The browse works on its own: it walks qzcrm through an index or through
 * keys sorted in memory, and leaves the picked number in cTradeno of the runtime context. Grid
 * rows stand for table record numbers, and record number 0 means no row. Stored text is Big5 and
 * screen text is QString, so values are converted on the way between the two.
 */
#include "tickets/ticket_query_windows.h"

#include "shell/memory_return.h"

#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableWidget>

#include "customers/customer_windows.h"
#include "engine/big5.h"
#include "engine/index_lookup.h"
#include "engine/table.h"
#include "engine/text.h"
#include "framework/controls.h"
#include "framework/dialog_parts.h"
#include "framework/fgetkey.h"
#include "framework/form_state.h"
#include "shell/lookups.h"
#include "tickets/ticket_rows.h"

namespace kv::tickets {

namespace {

// Drops the blanks that pad a stored field before converting it, so they do not show up in boxes
// and cells.
QString q(std::string_view stored) { return QString::fromStdString(kv::big5::toUtf8(kv::text::rtrim(stored))); }
// The way back from screen to stored text. It does not trim, so callers trim the result themselves
// before testing it for empty.
std::string b(const QString& s) { return kv::big5::fromUtf8(s.toStdString()); }

// Return and the keypad's Enter arrive as two different keys, and both count. The event type has
// to be tested first, because the cast holds only for key events.
bool isEnterKey(QEvent* e) {
  if (e->type() != QEvent::KeyPress) return false;
  const int key = static_cast<QKeyEvent*>(e)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}




}  // namespace

// ---- lookqzcrm ------------------------------------------------------------------

TicketPickWindow::TicketPickWindow(shell::RuntimeContext& ctx, kv::Workspace& ws, const QString& name,
                                   const QString& caption, int state, QWidget* parent)
    : stdforms(ctx, QStringLiteral("stdforms"), parent) {
  setObjectName(name);
  setWindowTitle(caption);
  setWorkspace(&ws);
  // The parameter hides the member function of the same name, so the call needs this->.
  this->state().pcondflag = state;
}

lookqzcrm::lookqzcrm(shell::RuntimeContext& ctx, kv::Workspace& ws, kv::Cursor& result, QWidget* parent)
    : TicketPickWindow(ctx, ws, QStringLiteral("lookqzcrm"), QStringLiteral("客服記錄資料瀏覽視窗"),
                       framework::kBrowsing, parent),
      result_cursor_(result) {}

void lookqzcrm::createControls() {
  auto* grid = new QGridLayout(this);
  grid_ = new QTableWidget(this);
  grid_->setObjectName(QStringLiteral("Showgrid1"));
  grid_->setColumnCount(9);
  grid_->setHorizontalHeaderLabels({QStringLiteral("服務單號"), QStringLiteral("服務日期"), QStringLiteral("大分類"),
                                    QStringLiteral("中分類"), QStringLiteral("廠商類別"), QStringLiteral("客戶名稱"),
                                    QStringLiteral("細分類"), QStringLiteral("問題描述"), QStringLiteral("解決描述")});
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The grid holds a window of the result's rows, read as the current row moves.
  window_ = framework::resultGrid(
      grid_, result_cursor_.handle().table.get(), [this](int gridRow, uint32_t row) { fillRow(gridRow, row); },
      [this](const kv::Status& st) { ctx().msgbox("S" + st.message()); });
  // The filter sees a key before the grid does, which is how Enter on the first column can pick a
  // row.
  grid_->installEventFilter(this);
  // A single click picks only on the ticket number; on another column it just moves the current
  // row, which the OK button then takes.
  connect(grid_, &QTableWidget::cellClicked, this, [this](int r, int c) {
    if (c == 0) pickRow(r);
  });
  // The double click widens the picking area to the date, column 1.
  connect(grid_, &QTableWidget::cellDoubleClicked, this, [this](int r, int c) {
    if (c <= 1) pickRow(r);
  });
  grid->addWidget(grid_, 0, 0, 1, 3);
  framework::okQuitButtons(this, grid, 1, 1, [this] { pickRow(grid_->currentRow()); }, [this] { quit(); });
}

// Fills one grid row from one record. A field that cannot be read or is not of the expected kind
// gives an empty cell, so one bad field does not cost the user the rest of the row.
void lookqzcrm::fillRow(int gridRow, uint32_t row) {
  kv::Table& t = *result_cursor_.handle().table;
  auto text = [&t, row](const char* f) {
    kv::Result<kv::Value> v = t.get(row, f);
    return v.ok() && v->kind() == kv::Value::Kind::kText ? v->asText() : std::string();
  };
  // Trimmed before the cut so that leading blanks do not use up the 50, and again after it because
  // the cut can end on a blank.
  auto memo = [&](const char* f) { return q(kv::text::trim(kv::text::cut(kv::text::trim(text(f)), 50))); };
  // Mark 31 sets the order of day, month and year; the form and the browse read the same mark, so
  // a date looks alike in the three windows.
  const shell::DateOrder order = shell::dateOrderOf(ctx().getmark(31, 1));
  kv::Result<kv::Value> d = t.get(row, "tradedate");
  const QString date = d.ok() && d->kind() == kv::Value::Kind::kDate ? q(shell::dateText(d->asDate(), order)) : QString();
  QString name;
  // Without a customer list the name stays empty and the row is still shown.
  if (workspace() && workspace()->cursor("qzctm")) {
    kv::Result<kv::Value> n =
        shell::getfldname(*workspace(), kv::Value::text(text("ctmno")), "qzctm", "ctmno", "ctmname");
    if (n.ok() && n->kind() == kv::Value::Kind::kText) name = q(n->asText());
  }
  // The order must match the header labels set in createControls, since a cell is placed by its
  // position here.
  const QString cells[] = {q(text("tradeno")), date,           q(text("bkindno")), q(text("mkindno")),
                           q(text("supkindno")), name,         q(text("skindno")), memo("askmemo"),
                           memo("ansmemo")};
  // The grid takes ownership of the item and deletes the one it replaces, so a row can be filled
  // again without cleaning up.
  for (int c = 0; c < 9; ++c) grid_->setItem(gridRow, c, new QTableWidgetItem(cells[c]));
}

// Enter picks only while the current cell is in the number column. Other keys are offered to
// window_ and then to the base class; returning true ends the handling of the event.
bool lookqzcrm::eventFilter(QObject* o, QEvent* e) {
  if (o == grid_ && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && grid_->currentColumn() == 0) {
      pickRow(grid_->currentRow());
      return true;
    }
    // Ctrl+Home and Ctrl+End reach the first and the last row found.
    if (window_ && window_->handleKey(k)) return true;
  }
  return TicketPickWindow::eventFilter(o, e);
}

// Closes the window as accepted whether or not a number was found. The number is returned as
// stored, without trimming; a row that maps to record 0 or a number that cannot be read leaves the
// result empty.
void lookqzcrm::pickRow(int row) {
  // OK on an empty list returns an empty number.
  const uint32_t r = window_ ? window_->rowAt(row) : 0;
  result_.clear();
  if (r != 0) {
    kv::Result<kv::Value> v = result_cursor_.handle().table->get(r, "tradeno");
    if (v.ok() && v->kind() == kv::Value::Kind::kText) result_ = v->asText();
  }
  accept();
}

void lookqzcrm::quit() {
  // Quitting has its own result value, where OK on an empty list leaves an empty string, so
  // whoever reads the result can treat the two differently.
  result_ = kPickQuit;
  reject();
}

// ---- qzcrmsfmt ------------------------------------------------------------------

qzcrmsfmt::qzcrmsfmt(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent)
    : TicketPickWindow(ctx, ws, QStringLiteral("qzcrmsfmt"), QStringLiteral("客服記錄查詢處理"), framework::kEditing,
                       parent) {}

shell::DateOrder qzcrmsfmt::order() const {
  // The cast lets this const method call ctx().
  return shell::dateOrderOf(const_cast<qzcrmsfmt*>(this)->ctx().getmark(31, 1));
}

// text() of a lookup field is the entry box inside it, not what was typed; the typed number is
// numberBox()->text().
framework::lookupbox* qzcrmsfmt::numberBox() const { return number_->text(); }
framework::lookupbox* qzcrmsfmt::customerBox() const { return customer_->text(); }
QString qzcrmsfmt::customerName() const { return ctmname_->text(); }
QString qzcrmsfmt::handlerName() const { return salesname_->text(); }

// Builds the form and gives the boxes their starting values before the signals are connected, so
// filling the staff list and choosing its first entry does not run handlerChanged on a half-built
// form.
void qzcrmsfmt::createControls() {
  // The lookup fields read the caller's qzcrm and qzctm: bring them up to
  // what other workstations have stored since the caller opened them.
  for (const char* alias : {"qzcrm", "qzctm"})
    if (kv::Cursor* c = workspace()->cursor(alias)) (void)c->refresh();
  auto* grid = new QGridLayout(this);
  auto label = [this, grid](int n, const char* text, int row, int col) {
    auto* l = new framework::slabel(this, QStringLiteral("Slabel%1").arg(n));
    l->setText(QString::fromUtf8(text));
    grid->addWidget(l, row, col);
  };
  label(1, "服務單號", 0, 0);
  number_ = framework::lookupField(this, QStringLiteral("Fgetkey1"), "seekqzcrm", "qzcrm", "qzcrmn", "tradeno", 20);
  grid->addWidget(number_, 0, 1, 1, 3);
  label(2, "查詢客服日期範圍", 1, 0);
  label(3, "從:", 2, 0);
  from_ = new framework::stextbox(this, QStringLiteral("Stextbox1"));
  grid->addWidget(from_, 2, 1);
  label(4, "至:", 2, 2);
  to_ = new framework::stextbox(this, QStringLiteral("Stextbox2"));
  grid->addWidget(to_, 2, 3);
  // Both ends of the range start at today, so a form left as it is asks for the tickets of a
  // single day. The text is written in the same date order that criteria() uses to read it back.
  for (framework::stextbox* box : {from_, to_}) {
    box->setDateEntry(true);
    box->setText(q(shell::dateText(ctx()._xToday, order())));
  }
  label(5, "客戶代號", 3, 0);
  customer_ = framework::lookupField(this, QStringLiteral("Fgetkey2"), "seekqzctm", "qzctm", "qzctmn", "ctmno", 20);
  grid->addWidget(customer_, 3, 1);
  dots_ = new framework::scmdbtn(this, QStringLiteral("Scmdbtn1"));
  dots_->setText(QStringLiteral("....."));
  grid->addWidget(dots_, 3, 2);
  label(6, "客戶名稱", 4, 0);
  ctmname_ = new framework::slabel(this, QStringLiteral("Ctmname"));
  ctmname_->clear();  // a name box, not a caption: empty until a customer is known
  grid->addWidget(ctmname_, 4, 1, 1, 3);
  label(7, "處理人員", 5, 0);
  handler_ = new framework::combo(this, QStringLiteral("Combo1"));
  // Entry 0 is blank and stands for no handler chosen. Each entry added to the combo gets its code
  // added to handlerCodes_ in the same step, so a combo index is also an index into handlerCodes_;
  // adding, sorting or removing on one side alone would select the wrong person.
  handler_->addEntry(QString(), std::string());
  handlerCodes_.push_back(std::string());
  // The staff list: the caller's `sales`, opened beside its tables when the
  // caller has none.
  if (kv::Result<kv::Cursor*> staff = openBeside(*workspace(), "sales", "yq!sales", "salesn"); staff.ok()) {
    kv::Cursor* sales = *staff;
    // The loop ends at the end of the list or when a move fails; the entries read up to then stay
    // usable.
    for (kv::Status st = sales->goTop(); st.ok() && !sales->eof(); st = sales->skip()) {
      kv::Result<CodedRow> row = readCodedRow(*sales, "salesno", "salesname");
      if (!row.ok()) {
        // The list stops at a row that cannot be read, and says why.
        ctx().msgbox("W" + row.status().message());
        break;
      }
      // The entry shows code, two blanks and name, while the code is kept apart as stored, because
      // the query and the comparison in numberLeft need it unconverted.
      handler_->addEntry(q(row->code) + QStringLiteral("  ") + q(row->name), row->code);
      handlerCodes_.push_back(row->code);
    }
  }
  handler_->setCurrentIndex(0);
  grid->addWidget(handler_, 5, 1);
  label(8, "人員名稱", 6, 0);
  salesname_ = new framework::slabel(this, QStringLiteral("Salesname"));
  salesname_->clear();
  grid->addWidget(salesname_, 6, 1, 1, 3);
  framework::okQuitButtons(this, grid, 7, 2, [this] { runOk(); }, [this] { runQuit(); });

  // The number box: an unknown number is reported and accepted all the
  // same; every accepted leave then echoes the ticket and sets the criteria.
  number_->props().pexitcond = [this] {
    ctx().msgbox(framework::kMsgNotInTable);
    return true;
  };
  number_->text()->afterCheck = [this] {
    numberLeft();
    return true;
  };
  // A braced list needs one element type, so the lookup boxes and the plain boxes are all brought
  // to QLineEdit. The filter gives them the Enter handling, and on the number box it also catches
  // the focus coming in.
  for (QLineEdit* box : {static_cast<QLineEdit*>(numberBox()), static_cast<QLineEdit*>(from_),
                         static_cast<QLineEdit*>(to_), static_cast<QLineEdit*>(customerBox())})
    box->installEventFilter(this);
  // textChanged covers typing as well as the code that pickCustomer puts in the box;
  // editingFinished repeats the lookup when the box is left.
  connect(customerBox(), &QLineEdit::textChanged, this, [this] { customerChanged(); });
  connect(customerBox(), &QLineEdit::editingFinished, this, [this] { customerChanged(); });
  connect(handler_, &QComboBox::currentIndexChanged, this, [this] { handlerChanged(); });
  connect(dots_, &QPushButton::clicked, this, [this] { pickCustomer(); });
}

// The criteria are locked and freed together, since a ticket number replaces them as a group.
void qzcrmsfmt::enableCriteria(bool on) {
  from_->setEnabled(on);
  to_->setEnabled(on);
  customer_->setEnabled(on);
  handler_->setEnabled(on);
}

// Focus coming into the number box frees the criteria, and the event then goes on as usual. Enter
// is consumed here, so it does not reach the dialog's own key handling.
bool qzcrmsfmt::eventFilter(QObject* o, QEvent* e) {
  if (number_ && o == numberBox() && e->type() == QEvent::FocusIn) numberEntered();
  // Enter in a box goes on to the next box (leaving it as Tab does), from
  // the last one, or a number that fills the criteria, to ✔.
  if (isEnterKey(e) && qobject_cast<QLineEdit*>(o)) {
    framework::enterMovesOn(static_cast<QWidget*>(o));
    return true;
  }
  return TicketPickWindow::eventFilter(o, e);
}

// Frees the criteria while a number is being typed; numberLeft locks them again if the box is left
// with a number in it.
void qzcrmsfmt::numberEntered() { enableCriteria(true); }

// Decides between the two ways to search. A blank number leaves the number box and the criteria
// open. With a number, the ticket's own customer, date and handler are written into the criteria
// and everything is locked, even when the number is unknown or the echo could not be read. A known
// ticket puts its single date in both ends of the range.
void qzcrmsfmt::numberLeft() {
  const std::string number = b(numberBox()->text());
  if (kv::text::trim(number).empty()) {
    number_->setEnabled(true);
    enableCriteria(true);
    return;
  }
  kv::Cursor* tickets = workspace()->cursor("qzcrm");
  kv::Cursor* customers = workspace()->cursor("qzctm");
  if (tickets && customers) {
    kv::Result<NumberEcho> e = echoOfNumber(*tickets, *customers, number);
    if (e.ok()) {
      // The name comes with the echo, so customerChanged must not run for this text and look it up
      // a second time.
      customerBox()->blockSignals(true);
      customerBox()->setText(q(e->ctmno));
      customerBox()->blockSignals(false);
      ctmname_->setText(q(e->ctmname));
      // An unknown number empties both dates, so today's date does not stand there as if it
      // belonged to the ticket.
      const QString date = e->found ? q(shell::dateText(e->tradedate, order())) : QString();
      from_->setText(date);
      to_->setText(date);
      // Stays at 0, the blank entry, when the ticket is unknown or its handler is not in the staff
      // list. The loop runs to the end, so of two equal codes the later one is selected.
      int index = 0;
      for (size_t i = 0; i < handlerCodes_.size(); ++i)
        if (e->found && kv::text::equal(handlerCodes_[i], e->salesno)) index = static_cast<int>(i);
      // handlerChanged returns early for a blank code and leaves the label alone, so the earlier
      // name has to be cleared here.
      salesname_->clear();
      handler_->blockSignals(true);
      handler_->setCurrentIndex(index);
      handler_->blockSignals(false);
      // Called directly because the signal is blocked; besides, the combo would send none if the
      // index stayed the same.
      handlerChanged();
    }
  }
  number_->setEnabled(false);
  enableCriteria(false);
}

// Runs on each change of the text, so most calls see a half-typed code. The name box is written
// only when the lookup gives a name that is not blank.
void qzcrmsfmt::customerChanged() {
  const std::string no = b(customerBox()->text());
  if (kv::text::trim(no).empty()) return;
  kv::Result<kv::Value> n = shell::getfldname(*workspace(), kv::Value::text(no), "qzctm", "ctmno", "ctmname");
  if (n.ok() && n->kind() == kv::Value::Kind::kText && !kv::text::trim(n->asText()).empty())
    ctmname_->setText(q(n->asText()));
}

void qzcrmsfmt::handlerChanged() {
  const int i = handler_->currentIndex();
  // The combo reports -1 when nothing is selected; the range check turns that into an empty code,
  // which ends the method on the next line.
  const std::string code = i >= 0 && static_cast<size_t>(i) < handlerCodes_.size() ? handlerCodes_[i] : std::string();
  if (kv::text::trim(code).empty() || !workspace()->cursor("sales")) return;
  kv::Result<kv::Value> n = shell::getfldname(*workspace(), kv::Value::text(code), "sales", "salesno", "salesname");
  if (n.ok() && n->kind() == kv::Value::Kind::kText) salesname_->setText(q(n->asText()));
}

// Lets the user choose a customer from a query window, or from customerQuery when one is set in
// its place. A blank answer keeps the code already in the box. A new code goes in with signals on,
// so customerChanged fills in the name.
void qzcrmsfmt::pickCustomer() {
  ctx().cCtmno = std::string(10, ' ');
  std::string got;
  if (customerQuery) {
    got = customerQuery();
  } else if (kv::Cursor* ctm = workspace()->cursor("qzctm")) {
    got = customers::openCustomerQuery(ctx(), *workspace(), *ctm, customers::QueryWindow::kOutpcsfmt, {}, this);
  }
  if (!kv::text::trim(got).empty()) customerBox()->setText(q(got));
  customerBox()->setFocus();
}

// Collects the boxes in stored encoding. Number and customer are passed on with any blanks typed
// around them, and the blank staff entry gives an empty handler code.
TicketCriteria qzcrmsfmt::criteria() const {
  TicketCriteria c;
  c.number = b(numberBox()->text());
  c.from = shell::parseDateText(b(from_->text()), order());
  c.to = shell::parseDateText(b(to_->text()), order());
  c.customer = b(customerBox()->text());
  const int i = handler_->currentIndex();
  c.handler = i >= 0 && static_cast<size_t>(i) < handlerCodes_.size() ? handlerCodes_[i] : std::string();
  return c;
}

void qzcrmsfmt::runOk() {
  if (!framework::focusedEntryAccepts(this)) return;  // a date range box holds no date
  // runTicketQuery gets a function to call with its result cursor. The default one opens the list
  // as a child of this form and returns the picked number, an empty string or the quit marker;
  // pickList, when set, takes its place.
  auto pick = pickList ? pickList : [this](kv::Cursor& result) {
    lookqzcrm list(ctx(), *workspace(), result, this);
    list.create();
    list.exec();
    return list.result();
  };
  kv::Result<std::string> got = runTicketQuery(ctx(), *workspace(), criteria(), pick);
  // A failed query is reported and the form stays open with its criteria, so the user can change
  // them and try again.
  if (!got.ok()) {
    ctx().msgbox("S" + got.status().message());
    return;
  }
  accept();
}

void qzcrmsfmt::runQuit() {
  // The form has no return value, so quitting is marked in cTradeno for whoever reads it
  // afterwards.
  ctx().cTradeno = kQueryQuit;
  reject();
}

// ---- lookqzcrmbrs ---------------------------------------------------------------

namespace {

// The 13 columns; the sortable ones carry their sort entry.
struct BrowseColumn {
  // For a sortable column the caption is also the name of its sort entry: columnOfEntry compares
  // it whole and keyFieldsOf tests for two of these texts. Changing a caption means changing those
  // places too.
  const char* caption;
  bool sortable;
};
// The order is that of the cells in setRowItems, which also refers to CALL OUT by its position,
// 10.
constexpr BrowseColumn kBrowseColumns[13] = {
    {"服務單號", true}, {"服務日期", true}, {"客戶代號", true}, {"客戶名稱", false}, {"廠商類別", true},
    {"處理人員", true}, {"大分類", true},   {"中分類", true},   {"細分類", true},    {"服務結果", true},
    {"CALL OUT", false}, {"問題描述", false}, {"解決方式", false}};

// Finds the column a sort entry stands for. "服務日期" gives 1, while "客戶名稱" gives -1 although it is a
// header, because that column is not sortable; free text gives -1 as well.
int columnOfEntry(const QString& entry) {
  for (int c = 0; c < 13; ++c)
    if (kBrowseColumns[c].sortable && entry == QString::fromUtf8(kBrowseColumns[c].caption)) return c;
  return -1;
}

// A list that is not open, a failed lookup or a value that is not text gives an empty string, so a
// missing name shows as a blank cell and not as a message for each row.
std::string lookedUp(kv::Workspace& ws, const std::string& value, const char* alias, const char* key,
                     const char* field) {
  if (!ws.cursor(alias)) return std::string();
  kv::Result<kv::Value> v = shell::getfldname(ws, kv::Value::text(value), alias, key, field);
  return v.ok() && v->kind() == kv::Value::Kind::kText ? v->asText() : std::string();
}

}  // namespace

lookqzcrmbrs::lookqzcrmbrs(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent)
    : TicketPickWindow(ctx, ws, QStringLiteral("lookqzcrmbrs"), QStringLiteral("客服記錄資料瀏覽"),
                       framework::kEditing, parent) {}

QLineEdit* lookqzcrmbrs::quickBox() const { return quick_; }

// Null when the workspace has no qzcrm. sortBy tests for that before it loads an order, and the
// row methods below rely on it by using the pointer unchecked.
kv::Table* lookqzcrmbrs::tickets() const {
  kv::Cursor* c = workspace()->cursor("qzcrm");
  return c ? c->handle().table.get() : nullptr;
}

// The row filter for the indexed order. It lets every row through unless _xDtgmark is 1; then the
// customer decides. The answer is kept per customer number, so a hundred tickets of one customer
// ask once. Trailing blanks are removed to make one key of padded and unpadded numbers. Errors are
// passed up and not kept, so the next call asks again.
kv::Result<bool> lookqzcrmbrs::shows(uint32_t row) {
  if (ctx()._xDtgmark != 1) return true;
  kv::Result<kv::Value> ctm = tickets()->get(row, "ctmno");
  if (!ctm.ok()) return ctm.status();
  const std::string no = kv::text::rtrim(ctm->kind() == kv::Value::Kind::kText ? ctm->asText() : std::string());
  auto it = groupPasses_.find(no);
  if (it != groupPasses_.end()) return it->second;
  kv::Result<bool> passes = browseShowsCustomer(ctx(), *workspace()->cursor("qzctm"), no);
  if (!passes.ok()) return passes.status();
  groupPasses_.emplace(no, *passes);
  return *passes;
}

// The orders not over an index: the rows the whole-table cursor gave, in
// its order, read once (their record numbers only).
bool lookqzcrmbrs::readAll() {
  // Later sorts use the same record numbers again. The flag is set only after a read that
  // succeeded, so a failed one is tried again by the next sort.
  if (readWhole_) return true;
  kv::Workspace& ws = *workspace();
  kv::Result<std::vector<uint32_t>> got = browseTickets(ctx(), *ws.cursor("qzcrm"), *ws.cursor("qzctm"));
  if (!got.ok()) {
    ctx().msgbox("S" + got.status().message());
    return false;
  }
  rowNumbers_ = std::move(*got);
  readWhole_ = true;
  return true;
}

// Of a row, the fields the sort key of `entry` is made of; a looked-up
// name is looked up once a code.
BrowseRowData lookqzcrmbrs::keyFieldsOf(uint32_t r, const std::string& entry,
                                        std::map<std::string, std::string>& names) {
  kv::Workspace& ws = *workspace();
  kv::Table& t = *tickets();
  auto text = [&t](uint32_t r, const char* f) {
    kv::Result<kv::Value> v = t.get(r, f);
    return v.ok() && v->kind() == kv::Value::Kind::kText ? v->asText() : std::string();
  };
  // The map is keyed by the code alone, so it can serve only one list. That holds because
  // setOrderOf starts a new map for each sort and a single entry matches at most one of the two
  // name tests below.
  auto name = [&](const char* codeField, const char* alias, const char* key, const char* field) {
    const std::string code = text(r, codeField);
    auto it = names.find(code);
    if (it == names.end()) it = names.emplace(code, lookedUp(ws, code, alias, key, field)).first;
    return it->second;
  };
  BrowseRowData row;
  row.tradeno = text(r, "tradeno");
  row.ctmno = text(r, "ctmno");
  // Only the name the entry sorts by is looked up; for other entries both names stay empty, which
  // spares a lookup per code.
  if (entry == "廠商類別") row.skindname = name("supkindno", "supkind", "supkindno", "skindname");
  if (entry == "處理人員") row.salesname = name("salesno", "sales", "salesno", "salesname");
  row.bkindno = text(r, "bkindno");
  row.mkindno = text(r, "mkindno");
  row.skindno = text(r, "skindno");
  kv::Result<kv::Value> d = t.get(r, "tradedate");
  if (d.ok() && d->kind() == kv::Value::Kind::kDate) row.tradedate = d->asDate();
  kv::Result<kv::Value> c = t.get(r, "closemk");
  row.closemk = c.ok() && c->kind() == kv::Value::Kind::kDecimal ? static_cast<int>(c->asDecimal().toInt64()) : 0;
  return row;
}

// Makes the chosen entry the current order. It prefers an index over the entry's field, which
// needs no full read; if there is none, or it does not open, it sorts the keys of the whole table
// in memory. Afterwards either indexed_ is set or held_ carries the rows, and if the read failed
// both are empty.
void lookqzcrmbrs::setOrderOf(const QString& entry) {
  const shell::DateOrder dates = shell::dateOrderOf(ctx().getmark(31, 1));
  // Both orders are dropped first. fetch and quickFindLeft go by whether indexed_ is set, so one
  // left over from the last entry would hide the new sorted keys.
  indexed_.reset();
  held_ = framework::KeyedRows();
  const std::string field = browseIndexedField(entry.toStdString(), dates);
  kv::Table* t = tickets();
  // No field for the entry, no table or no tag over the field all leave the tag empty and lead to
  // the whole read below.
  const std::string tag = field.empty() || !t ? std::string() : kv::tagOver(*t, field, field != "tradedate");
  if (!tag.empty()) {
    // Tickets of one date follow the whole-read order: the number descending.
    framework::OrderedRows::TieRule tie;
    // In number order there is nothing further to compare. Otherwise the higher number comes
    // first: of A001 and A002 on one date, A002 is listed above A001.
    if (field != "tradeno") {
      tie = [t](uint32_t a, uint32_t b) {
        kv::Result<kv::Value> x = t->get(a, "tradeno"), y = t->get(b, "tradeno");
        // With a number that cannot be read neither row goes before the other.
        if (!x.ok() || !y.ok()) return false;
        return kv::text::compare(x->asText(), y->asText()) > 0;
      };
    }
    kv::Result<std::unique_ptr<framework::OrderedRows>> o =
        framework::OrderedRows::open(*t, tag, tie, [this](uint32_t r) { return shows(r); });
    // An index that does not open is not reported, because the whole read below can still give the
    // order.
    if (o.ok()) {
      indexed_ = std::move(*o);
      return;
    }
  }
  if (!readAll()) return;
  // The key of each row and its record number, no more; rows of one key in
  // the whole-table cursor's order.
  const std::string e = entry.toStdString();
  std::map<std::string, std::string> names;
  held_ = framework::KeyedRows();
  for (uint32_t r : rowNumbers_) {
    // A row without a key is kept under an empty one, so that sorting does not make tickets
    // disappear from the browse.
    std::optional<std::string> key = browseKey(e, keyFieldsOf(r, e, names), dates);
    held_.add(key ? *key : std::string(), r);
  }
  held_.sort();
}

// Hides from the grid which of the two orders is in use: without an index the pointer is null and
// the held rows are passed along beside it.
kv::Result<std::vector<uint32_t>> lookqzcrmbrs::fetch(framework::Fetch where, uint32_t anchor, size_t n) {
  return framework::fetchRows(indexed_.get(), held_.held(), where, anchor, n);
}

// Fills one grid row from one record, reading the fields afresh and looking up the three names.
// This is done for rows as the grid asks for them, not for the whole table.
void lookqzcrmbrs::setRowItems(int gridRow, uint32_t r) {
  kv::Workspace& ws = *workspace();
  kv::Table& t = *tickets();
  const shell::DateOrder order = shell::dateOrderOf(ctx().getmark(31, 1));
  auto text = [&t](uint32_t r, const char* f) {
    kv::Result<kv::Value> v = t.get(r, f);
    return v.ok() && v->kind() == kv::Value::Kind::kText ? v->asText() : std::string();
  };
  auto number = [&t](uint32_t r, const char* f) {
    kv::Result<kv::Value> v = t.get(r, f);
    return v.ok() && v->kind() == kv::Value::Kind::kDecimal ? static_cast<int>(v->asDecimal().toInt64()) : 0;
  };
  auto memo = [&](uint32_t r, const char* f) { return q(kv::text::trim(kv::text::cut(kv::text::trim(text(r, f)), 50))); };
  kv::Date date;
  kv::Result<kv::Value> d = t.get(r, "tradedate");
  if (d.ok() && d->kind() == kv::Value::Kind::kDate) date = d->asDate();
  const std::string ctmno = text(r, "ctmno");
  // One cell for each entry of kBrowseColumns, in the same order. Position 10 has no text because
  // it carries the tick set in the loop below.
  const QString cells[13] = {q(text(r, "tradeno")),
                             q(shell::dateText(date, order)),
                             q(ctmno),
                             q(lookedUp(ws, ctmno, "qzctm", "ctmno", "ctmname")),
                             q(lookedUp(ws, text(r, "supkindno"), "supkind", "supkindno", "skindname")),
                             q(lookedUp(ws, text(r, "salesno"), "sales", "salesno", "salesname")),
                             q(text(r, "bkindno")),
                             q(text(r, "mkindno")),
                             q(text(r, "skindno")),
                             QString::fromUtf8(closeResultText(number(r, "closemk"))),
                             QString(),
                             memo(r, "askmemo"),
                             memo(r, "ansmemo")};
  for (int c = 0; c < 13; ++c) {
    auto* item = new QTableWidgetItem(cells[c]);
    if (c == 10) {
      // A tick shown, not a box the user can tick: the grid is read-only.
      item->setCheckState(number(r, "pmark") == 1 ? Qt::Checked : Qt::Unchecked);
      item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
    }
    // lit_ must already hold the new column when rows are filled; sortBy sees to that by calling
    // paintColumns before it shows any rows.
    if (kBrowseColumns[c].sortable) item->setBackground(c == lit_ ? QColor(128, 255, 128) : QColor(Qt::white));
    grid_->setItem(gridRow, c, item);
  }
}

void lookqzcrmbrs::createControls() {
  auto* grid = new QGridLayout(this);
  kv::Workspace& ws = *workspace();
  // The names of the rows come from the caller's lists, opened beside its
  // tables when the caller lacks them.
  if (ws.cursor("qzcrm") && ws.cursor("qzctm")) {
    (void)openBeside(ws, "supkind", "qz!supkind", "supkinds");
    (void)openBeside(ws, "sales", "yq!sales", "salesn");
  }
  grid_ = new QTableWidget(this);
  grid_->setObjectName(QStringLiteral("Grid1"));
  grid_->setColumnCount(13);
  QStringList headers;
  for (const BrowseColumn& c : kBrowseColumns) headers << QString::fromUtf8(c.caption);
  grid_->setHorizontalHeaderLabels(headers);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionMode(QAbstractItemView::NoSelection);  // the current row is not highlighted
  grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  grid_->installEventFilter(this);
  // The clicked cell is made current first, because pickCurrent takes its row from the grid's
  // current cell.
  connect(grid_, &QTableWidget::cellDoubleClicked, this, [this](int r, int c) {
    if (c <= 1) {
      grid_->setCurrentCell(r, c);
      pickCurrent();
    }
  });
  // The grid asks fetch for record numbers, has setRowItems turn each into cells, and reports a
  // failed read as a message.
  window_ = new framework::OrderedGrid(
      grid_, [this](framework::Fetch where, uint32_t anchor, size_t n) { return fetch(where, anchor, n); },
      [this](int gridRow, uint32_t row) { setRowItems(gridRow, row); },
      [this](const kv::Status& st) { ctx().msgbox("S" + st.message()); });
  grid->addWidget(grid_, 0, 0, 1, 6);

  std::vector<std::pair<QString, std::string>> entries;
  for (const std::string& e : browseSortEntries()) entries.emplace_back(QString::fromUtf8(e), e);
  const framework::SortFindRow row = framework::sortFindRow(this, grid, 1, QStringLiteral("速查"), entries);
  sort_ = row.sort;
  quick_ = row.quick;
  framework::okQuitButtons(this, grid, 1, 4, [this] { pickCurrent(); }, [this] { reject(); });

  // The browse opens in ticket number order. This first sort needs the grid and window_ in place
  // and comes before the signals of the sort box are connected.
  sortBy(QStringLiteral("服務單號"));
  // Choosing an entry sorts even if it is the one already applied, which reloads it and returns to
  // its starting end.
  connect(sort_, &QComboBox::textActivated, this, [this](const QString& s) { sortBy(s); });
  // A typed text counts when the box is left or Enter is pressed; only a
  // text other than the one last applied sorts again.
  connect(sort_->lineEdit(), &QLineEdit::editingFinished, this, [this] {
    if (sort_->currentText() != applied_) sortBy(sort_->currentText());
  });
  connect(quick_, &QLineEdit::editingFinished, this, [this] { quickFindLeft(); });
  // Enter in the sort text or the quick find applies it, and presses no button.
  quick_->installEventFilter(this);
  sort_->lineEdit()->installEventFilter(this);
}

// Colours the headers and remembers the column for the rows, which take their colour when they are
// filled. With -1 no column is lit.
void lookqzcrmbrs::paintColumns(int highlighted) {
  lit_ = highlighted;
  const QColor plainHeader(236, 233, 216), litHeader(236, 236, 255);
  for (int c = 0; c < 13; ++c) {
    if (!kBrowseColumns[c].sortable) continue;
    if (QTableWidgetItem* h = grid_->horizontalHeaderItem(c)) h->setBackground(c == highlighted ? litHeader : plainHeader);
  }
}

void lookqzcrmbrs::sortBy(const QString& entry) {
  // Recorded before anything else, even for a text that names no entry, so that leaving the box
  // with the same text does not apply it again.
  applied_ = entry;
  if (!tickets() || !workspace()->cursor("qzctm")) return;
  const int column = columnOfEntry(entry);
  // An unknown text keeps the order of the last valid entry and loads it only if no rows have been
  // read yet. The rows are then shown from the first with no column lit, and entry_ still tells
  // the quick find what to search by.
  if (column >= 0 || (!indexed_ && !readWhole_)) {
    entry_ = column >= 0 ? entry : entry_;
    setOrderOf(entry_);
  }
  paintColumns(column);
  if (column < 0) {
    window_->showFirst(0);
    return;
  }
  // Some entries open at the end of their order, with the last row current.
  if (browseStartsAtLast(entry.toStdString())) window_->showLast(column);
  else window_->showFirst(column);
  // Taking the focus from the sort box makes it send editingFinished. applied_ already equals its
  // text by then, so no second sort follows.
  grid_->setFocus();
}

// Searches in the current order and shows the rows from the place found, in the column sorted by.
// A blank text goes back to the first row and keeps the current column, or column 0 if there is
// none.
void lookqzcrmbrs::quickFindLeft() {
  if (window_->empty()) return;
  const int column = std::max(columnOfEntry(entry_), 0);
  const std::string typed = b(quick_->text());
  if (kv::text::trim(typed).empty()) {
    window_->showFirst(grid_->currentColumn() < 0 ? 0 : grid_->currentColumn());
    return;
  }
  const shell::DateOrder dates = shell::dateOrderOf(ctx().getmark(31, 1));
  const size_t n = framework::OrderedGrid::kStep;
  std::vector<uint32_t> found;
  if (indexed_) {
    // Starts as an empty list, so a text that gives no date counts as not found and not as an
    // error.
    kv::Result<std::vector<uint32_t>> got = std::vector<uint32_t>();
    if (browseIndexedField(entry_.toStdString(), dates) == "tradedate") {
      if (std::optional<kv::Date> d = firstDateFrom(typed, dates)) got = indexed_->from(kv::Value::date(*d), n);
    } else {
      got = indexed_->from(kv::Value::text(kv::text::trim(typed)), n);
    }
    if (!got.ok()) {
      ctx().msgbox("S" + got.status().message());
      return;
    }
    found = std::move(*got);
  } else {
    // The key compared over the length of the text: "1" finds "1...".
    found = held_.held().fromPosition(held_.lowerBound(kv::text::trim(typed), true), n);
  }
  // None found: the end of the rows, no row current.
  window_->showFound(found, column);
  grid_->setFocus();
}

// Record number 0 means the grid row holds no ticket; that case and an unreadable number both give
// an empty string.
std::string lookqzcrmbrs::numberAt(int row) const {
  const uint32_t r = window_ ? window_->rowAt(row) : 0;
  if (r == 0) return std::string();
  kv::Result<kv::Value> v = tickets()->get(r, "tradeno");
  return v.ok() && v->kind() == kv::Value::Kind::kText ? v->asText() : std::string();
}

void lookqzcrmbrs::pickCurrent() {
  const std::string no = numberAt(grid_->currentRow());
  // Without a number cTradeno keeps the value it had before the browse, though the window still
  // closes as accepted.
  if (!no.empty()) ctx().cTradeno = no;
  accept();
}

// Enter in the quick find or the sort text applies it and is consumed. The grid gets this filter
// before sort_ is created, so sort_ is tested before its line edit is asked for.
bool lookqzcrmbrs::eventFilter(QObject* o, QEvent* e) {
  if (isEnterKey(e) && o == quick_) {
    quickFindLeft();
    return true;
  }
  if (isEnterKey(e) && sort_ && o == sort_->lineEdit()) {
    sortBy(sort_->currentText());
    return true;
  }
  if (o == grid_ && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    // As in the result list, Enter picks only from the number column.
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && grid_->currentColumn() == 0) {
      pickCurrent();
      return true;
    }
    // Ctrl+Home and Ctrl+End reach the first and the last row of the order,
    // not of the rows read so far.
    if (window_ && window_->handleKey(k)) return true;
  }
  return TicketPickWindow::eventFilter(o, e);
}

// The inner block ends the window's life before the memory is given back; in one scope with the
// call below, its rows would still be held at that moment.
void openTicketBrowse(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent) {
  {
    lookqzcrmbrs w(ctx, ws, parent);
    w.create();
    w.exec();
  }
  shell::giveBackFreedMemory();  // the rows the browse held
}

// Runs the form to its end and returns nothing; after quitting, cTradeno of the context holds
// kQueryQuit.
void openTicketQuery(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent) {
  qzcrmsfmt w(ctx, ws, parent);
  w.create();
  w.exec();
}

}  // namespace kv::tickets
