/*
 * Builds the modal windows that the ticket form opens over its own workspace, and runs the two
 * button actions that use them. Each action reads the current header row, leaves the rules to
 * gatherHistory or to appointmentFrom and bookAppointment, and shows a window with create followed
 * by exec. Afterwards it selects the header view again and refreshes the form. The date dialog
 * hands its answer back through result and number, read after exec; the viewers hand nothing back.
 */
#include "tickets/side_windows.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include "engine/big5.h"
#include "engine/cursor.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/controls.h"
#include "framework/dialog_parts.h"
#include "framework/fgetkey.h"
#include "framework/form_state.h"
#include "framework/rights.h"
#include "framework/stdforms.h"
#include "shell/format_helpers.h"
#include "shell/menus.h"
#include "tickets/ticket_controller.h"

namespace kv::tickets {

namespace fw = kv::framework;

namespace {

QString u(const std::string& utf8) { return QString::fromStdString(utf8); }

// The dialog writes its start date and parses the typed one in this same order, so both must go
// through here or day and month could be read the wrong way round.
shell::DateOrder runOrder(const shell::RuntimeContext& ctx) { return shell::dateOrderOf(ctx.getmark(31, 1)); }

// The picture button that closes a viewer or memo window.
fw::scmdbtn* makeCloseButton(QWidget* w) {
  auto* b = fw::pictureButton(w, QStringLiteral("Scmdbtn1"), QStyle::SP_DialogCloseButton, QStringLiteral("結束"));
  // The cast is unchecked: w must be a QDialog, as both windows that call this are. Passing w as
  // the context object also drops the connection when the window is destroyed.
  QObject::connect(b, &QPushButton::clicked, w, [w] { static_cast<QDialog*>(w)->accept(); });
  return b;
}

}  // namespace

// ---- getcrmdate -------------------------------------------------------------------

getcrmdate::getcrmdate(shell::RuntimeContext& ctx, kv::Workspace& ws, const kv::Date& startDate, bool askNumber,
                       QWidget* parent)
    : TicketPickWindow(ctx, ws, QStringLiteral("getcrmdate"), QStringLiteral("預約客服輸入視窗"),
                       askNumber ? fw::kAdding : fw::kEditing, parent),
      startDate_(startDate), askNumber_(askNumber) {
  setModal(true);
}

// The number box exists only when askNumber_ is set, and pressOk uses number_ being null as its
// test for the mode. The buttons land in row 1 without that box and in row 2 with it.
void getcrmdate::createControls() {
  auto* grid = new QGridLayout(this);
  auto* label = new fw::slabel(this, QStringLiteral("Slabel1"));
  label->setText(QStringLiteral("預約日期"));
  date_ = new fw::stextbox(this, QStringLiteral("Stextbox1"));
  date_->setDateEntry(true);
  date_->setText(u(shell::dateText(startDate_, runOrder(ctx()))));
  grid->addWidget(label, 0, 0);
  grid->addWidget(date_, 0, 1);
  int row = 1;
  if (askNumber_) {
    number_ = fw::lookupField(this, QStringLiteral("Fgetkey1"), "seekqzcrm", "qzcrm", "qzcrmn", "tradeno", 20);
    number_->label()->show();
    number_->setCaption(QStringLiteral("服務單號"));
    number_->props().pmainkey = true;
    grid->addWidget(number_, row++, 0, 1, 2);
  }
  fw::okQuitButtons(this, grid, row, 0, [this] { pressOk(); }, [this] { pressQuit(); });
  refreshForm();
}

// The answer is stored last: each refusal returns with the dialog open and result_ still empty. An
// empty date skips the number check and closes the dialog with an empty result, which the caller
// sees just as it sees a quit.
void getcrmdate::pressOk() {
  if (!date_->acceptEntry()) return;
  const kv::Date d = shell::parseDateText(kv::text::trim(date_->text().toStdString()), runOrder(ctx()));
  if (number_) {
    // The number is checked here too: OK may be pressed without leaving it.
    typed_ = number_->text()->value();
    kv::Cursor* tickets = workspace() ? workspace()->cursor("qzcrm") : nullptr;
    if (!d.isEmpty() && tickets) {
      kv::Result<std::string> refused = checkTypedNumber(*tickets, typed_);
      // checkTypedNumber gives empty text for an accepted number and a message for a refused one.
      // A failed lookup is turned into a message too, so it also keeps the dialog open.
      const std::string message = refused.ok() ? *refused : "W" + refused.status().message();
      if (!message.empty()) {
        ctx().msgbox(message);
        number_->text()->setFocus(Qt::OtherFocusReason);
        return;
      }
    }
  }
  result_ = d;
  accept();
}

// The empty date is the sign of a quit. typed_ may still hold the number of an earlier refused OK,
// so a caller has to judge by the date and not by the number.
void getcrmdate::pressQuit() {
  result_ = kv::Date();
  reject();
}

// ---- The viewers ------------------------------------------------------------------

HistoryViewer::HistoryViewer(shell::RuntimeContext& ctx, kv::Workspace& ws, const char* name, HistoryView view,
                             QWidget* parent)
    : TicketPickWindow(ctx, ws, QString::fromLatin1(name), u(view.caption), fw::kBrowsing, parent),
      view_(std::move(view)) {
  setModal(true);
}

void HistoryViewer::createControls() {
  auto* layout = new QGridLayout(this);
  const int columns = static_cast<int>(view_.headers.size());
  grid_ = new QTableWidget(static_cast<int>(view_.cells.size()), columns, this);
  grid_->setObjectName(QStringLiteral("Grid1"));
  QStringList headers;
  for (const std::string& h : view_.headers) headers << u(h);
  grid_->setHorizontalHeaderLabels(headers);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->horizontalHeader()->setStretchLastSection(true);
  // cells is indexed row first and without a bounds check, so every row must hold at least as many
  // cells as there are headers.
  for (int r = 0; r < grid_->rowCount(); ++r)
    for (int c = 0; c < columns; ++c) {
      auto* cell = new QTableWidgetItem(u(view_.cells[static_cast<size_t>(r)][static_cast<size_t>(c)]));
      cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      grid_->setItem(r, c, cell);
    }
  // Starting on the first cell lets Enter close the viewer at once, since eventFilter accepts the
  // key in column 0.
  if (grid_->rowCount() > 0) grid_->setCurrentCell(0, 0);
  connect(grid_, &QTableWidget::cellDoubleClicked, this, [this](int row, int col) {
    if (col == 0 || col == 1) accept();
    else if (col == view_.askColumn || col == view_.ansColumn) openMemo(row, col);
  });
  // The filter sees a key before the table handles it; without it Enter would not reach the code
  // that closes the window.
  grid_->installEventFilter(this);
  close_ = makeCloseButton(this);
  layout->addWidget(grid_, 0, 0, 1, 2);
  layout->addWidget(close_, 1, 1);
  layout->setColumnStretch(0, 1);
  resize(900, 360);
}

bool HistoryViewer::eventFilter(QObject* o, QEvent* e) {
  if (o == grid_ && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && grid_->currentColumn() == 0) {
      accept();
      return true;
    }
  }
  return TicketPickWindow::eventFilter(o, e);
}

