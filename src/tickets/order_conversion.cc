#include "tickets/order_conversion.h"

#include <algorithm>
#include <vector>

#include "engine/big5.h"
#include "engine/cursor.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "shell/msgbox.h"
#include "shell/format_helpers.h"
#include "engine/field_values.h"
#include "tickets/ticket_controller.h"

namespace kv::tickets {

namespace {

// Sets a character or memo field to `bytes`, a character field's value cut
// to its width at a character boundary.
Status setText(Cursor& c, const char* field, std::string_view bytes) {
  const int i = c.fieldIndex(field);
  if (i < 0) return Status(Code::kNotFound, std::string(field) + " is not a field of " + c.alias());
  const CursorField& f = c.fields()[static_cast<size_t>(i)];
  return c.set(i, Value::text(f.type == 'M' ? std::string(bytes) : text::cut(bytes, static_cast<size_t>(f.width))));
}

// One stored goods line of the ticket.
struct TicketLine {
  Decimal lineNo;
  std::string goodno;
  Date shipdate;
  Decimal qty, price;
};

// The stored lines of ticket `tradeno` from the table qzcitem, in line order.
Result<std::vector<TicketLine>> storedLines(Workspace& ws, const std::string& tradeno) {
  Cursor* t = ws.cursor("qzcitem");
  if (!t) return Status(Code::kInvalid, "qzcitem is not open in the ticket workspace");
  KV_RETURN_IF_ERROR(t->refresh());
  std::vector<TicketLine> out;
  auto found = t->seek({Value::text(tradeno)}, false);
  if (!found.ok()) return found.status();
  for (; !t->eof() && text::equal(textOf(t->get("tradeno")), tradeno); ) {
    out.push_back({decOf(t->get("line_no")), textOf(t->get("goodno")), dateOf(t->get("shipdate")),
                   decOf(t->get("tradeqty")), decOf(t->get("saleprice"))});
    KV_RETURN_IF_ERROR(t->skip(1));
  }
  std::stable_sort(out.begin(), out.end(), [](const TicketLine& a, const TicketLine& b) { return a.lineNo < b.lineNo; });
  return out;
}

// The order number: taken under the counter's lock (above the period's
// stored orders in the date and month modes); a number that an order
// already holds when it comes back (another program stored it meanwhile)
// is passed over for the next.
Result<std::string> takeOrderNumber(shell::RuntimeContext& ctx, Workspace& ws, Cursor& salc, const Date& date,
                                    const ConversionOptions& options) {
  shell::NumberingParams params = options.numbering;
  params.workspace = &ws;
  const shell::NumberMode mode = shell::numberMode(ctx, shell::DocumentKind::kOrder);
  params.aboveDocuments = mode == shell::NumberMode::kDate || mode == shell::NumberMode::kMonth;
  for (int tries = 0; tries < 100; ++tries) {
    auto n = shell::documentNumber(ctx, options.where, shell::DocumentKind::kOrder, true, date, params);
    if (!n.ok()) return n.status();
    const std::string number = text::pad(n.value(), 10);
    KV_RETURN_IF_ERROR(salc.refresh());
    auto held = salc.seek({Value::text(number)}, true);
    if (!held.ok()) return held.status();
    if (!held.value()) return number;
  }
  return Status(Code::kOverflow, "S訂單單號皆已使用,無法取號");
}

// Appends the inventory customer from the service customer `ctmno` when the
// inventory customers lack that number and the service customer exists.
// True when a row was appended.
Result<bool> appendInventoryCustomer(shell::RuntimeContext& ctx, Workspace& ws, Cursor& ctm, const std::string& ctmno,
                                     const std::string& payment) {
  if (text::trim(ctmno).empty()) return false;
  Cursor* qzctm = ws.cursor("qzctm");
  if (!qzctm) return Status(Code::kInvalid, "qzctm is not open in the ticket workspace");
  KV_RETURN_IF_ERROR(ctm.refresh());
  auto there = ctm.seek({Value::text(ctmno)}, true);
  if (!there.ok()) return there.status();
  if (there.value()) return false;
  KV_RETURN_IF_ERROR(qzctm->refresh());
  auto found = qzctm->seek({Value::text(ctmno)}, true);
  if (!found.ok()) return found.status();
  if (!found.value()) return false;
  auto from = [&](const char* field) { return textOf(qzctm->get(field)); };
  std::array<std::string, 8> descriptions;
  for (size_t i = 0; i < descriptions.size(); ++i) descriptions[i] = from(("desc" + std::to_string(i + 1)).c_str());
  const Date birth = dateOf(qzctm->get("birthdate"));
  const std::string birthText =
      birth.isEmpty() ? std::string() : shell::dateText(birth, shell::dateOrderOf(ctx.getmark(31, 1)));
  KV_RETURN_IF_ERROR(ctm.append());
  const std::pair<const char*, std::string> texts[] = {
      {"ctmno", ctmno},          {"ctmname", from("ctmname")}, {"ctmkname", from("gradeno")},
      {"udcname1", from("csno")}, {"udcname2", birthText},      {"udcname3", from("skno")},
      {"tel1", from("tel1")},    {"fax1", from("fax1")},       {"mobtel", from("motel2")},
      {"addresss", from("addressc")}, {"salesno", from("salesno")}, {"email", from("email")},
      {"areano", from("areano")}, {"rem", inventoryCustomerRemark(payment, descriptions)}};
  for (const auto& [field, value] : texts) KV_RETURN_IF_ERROR(setText(ctm, field, value));
  KV_RETURN_IF_ERROR(ctm.set("datadate", Value::date(dateOf(qzctm->get("datadate")))));
  return true;
}

}  // namespace

Status openOrderTables(Workspace& ws) {
  const std::pair<const char*, const char*> tables[] = {{"yq!salc", "salcn"}, {"yq!sitem", "sitemng"}, {"yq!ctm", "ctmn"}};
  for (const auto& [name, tag] : tables) {
    if (ws.cursor(std::string_view(name).substr(3))) continue;
    OpenOptions o;
    o.order = tag;
    auto c = ws.useTable(name, o);
    if (!c.ok()) return c.status();
  }
  return Status::Ok();
}

std::string orderRemark(std::string_view sendtype, std::string_view secname, std::string_view tsalesno,
                        std::string_view remark) {
  std::string out = big5::lit("送貨:") + text::trim(sendtype) + big5::lit(" 時段:") + text::trim(secname) +
                    big5::lit(" 轉交:") + text::trim(tsalesno);
  if (!text::trim(remark).empty()) out += big5::lit(" 補充:") + text::trim(remark);
  return out;
}

std::string inventoryCustomerRemark(std::string_view payment, const std::array<std::string, 8>& descriptions) {
  std::string out;
  if (!text::trim(payment).empty()) out += big5::lit("付款方式") + text::trim(payment);
  for (size_t i = 0; i < descriptions.size(); ++i)
    if (!text::trim(descriptions[i]).empty())
      out += big5::lit("照片描述(" + std::to_string(i + 1) + ")") + text::trim(descriptions[i]);
  return out;
}

namespace {

// While it lives, the waits of the workspace and of the numbering that show
// the retry message between their tries ask instead whether to go on
// waiting; Cancel gives the wait up (the step fails with kLocked) and is
// remembered.
class GiveUpWaits {
 public:
  GiveUpWaits(shell::RuntimeContext& ctx, Workspace& ws, shell::NumberingParams& numbering)
      : ctx_(ctx), ws_(ws), before_(ws.lockWait()) {
    if (before_.onRetry) ws_.setLockWait(asking(before_));
    if (numbering.lockWait.onRetry) numbering.lockWait = asking(numbering.lockWait);
  }
  ~GiveUpWaits() { ws_.setLockWait(before_); }
  bool gaveUp() const { return gaveUp_; }

