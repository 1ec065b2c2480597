/*
 * Keeps the tickets of one service date as a list in memory and runs the board's actions on it.
 * refresh() requeries the view for the date box's date, leaves out rows whose customer fails the
 * data-group test, and resolves names through the two lookup cursors, so openBoardCursors() has to
 * come first. Row numbers passed to the actions index that last list. The timer stays off while a
 * hook runs its modal window, and a new or opened ticket is followed by a refresh before the timer
 * starts again.
 */
#include "tickets/registry_board.h"

#include "customers/customer_record.h"
#include "engine/big5.h"
#include "engine/cursor.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/lookup_logic.h"
#include "framework/rights.h"
#include "schema/catalog.h"
#include "shell/lookups.h"
#include "shell/menus.h"
#include "engine/field_values.h"

namespace kv::tickets {

namespace {

// A failed read or a value that is not a decimal counts as "not one", so such a mark shows
// unticked and does not stop the refresh.
bool isOne(const Result<Value>& v) {
  return v.ok() && v.value().kind() == Value::Kind::kDecimal && v.value().asDecimal() == Decimal::fromInt(1);
}

}  // namespace

Status openBoardCursors(Workspace& ws) {
  OpenOptions view;
  // No rows are wanted yet, because the date parameter of the view is first set in refresh().
  view.noData = true;
  auto v = ws.useView(*schema::findView(schema::qzCatalog(), kBoardView), view);
  if (!v.ok()) return v.status();
  const std::tuple<const char*, const char*, const char*> tables[] = {{"qz!qzctm", "qzctmn", kBoardCustomers},
                                                                     {"yq!sales", "salesn", kBoardStaff}};
  for (const auto& [name, tag, alias] : tables) {
    OpenOptions o;
    o.order = tag;
    o.alias = alias;
    auto c = ws.useTable(name, o);
    if (!c.ok()) return c.status();
  }
  return ws.select(kBoardView);
}

RegistryBoard::RegistryBoard(shell::RuntimeContext& ctx, Workspace& ws, framework::FormState& state, Hooks hooks,
                             shell::ActivityLogParams log)
    : ctx_(ctx), ws_(ws), state_(state), hooks_(std::move(hooks)), log_(std::move(log)) {
  dateBox_ = ctx_._xToday;
}

void RegistryBoard::log(std::string_view word, std::string_view control, std::string_view code) {
  (void)shell::insertlog(ctx_, big5::lit(kBoardCaption), big5::lit(word), control, code, {}, {}, "DBF", log_);
}

void RegistryBoard::timer(bool on) {
  if (hooks_.timer) hooks_.timer(on);
}

bool RegistryBoard::mayAdd() const { return !framework::rightDenied(ctx_, state_.puserright, 2); }
bool RegistryBoard::mayEdit() const { return !framework::rightDenied(ctx_, state_.puserright, 4); }
bool RegistryBoard::mayPrint() const { return !framework::rightDenied(ctx_, state_.puserright, 6); }

// Unless _xDtgmark is 1, every customer passes without a lookup. A blank code or a failed lookup
// leaves the group empty, and dtgAllows decides on that.
bool RegistryBoard::groupAllows(const std::string& ctmno) {
  if (ctx_._xDtgmark != 1) return true;
  std::string group;
  if (!text::trim(ctmno).empty()) {
    auto g = shell::getfldname(ws_, Value::text(ctmno), kBoardCustomers, "ctmno", "dtgno");
    if (g.ok() && g.value().kind() == Value::Kind::kText) group = g.value().asText();
  }
  return customers::dtgAllows(ctx_, group);
}

// Meant for the single row about to be acted on; refresh() rereads the customers once and then
// calls groupAllows() for each row.
bool RegistryBoard::groupAllowsNow(const std::string& ctmno) {
  if (ctx_._xDtgmark != 1) return true;
  // The customer's group as stored now, not as the last refresh read it.
  if (Cursor* c = ws_.cursor(kBoardCustomers)) (void)c->refresh();
  return groupAllows(ctmno);
}

Status RegistryBoard::refresh() {
  Cursor* v = ws_.cursor(kBoardView);
  if (!v) return Status(Code::kInvalid, "the board's view is not open");
  // Customers and staff other workstations stored since.
  for (const char* alias : {kBoardCustomers, kBoardStaff})
    if (Cursor* c = ws_.cursor(alias)) KV_RETURN_IF_ERROR(c->refresh());
  v->setParameter("pkeyvalue", Value::date(dateBox_));
  KV_RETURN_IF_ERROR(v->requery());
  // Changed only once the requery has succeeded; until then the date, the key and the rows still
  // describe the previous list together.
  shown_ = dateBox_;
  state_.pkeyvalue = dateBox_.dtos();
  rows_.clear();
  auto name = [this](const std::string& code, const char* alias, const char* key, const char* field) {
    if (text::trim(code).empty()) return std::string();
    return textOf(shell::getfldname(ws_, Value::text(code), alias, key, field));
  };
  Status st = v->goTop();
  for (; st.ok() && !v->eof(); st = v->skip(1)) {
    BoardRow r;
    r.ctmno = textOf(v->get("ctmno"));
    // The loop header does the skip, so continue still moves on to the next record.
    if (!groupAllows(r.ctmno)) continue;
    r.closed = isOne(v->get("closemk"));
    r.wkname = textOf(v->get("wkname"));
    r.callOut = isOne(v->get("pmark"));
    r.tradeno = textOf(v->get("tradeno"));
    r.salesname = name(textOf(v->get("salesno")), kBoardStaff, "salesno", "salesname");
    r.ctmname = name(r.ctmno, kBoardCustomers, "ctmno", "ctmname");
    r.tel1 = name(r.ctmno, kBoardCustomers, "ctmno", "tel1");
    r.pdumemo = text::cut(textOf(v->get("pdumemo")), 100);
    r.askmemo = text::cut(textOf(v->get("askmemo")), 100);
    r.ansmemo = text::cut(textOf(v->get("ansmemo")), 100);
    rows_.push_back(std::move(r));
  }
  if (!st.ok()) return st;
  // The view's position does not follow rows_: if the first record was left out, rows_[0] is the
  // view's second record.
  return v->goTop();
}

void RegistryBoard::newCall() {
  if (!mayAdd()) {
    ctx_.msgbox(std::string(shell::kNoRightsMessage));
    return;
  }
  // A modal window still lets timer ticks through, and a tick would rebuild the list beneath it.
  timer(false);
  log("客服掛號新增", "Scmdbtn2", "ADD");
  if (hooks_.dialog) hooks_.dialog("NEW", {}, mayAdd());
  log("客服掛號完成", "Scmdbtn2", "ADD_OK");
  (void)refresh();
  timer(true);
}

void RegistryBoard::openTicket(int row) {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return;
  if (!mayEdit()) {
    ctx_.msgbox(std::string(shell::kNoRightsMessage));
    return;
  }
  log("掛號修改", "Chkbox1", "EDIT");
  timer(false);
  // A copy, since refresh() clears rows_ and the dialog receives the number by reference.
  const BoardRow picked = rows_[static_cast<size_t>(row)];
  if (!groupAllowsNow(picked.ctmno)) {
    ctx_.msgbox(framework::kMsgNotInGroup);
    // An early return has to restart the timer itself, or the periodic refresh would stay off.
    timer(true);
    return;
  }
  if (hooks_.dialog) hooks_.dialog("EDI", picked.tradeno, mayAdd());
  log("掛號修改", "Chkbox1", "END");
  state_.pcondflag = framework::kEditing;
  (void)refresh();
  timer(true);
}

void RegistryBoard::printTicket(int row) {
  if (!mayPrint()) {
    ctx_.msgbox(std::string(shell::kNoRightsMessage));
    return;
  }
  log("客服掛號列印", "Scmdbtn3", "PR");
  timer(false);
  // The grid reports -1 when no line is current; with three rows, both -1 and 3 become 0.
  if (row < 0 || row >= static_cast<int>(rows_.size())) row = 0;
  // Ten blanks, the width of a ticket number, go to the print when the list is empty; there is no
  // customer to check then.
  std::string ticketNumber = std::string(10, ' ');
  if (!rows_.empty()) {
    const BoardRow& picked = rows_[static_cast<size_t>(row)];
    // The list holds only tickets of the user's groups; a customer moved to
    // another group since the refresh is refused here as well.
    if (!groupAllowsNow(picked.ctmno)) {
      ctx_.msgbox(framework::kMsgNotInGroup);
      timer(true);
      return;
    }
    ticketNumber = picked.tradeno;
  }
  if (hooks_.print) hooks_.print(ticketNumber);
  log("客服掛號列印完成", "Scmdbtn3", "PROK");
  timer(true);
}

void RegistryBoard::leave() { log("客服掛號結束", "Scmdbtn1", "EXIT"); }

}  // namespace kv::tickets