// A row out of range, or a column that is neither the problem nor the solution, opens nothing. The
// row is checked against cells but then indexes askmemo or ansmemo, so those lists need one entry
// per grid row. exec blocks until the memo is closed, which is why it can live on the stack.
void HistoryViewer::openMemo(int row, int column) {
  if (row < 0 || row >= static_cast<int>(view_.cells.size())) return;
  const bool problem = column == view_.askColumn;
  if (!problem && column != view_.ansColumn) return;
  const std::string& text = (problem ? view_.askmemo : view_.ansmemo)[static_cast<size_t>(row)];
  MemoWindow memo(ctx(), *workspace(), problem, u(text), this);
  memo.create();
  memo.exec();
}

MemoWindow::MemoWindow(shell::RuntimeContext& ctx, kv::Workspace& ws, bool problem, QString text, QWidget* parent)
    : TicketPickWindow(ctx, ws, problem ? QStringLiteral("lookaskmemo") : QStringLiteral("lookansmemo"),
                       problem ? QStringLiteral("問題說明") : QStringLiteral("解決方法"), fw::kBrowsing, parent),
      text_(std::move(text)) {
  setModal(true);
}

void MemoWindow::createControls() {
  auto* layout = new QVBoxLayout(this);
  box_ = new QPlainTextEdit(this);
  box_->setObjectName(QStringLiteral("Textget1"));
  box_->setReadOnly(true);
  box_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Set as plain text, so anything in the memo that looks like markup is shown as it was typed.
  box_->setPlainText(text_);
  layout->addWidget(box_);
  layout->addWidget(makeCloseButton(this), 0, Qt::AlignRight);
  resize(520, 300);
}