 private:
  LockWait asking(LockWait w) {
    w.onRetry = [this] {
      if (ctx_.msgbox(kLockedGiveUp) == shell::kRetry) return true;
      gaveUp_ = true;
      return false;
    };
    return w;
  }

  shell::RuntimeContext& ctx_;
  Workspace& ws_;
  LockWait before_;
  bool gaveUp_ = false;
};

}  // namespace

ConversionResult convertTicket(shell::RuntimeContext& ctx, Workspace& ws, const ConversionOptions& given) {
  ConversionResult r;
  ConversionOptions options = given;
  GiveUpWaits waits(ctx, ws, options.numbering);
  Cursor* h = ws.cursor(kHeaderAlias);
  if (!h || h->eof()) {
    r.status = Status(Code::kInvalid, "no ticket is shown");
    return r;
  }
  const std::string tradeno = text::pad(textOf(h->get("tradeno")), 10);
  const std::string ctmno = text::pad(textOf(h->get("ctmno")), 10);
  const std::string payment = textOf(h->get("payment"));
  const Date tradedate = dateOf(h->get("tradedate"));
  const Decimal tamount = decOf(h->get("tamount"));
  const std::string salesno = textOf(h->get("salesno"));
  const std::string remark =
      orderRemark(textOf(h->get("sendtype")), textOf(h->get("secname")), textOf(h->get("tsalesno")),
                  textOf(h->get("remark")));
  const std::string udfkey1 = textOf(h->get("udfkey1"));

  auto lines = storedLines(ws, tradeno);
  if (!lines.ok()) {
    r.status = lines.status();
    ctx.msgbox(kSaveFailed);
    return r;
  }
  if (!text::trim(textOf(h->get("salcno"))).empty()) {
    ctx.msgbox(kAlreadyConverted);
    return r;
  }
  if (lines->empty()) {
    ctx.msgbox(kNoOrderLines);
    return r;
  }
  Status st = openOrderTables(ws);
  if (!st.ok()) {
    r.status = st;
    r.abandoned = waits.gaveUp();
    if (!r.abandoned) ctx.msgbox("W" + st.message());
    return r;
  }
  Cursor* salc = ws.cursor("salc");
  Cursor* sitem = ws.cursor("sitem");
  Cursor* ctm = ws.cursor("ctm");
  // The address as the customer holds it now.
  std::string address;
  if (Cursor* qzctm = ws.cursor("qzctm"); qzctm && qzctm->refresh().ok()) {
    auto found = qzctm->seek({Value::text(ctmno)}, true);
    if (found.ok() && found.value()) address = textOf(qzctm->get("addressc"));
  }

  auto number = takeOrderNumber(ctx, ws, *salc, tradedate, options);
  if (!number.ok()) {
    // Nothing was taken and nothing written.
    r.status = number.status();
    r.abandoned = waits.gaveUp();
    if (!r.abandoned) ctx.msgbox(number.status().message());
    return r;
  }
  r.salcno = number.value();

  for (Cursor* c : {salc, sitem, ctm})
    if (st.ok()) st = c->setBuffering(Buffering::kPessimisticTable);
  auto write = [&]() -> Status {
    KV_RETURN_IF_ERROR(salc->append());
    const std::pair<const char*, std::string> texts[] = {{"salcno", r.salcno}, {"ctmno", ctmno},
                                                         {"payment", payment}, {"addresss", address},
                                                         {"salesno", salesno}, {"rem", remark},
                                                         {"curtype", "NTD"},   {"udfkey1", udfkey1}};
    for (const auto& [field, value] : texts) KV_RETURN_IF_ERROR(setText(*salc, field, value));
    KV_RETURN_IF_ERROR(salc->set("datadate", Value::date(tradedate)));
    KV_RETURN_IF_ERROR(salc->set("amount", Value::decimal(tamount)));
    KV_RETURN_IF_ERROR(salc->set("tamount", Value::decimal(tamount)));
    KV_RETURN_IF_ERROR(salc->set("taxmark", Value::decimal(Decimal::fromInt(2))));
    // One order line per ticket line: a goods code on several lines keeps
    // each line's quantity (the order's tag allows repeated goods).  The
    // line remark stays on the ticket: the order line has no such field.
    for (const TicketLine& l : lines.value()) {
      KV_RETURN_IF_ERROR(sitem->append());
      KV_RETURN_IF_ERROR(setText(*sitem, "salcno", r.salcno));
      KV_RETURN_IF_ERROR(sitem->set("datadate", Value::date(tradedate)));
      KV_RETURN_IF_ERROR(setText(*sitem, "ctmno", ctmno));
      KV_RETURN_IF_ERROR(setText(*sitem, "goodno", l.goodno));
      KV_RETURN_IF_ERROR(sitem->set("shipdate", Value::date(l.shipdate)));
      KV_RETURN_IF_ERROR(sitem->set("tradeqty", Value::decimal(l.qty)));
      KV_RETURN_IF_ERROR(sitem->set("saleprice", Value::decimal(l.price)));
    }
    KV_RETURN_IF_ERROR(h->set("salcno", Value::text(r.salcno)));
    auto added = appendInventoryCustomer(ctx, ws, *ctm, ctmno, payment);
    if (!added.ok()) return added.status();
    r.customerAdded = added.value();
    // Order, lines, ticket and customer: all or nothing.
    KV_RETURN_IF_ERROR(ws.begin());
    KV_RETURN_IF_ERROR(salc->send(Scope::kAllRows, true));
    KV_RETURN_IF_ERROR(sitem->send(Scope::kAllRows, true));
    KV_RETURN_IF_ERROR(h->send(Scope::kCurrentRow, true));
    KV_RETURN_IF_ERROR(ctm->send(Scope::kAllRows, true));
    return ws.commit();
  };
  if (st.ok()) st = write();
  if (!st.ok()) {
    if (ws.inTransaction()) (void)ws.rollback();
    for (Cursor* c : {salc, sitem, ctm}) (void)c->revert(Scope::kAllRows);
    (void)h->revert(Scope::kCurrentRow);
    r.outcome = ConversionResult::Outcome::kReverted;
    r.customerAdded = false;
    r.status = st;
    // A wait the user gave up needs no further word: nothing was written.
    r.abandoned = waits.gaveUp();
    if (!r.abandoned) ctx.msgbox(kSaveFailed);
  } else {
    r.outcome = ConversionResult::Outcome::kCommitted;
    ctx.msgbox(kOrderAdded);
    if (r.customerAdded) ctx.msgbox(kInventoryCustomerAdded);
  }
  for (Cursor* c : {salc, sitem, ctm}) (void)c->setBuffering(Buffering::kNone);
  return r;
}

}  // namespace kv::tickets
