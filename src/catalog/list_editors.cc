/*
 * Holds the table of lists and the editing rules applied to them. ListEditor takes one ListMember,
 * opens its edit view as a buffered cursor, and passes edit, save and undo to the grid command
 * bar's logic, adding its own checks around them. The flow is open, edit, row operations, then
 * save or undo, and finally close; row operations and save do nothing useful unless the form state
 * says editing. Lists with a numeric line number are bounded by the width of that field, which is
 * tested when a row is added and again at the save.
 */
#include "catalog/list_editors.h"

#include <cstdio>

#include "engine/cursor.h"
#include "engine/decimal.h"
#include "engine/text.h"
#include "engine/value.h"
#include "engine/workspace.h"
#include "framework/grid_logic.h"
#include "schema/catalog.h"

namespace kv::catalog {

namespace {

using N = Numbering;

// The entries are filled by position, so their values must follow the field order of ListMember;
// trailing values left out keep the defaults declared there. The string views point at literals,
// which live as long as the program.
std::vector<ListMember> makeMembers() {
  // form, caption, pad, bar, menu caption, picture menu, database, view,
  // columns, key, numbering, stores, help, modal, adjust hidden
  std::vector<ListMember> m;
  auto add = [&](ListMember x) { m.push_back(std::move(x)); };
  add({"crbkind", "客服大類建立系統", 3, 1, "客服大類建立系統", false, "qz", "crbkind_v",
       {{"項次", "line_no"}, {"大分類", "bkindno"}}, "bkindno", N::kLineNumbers, Stores::kText, "CH08"});
  add({"crmkind", "客服中類建立系統", 3, 2, "客服中類建立系統", false, "qz", "crmkind_v",
       {{"項次", "line_no"}, {"大分類", "bkindno"}, {"中分類", "mkindno"}}, "mkindno", N::kLineNumbers,
       Stores::kText, "CH08"});
  add({"crskind", "客服細類建立系統", 3, 3, "客服細類建立系統", false, "qz", "crskind_v",
       {{"項次", "line_no"}, {"大分類", "bkindno"}, {"中分類", "mkindno"}, {"細分類", "skindno"}}, "skindno",
       N::kLineNumbers, Stores::kText, "CH08"});
  add({"supkind", "廠商類別建立系統", 3, 5, "廠商類別建立系統", false, "qz", "supkind_v",
       {{"項次", "line_no"}, {"廠商類別代號", "supkindno"}, {"廠商類別名稱", "skindname"}}, "supkindno",
       N::kLineNumbers, Stores::kCode, "CH08"});
  add({"sktype", "膚質資料建立系統", 3, 6, "膚質資料建立系統", false, "qz", "sktype_v",
       {{"膚質代號", "skno"}, {"膚質描述", "skname"}}, "skno", N::kNone, Stores::kCode, "CH08"});
  add({"payment", "付款方式建立系統", 3, 7, "付款方式建立系統", false, "qz", "payment_v",
       {{"項次", "line_no"}, {"付款方式", "payment"}}, "payment", N::kLineNumbers, Stores::kText, "CH08"});
  add({"sendtype", "送貨方式建立系統", 3, 8, "送貨方式建立系統", false, "qz", "sendtype_v",
       {{"項次", "line_no"}, {"送貨方式", "sendtype"}}, "sendtype", N::kLineNumbers, Stores::kText, "CH08"});
  add({"sectype", "客服時段建立系統", 3, 9, "客服時段建立系統", false, "qz", "sectype_v",
       {{"項次", "line_no"}, {"時段", "secname"}}, "secname", N::kLineNumbers, Stores::kText, "CH08"});
  add({"wkcond", "處理狀況建立系統", 3, 10, "處理狀況建立系統", false, "qz", "wkcond_v",
       {{"項次", "line_no"}, {"處理狀況", "wkname"}}, "wkname", N::kLineNumbers, Stores::kText, "CH08"});
  add({"gtype", "改善狀況建立系統", 3, 11, "改善狀況建立系統", false, "qz", "gtype_v",
       {{"項次", "line_no"}, {"改善狀況", "gtypename"}}, "gtypename", N::kLineNumbers, Stores::kText, "CH08"});
  add({"ctmsource", "客戶來源建立系統", 4, 1, "客戶來源建立系統", true, "qz", "ctmsource_v",
       {{"來源代號", "csno"}, {"來源名稱", "csname"}}, "csno", N::kNone, Stores::kCode, "CH08"});
  add({"ctmgrade", "客戶等級建立系統", 4, 2, "客戶等級建立系統", true, "qz", "ctmgrade_v",
       {{"等級代號", "gradeno"}, {"等級名稱", "gradename"}}, "gradeno", N::kNone, Stores::kCode, "CH08"});
  // No other form reads the member kinds.
  add({"ctmkind", "客戶類別資料建立", 4, 3, "客戶會員類別建立", true, "yq", "ctmkind_v",
       {{"項次", "line_no"}, {"客戶類別名稱", "ctmkname"}}, "ctmkname", N::kLineNumbers, Stores::kNothing, "",
       true});
  add({"job", "職別基本資料建立", 4, 4, "職別資料建立系統", false, "qz", "job_v",
       {{"項次", "line_no"}, {"  職         別", "jobname"}}, "jobname", N::kLineNumbers, Stores::kText, ""});
  add({"posin", "職稱基本資料建立", 4, 5, "職稱資料建立系統", false, "qz", "posin_v",
       {{"項次", "line_no"}, {"  職         稱", "posiname"}}, "posiname", N::kLineNumbers, Stores::kText, ""});
  add({"ctmarea", "區別基本資料建立", 4, 6, "區別資料建立系統", false, "qz", "ctmarea_v",
       {{"項次", "line_no"}, {" 區別代號", "areano"}, {" 區別名稱", "areaname"}}, "areano", N::kLineNumbers,
       Stores::kCode, ""});
  add({"sales", "處理人員資料建立", 2, 3, "處理人員資料建立系統", true, "yq", "sales_v",
       {{"人員代號", "salesno"}, {"人員名稱", "salesname"}}, "salesno", N::kNone, Stores::kCode, "CH07", true});
  // Goods store the category name itself, which is the key.
  add({"kind", "產品類別建立系統", 2, 4, "貨品類別資料建立系統", false, "yq", "kind_v",
       {{"項次", "line_no"}, {"類 別 名 稱 ", "kindno"}}, "kindno", N::kOrderText, Stores::kText, "", true,
       /*adjustHidden=*/true});
  return m;
}

// Kept out of the members() table, so a loop over listMembers() does not meet it; findListMember
// looks it up separately.
ListMember makePhrase() {
  ListMember p{"phrase", "片語資料建立", 8, 2, "片語資料建立", false, "qz", "phrase_v",
               {{"項次", "phraseno"}, {"片      語       內        容", "phrasename"}}, "phrasename",
               N::kPhraseNumbers, Stores::kText, "", /*modal=*/true};
  p.mainWorkspace = true;
  return p;
}

// Built once on first use and not changed afterwards, so spans, pointers and references to its
// entries stay valid while windows hold them.
const std::vector<ListMember>& members() {
  static const std::vector<ListMember> kMembers = makeMembers();
  return kMembers;
}

// A failed count reads as 0, which the capacity checks take as room.
int64_t countRows(kv::Cursor& c) {
  auto n = c.count();
  return n.ok() ? n.value() : 0;
}

}  // namespace

std::string ListMember::pbrowcolname() const {
  return columns.empty() ? std::string() : "Column1";
}

std::span<const ListMember> listMembers() { return members(); }

const ListMember& phraseMember() {
  static const ListMember kPhrase = makePhrase();
  return kPhrase;
}

// Both sides are upper-cased, so "CrbKind" finds "crbkind". The pointer refers to static data and
// is not to be deleted.
const ListMember* findListMember(std::string_view form) {
  const std::string want = kv::text::upper(form);
  for (const ListMember& m : members())
    if (kv::text::upper(m.form) == want) return &m;
  if (kv::text::upper(phraseMember().form) == want) return &phraseMember();
  return nullptr;
}

// Any database name other than "yq" is looked up in the qz catalogue.
const kv::ViewSpec* editViewOf(const ListMember& m) {
  const schema::DatabaseDef& db = m.database == "yq" ? schema::yqCatalog() : schema::qzCatalog();
  return schema::findView(db, m.view);
}

int64_t lineCapacity(const kv::Cursor& c) {
  const int i = framework::lineNumberField(c);
  if (i < 0) return -1;
  const kv::CursorField& f = c.fields()[static_cast<size_t>(i)];
  // The decimal point uses up one place of the width: width 7 with 2 decimals leaves 4 digits, so
  // the result is 9999. Without decimals there is no point to subtract, and width 5 gives 99999.
  const int digits = f.decimals > 0 ? f.width - f.decimals - 1 : f.width;
  int64_t cap = 1;
  // The stop at 18 digits keeps cap within int64_t, which 10^19 would overflow.
  for (int d = 0; d < digits && d < 18; ++d) cap *= 10;
  return cap - 1;
}

std::string capacityMessage(int64_t capacity) {
  return "W項次最多 " + std::to_string(capacity) + " 筆,無法重新編號!";
}

kv::Status removeBlankKeyRows(kv::Cursor& c, std::string_view field) {
  const framework::RowCondition blank = framework::fieldBlank(std::string(field));
  KV_RETURN_IF_ERROR(c.goTop());
  while (!c.eof()) {
    if (blank(c)) KV_RETURN_IF_ERROR(c.deleteRow());
    // The step is taken after a deletion too, so the loop relies on deleteRow leaving the cursor
    // on the row it deleted; otherwise a neighbouring row would go untested.
    KV_RETURN_IF_ERROR(c.skip(1));
  }
  return c.goTop();
}

// Sets up the bar's logic for this list but gives it no workspace; that waits for open(). The
// blank-key condition is set for every numbering kind, not just for lists that save() cleans
// itself.
ListEditor::ListEditor(shell::RuntimeContext& ctx, framework::FormState& state, framework::GridBarLogic& bar,
                       framework::GridBarHost& host, const ListMember& member)
    : ctx_(ctx), state_(state), host_(host), member_(member), bar_(bar) {
  bar_.config().ptablename = std::string(member.view);
  bar_.config().pviewdbf = true;
  bar_.config().pdelkey = framework::fieldBlank(std::string(member.key));
}

// Looks the cursor up by view name at each call instead of storing it, so callers must test for
// null, also when the view was closed elsewhere in the workspace.
kv::Cursor* ListEditor::list() const { return ws_ ? ws_->cursor(member_.view) : nullptr; }

kv::Status ListEditor::open(kv::Workspace& ws) {
  const kv::ViewSpec* spec = editViewOf(member_);
  if (!spec) return kv::Status(kv::Code::kNotFound, "資料庫中沒有檢視表 " + std::string(member_.view));
  kv::OpenOptions o;
  o.buffering = kv::Buffering::kOptimisticTable;
  auto c = ws.useView(*spec, o);
  if (!c.ok()) return c.status();
  // Set only once the view is open: if useView fails, list() stays null, and the window takes that
  // as not opened.
  ws_ = &ws;
  KV_RETURN_IF_ERROR(ws.select(member_.view));
  bar_.setWorkspace(&ws);
  state_.pcondflag = framework::kBrowsing;
  return c.value()->goTop();
}

// A second call returns at once because ws_ is cleared. The view may already be gone from the
// workspace, hence the test before closing it; the bar is then detached so it keeps no pointer to
// a workspace that may end.
void ListEditor::close() {
  if (!ws_) return;
  if (ws_->cursor(member_.view)) (void)ws_->close(member_.view);
  bar_.setWorkspace(nullptr);
  ws_ = nullptr;
}

void ListEditor::edit() { bar_.doEdit(); }

// False means that there is no open view or the form is browsing, and in both cases the cursor is
// left untouched.
kv::Result<bool> ListEditor::enterGrid() {
  kv::Cursor* c = list();
  if (!c || !editing()) return false;
  return framework::prepareGridEntry(*c);
}

// Fills a number only where one is lacking, and returns Ok without a change when there is nothing
// to do. Numbers given here are provisional for line-numbered lists, since save() renumbers them;
// phrase numbers stay as set.
kv::Status ListEditor::enterNumberCell() {
  kv::Cursor* c = list();
  if (!c || !editing() || c->eof() || c->bof()) return kv::Status::Ok();
  if (member_.numbering == Numbering::kLineNumbers) {
    const int i = framework::lineNumberField(*c);
    if (i < 0) return kv::Status::Ok();
    auto v = c->get(i);
    if (!v.ok()) return v.status();
    // A nonzero number is kept, so a row moved by an insertion shows its old number until the
    // save. Zero, or a value that is not a decimal, is replaced by the grid position.
    if (v->kind() == kv::Value::Kind::kDecimal && !v->asDecimal().isZero()) return kv::Status::Ok();
    auto p = framework::rowPosition(*c);
    if (!p.ok()) return p.status();
    if (p.value() > lineCapacity(*c)) return kv::Status::Ok();  // the save refuses the list
    return c->set(i, kv::Value::decimal(kv::Decimal::fromInt(p.value())));
  }
  if (member_.numbering == Numbering::kPhraseNumbers) {
    const int i = c->fieldIndex("phraseno");
    if (i < 0) return kv::Status::Ok();
    auto v = c->get(i);
    if (!v.ok()) return v.status();
    // Only a text that is empty or all spaces is filled; a value of another kind is left as it is.
    if (v->kind() != kv::Value::Kind::kText || !kv::text::trim(v->asText()).empty()) return kv::Status::Ok();
    auto p = framework::rowPosition(*c);
    if (!p.ok()) return p.status();
    if (p.value() > 99999) return kv::Status::Ok();  // five digits hold no more
    char buf[8];
    // Row 12 becomes "00012". The limit above keeps the text at five characters, which fit buf
    // with the closing zero.
    std::snprintf(buf, sizeof buf, "%05lld", static_cast<long long>(p.value()));
    return c->set(i, kv::Value::text(buf));
  }
  return kv::Status::Ok();
}

// Shows the message itself, so callers must not show the returned status again.
kv::Status ListEditor::refuse(int64_t capacity) {
  ctx_.msgbox(capacityMessage(capacity));
  return kv::Status(kv::Code::kInvalid, "資料筆數超過序號欄位能容納的數目");
}

kv::Status ListEditor::checkRoom() {
  kv::Cursor* c = list();
  if (!c) return kv::Status::Ok();
  const int64_t cap = lineCapacity(*c);
  // With a capacity of 999, a list of 998 rows may grow and one of 999 may not. A capacity of -1
  // means there is no numeric line number and so no limit.
  if (cap >= 0 && countRows(*c) + 1 > cap) return refuse(cap);
  return kv::Status::Ok();
}

// The room check comes before op, so a refused operation leaves the rows as they were. The host is
// refreshed only after op succeeds.
kv::Status ListEditor::addRow(kv::Status (*op)(kv::Cursor&)) {
  kv::Cursor* c = list();
  if (!c || !editing()) return kv::Status::Ok();
  KV_RETURN_IF_ERROR(checkRoom());
  KV_RETURN_IF_ERROR(op(*c));
  host_.refreshForm();
  return kv::Status::Ok();
}

kv::Status ListEditor::insertRow() { return addRow(framework::insertGridRow); }

kv::Status ListEditor::copyRow() { return addRow(framework::copyGridRow); }

kv::Status ListEditor::deleteRow() {
  kv::Cursor* c = list();
  if (!c || !editing()) return kv::Status::Ok();
  KV_RETURN_IF_ERROR(framework::deleteGridRow(*c, ctx_.getmark(26, 1) == "0"));
  host_.refreshForm();
  return kv::Status::Ok();
}

// Blank keys go first so that they neither use up capacity nor leave gaps: keys A, blank, B end as
// A = 1 and B = 2. Outside the editing state nothing is touched and the result is an abort.
std::string ListEditor::save() {
  kv::Cursor* c = list();
  if (!c || !editing()) return framework::kOutcomeAbort;
  if (member_.numbering == Numbering::kLineNumbers) {
    kv::Status st = removeBlankKeyRows(*c, member_.key);
    if (st.ok()) {
      const int64_t cap = lineCapacity(*c);
      // Counted after the removal, so with a capacity of 999 a list of 1000 rows passes if one of
      // them had a blank key. A refusal keeps the editing state, but the blank rows are already
      // gone from the grid, hence the refresh.
      if (cap >= 0 && countRows(*c) > cap) {
        (void)refuse(cap);
        host_.refreshForm();
        return framework::kOutcomeAbort;
      }
      st = framework::renumberLines(*c);
    }
    if (!st.ok()) {
      ctx_.msgbox(framework::kMsgGridSaveFailed);
      host_.refreshForm();
      return framework::kOutcomeRevert;
    }
  }
  // Lists of the other numbering kinds come straight here with their numbers as typed; their blank
  // rows are matched by the condition the constructor gave the bar.
  return bar_.doSave();
}

kv::Status ListEditor::undo() { return bar_.doUndo(); }

}  // namespace kv::catalog