// The switch has no default, so a compiler's switch warning can point at a kind added later; the
// empty string covers a value outside the enum.
const char* historyViewerName(HistoryKind kind) {
  switch (kind) {
    case HistoryKind::kTickets: return "lookqzcrmh";
    case HistoryKind::kSales: return "lookoutp";
    case HistoryKind::kOrders: return "looksalc";
    case HistoryKind::kPayments: return "lookcashin";
  }
  return "";
}

// ---- The buttons ------------------------------------------------------------------

void showCustomerHistory(fw::stdforms& form, HistoryKind kind) {
  kv::Workspace* ws = form.workspace();
  if (!ws) return;
  kv::Cursor* header = ws->cursor(kHeaderAlias);
  // Stays empty when no ticket is current or the field holds no text; the pad below then passes
  // ten blanks to gatherHistory.
  std::string ctmno;
  if (header && !header->eof() && !header->bof()) {
    kv::Result<kv::Value> v = header->get("ctmno");
    if (v.ok() && v->kind() == kv::Value::Kind::kText) ctmno = v->asText();
  }
  kv::Result<CustomerHistory> rows = gatherHistory(form.ctx(), *ws, kind, kv::text::pad(ctmno, 10));
  if (!rows.ok()) {
    form.ctx().msgbox("W" + rows.status().message());
  } else if (rows->size(kind) == 0) {
    form.ctx().msgbox(historyEmptyMessage(kind));
  } else {
    HistoryViewer viewer(form.ctx(), *ws, historyViewerName(kind), historyView(form.ctx(), kind, *rows), &form);
    viewer.create();
    viewer.exec();
  }
  // Reached after a fault, an empty history and a closed viewer alike, so the form gets its
  // cursors back in the same position whatever happened.
  if (kv::Cursor* lines = ws->cursor(kItemsAlias)) (void)lines->goTop();
  (void)ws->select(kHeaderAlias);
  form.refreshForm();
}

// The quiet exits return the default result with no message. The right is checked before the
// dialog opens, so a user without it is not asked for a date first.
BookingResult bookFromTicketForm(fw::stdforms& form, const BookingOptions& options, const kv::Date& systemDate) {
  BookingResult r;
  kv::Workspace* ws = form.workspace();
  kv::Cursor* header = ws ? ws->cursor(kHeaderAlias) : nullptr;
  // Nothing is booked while no ticket is shown: there is no customer.
  if (form.pcondflag() != fw::kBrowsing || !header || header->eof() || header->bof()) return r;
  // Booking writes a new ticket: the add right of the form's position.
  if (fw::rightDenied(form.ctx(), form.state().puserright, 2)) {
    r.message = std::string(shell::kNoRightsMessage);
    form.ctx().msgbox(r.message);
    return r;
  }
  const bool manual = shell::numberMode(form.ctx(), shell::DocumentKind::kTicket) == shell::NumberMode::kManual;
  getcrmdate dialog(form.ctx(), *ws, appointmentStartDate(form.ctx(), systemDate), manual, &form);
  dialog.create();
  dialog.exec();
  // The exec result is not looked at: after a quit the empty date goes to appointmentFrom like any
  // other, and the outcome follows from the date alone.
  kv::Result<AppointmentTicket> from = appointmentFrom(*header, dialog.result());
  if (!from.ok()) {
    r.message = "W" + from.status().message();
    form.ctx().msgbox(r.message);
    return r;
  }
  AppointmentTicket t = std::move(from.value());
  // Outside manual numbering the dialog has no number box, and this stays empty.
  t.typedNumber = dialog.number();
  r = bookAppointment(form.ctx(), *ws, t, options);
  (void)ws->select(kHeaderAlias);
  form.refreshForm();
  return r;
}

}  // namespace kv::tickets
