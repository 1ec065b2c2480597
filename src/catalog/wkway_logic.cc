/*
 * Opens the knowledge base's tables, reads its lists, saves a case and builds the temporary tables
 * behind its query and browse. openWkwayTables comes first, since the other functions find the
 * tables by alias in the same workspace or take a cursor from it. Lists are read through their
 * cursors, which moves them; query and browse go to the table under the wkway cursor, pick record
 * numbers with storedRowsInOrder, and let writeStoredRows copy those rows into a table that a
 * callback then works on.
 */
#include "catalog/wkway_logic.h"

#include "catalog/goods_query_logic.h"
#include "catalog/stored_rows.h"
#include "engine/field_values.h"
#include "engine/table.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/cmdmenu_logic.h"
#include "framework/lookup_logic.h"
#include "shell/lookups.h"
#include "shell/numbering.h"
#include "shell/table_access.h"
#include "shell/temp_files.h"

namespace kv::catalog {

namespace {

bool blank(std::string_view s) { return kv::text::trim(s).empty(); }


// Hands out the table beneath the cursor, since the stored-row functions work on a table and not
// on the cursor's row buffer.
kv::Result<kv::Table*> caseTableOf(kv::Workspace& ws) {
  kv::Cursor* wkway = ws.cursor(kWkwayAlias);
  if (!wkway || !wkway->handle().table) return kv::Status(kv::Code::kNotFound, "the knowledge base is not open");
  return wkway->handle().table.get();
}

// Every row of a read-only list, one text field each, trimmed.
template <class F>
void eachRow(kv::Workspace& ws, const char* alias, F&& visit) {
  // A full pass leaves the cursor past its last row. A list that is not open gives no rows, and a
  // failing move ends the pass without reporting an error.
  kv::Cursor* c = ws.cursor(alias);
  if (!c) return;
  for (kv::Status st = c->goTop(); st.ok() && !c->eof(); st = c->skip()) visit(*c);
}

// The supplier-category name beside each written case.
NameColumn categoryName(kv::Workspace& ws) {
  // A null table makes writeStoredRows leave the names blank and use the width 40; with supkind
  // open, the width of its skindname field is used instead.
  kv::Cursor* supkind = ws.cursor("supkind");
  return {supkind ? supkind->handle().table.get() : nullptr, "supkindno", "supkindno", "skindname", "skindname", 40};
}

}  // namespace

kv::Status openWkwayTables(kv::Workspace& ws) {
  kv::OpenOptions w;
  w.order = kWkwayOrder;
  w.buffering = kv::Buffering::kOptimisticRow;
  kv::Result<kv::Cursor*> wkway = ws.useTable("qz!wkway", w);
  if (!wkway.ok()) return wkway.status();
  const std::pair<const char*, const char*> lists[] = {
      {"qz!crbkind", "crbkindn"}, {"qz!crmkind", "crmkindn"}, {"qz!crskind", "crskindn"}, {"qz!supkind", "supkinds"}};
  // A list that fails to open is passed over: the functions below look for its cursor and give an
  // empty list or name without it.
  for (const auto& [table, order] : lists) {
    kv::OpenOptions o;
    o.order = order;
    (void)ws.useTable(table, o);
  }
  (void)ws.select(kWkwayAlias);
  return (*wkway)->goTop();
}

std::vector<SupplierCategory> supplierCategories(kv::Workspace& ws) {
  std::vector<SupplierCategory> out;
  eachRow(ws, "supkind", [&](kv::Cursor& c) {
    out.push_back({kv::text::trim(textOf(c, "supkindno")), kv::text::trim(textOf(c, "skindname"))});
  });
  return out;
}

std::string supplierCategoryName(kv::Workspace& ws, std::string_view code) {
  if (blank(code) || !ws.cursor("supkind")) return {};
  kv::Result<kv::Value> name = shell::getfldname(ws, kv::Value::text(std::string(code)), "supkind", "supkindno",
                                                 "skindname");
  return name.ok() && name->kind() == kv::Value::Kind::kText ? kv::text::trim(name->asText()) : std::string();
}

std::vector<std::string> serviceCategories(kv::Workspace& ws, int level) {
  static const std::pair<const char*, const char*> kLists[] = {
      {"crbkind", "bkindno"}, {"crmkind", "mkindno"}, {"crskind", "skindno"}};
  std::vector<std::string> out;
  // Checked before the array is indexed with level - 1; a level outside 1 to 3 gives an empty
  // list.
  if (level < 1 || level > 3) return out;
  const auto& list = kLists[level - 1];
  eachRow(ws, list.first, [&](kv::Cursor& c) { out.push_back(kv::text::trim(textOf(c, list.second))); });
  return out;
}

kv::Status positionOnCase(kv::Cursor& wkway, std::string_view wayno) {
  return positionOnKey(wkway, wayno, kWaynoWidth);
}

kv::Result<std::string> saveCase(shell::RuntimeContext& ctx, kv::Cursor& wkway, bool adding,
                                 const std::function<void()>& save, framework::BarConfig* bar,
                                 const kv::LockWait* wait) {
  const std::string number = textOf(wkway, "wayno");
  // An edited case or a blank number skips the number check and its lock: save runs directly and
  // nothing is refused.
  if (!adding || blank(number) || !wkway.handle().table) {
    save();
    return std::string();
  }
  return framework::saveNewKey(bar, *wkway.handle().table, wait ? *wait : shell::counterLockWait(ctx), "wayno", number,
                               save);
}

kv::Result<CaseQueryAnswer> runCaseSearch(shell::RuntimeContext& ctx, kv::Workspace& ws, std::string_view wayno,
                                          std::string_view supkindno,
                                          const std::function<std::string(kv::Cursor& result)>& pick) {
  CaseQueryAnswer answer;
  if (!blank(wayno)) {
    // A number wins over a category given with it and is not looked up here; positioning on it
    // later falls back to the first case if it is unknown.
    answer.cWayno = kv::text::pad(wayno, kWaynoWidth);
    return answer;
  }
  if (blank(supkindno)) {
    answer.closes = false;
    answer.message = kMsgNoCriteria;
    ctx.msgbox(answer.message);
    return answer;
  }
  kv::Result<kv::Table*> wkway = caseTableOf(ws);
  if (!wkway.ok()) return wkway.status();
  kv::Table& t = **wkway;
  const int fSup = t.fieldIndex("supkindno");
  if (fSup < 0) return kv::Status(kv::Code::kNotFound, "field supkindno missing");
  // The filter compares the whole field text, blanks included, so the code is padded first: "A1"
  // becomes A1 and eight blanks.
  const std::string code = kv::text::pad(supkindno, kWaynoWidth);
  kv::Result<std::vector<uint32_t>> rows = storedRowsInOrder(t, "wayno", [&](const std::string& rec) -> kv::Result<bool> {
    kv::Result<std::string> v = storedText(t, rec, fSup);
    if (!v.ok()) return v.status();
    return *v == code;
  });
  if (!rows.ok()) return rows.status();
  kv::Result<std::string> got = shell::withTempTable(
      ctx, ws, [&](const std::string& path) { return writeStoredRows(t, *rows, path); },
      [&](kv::Cursor& result) -> std::string {
        // The number of rows found decides, since the temporary table is made even for none: 0
        // gives ten blanks, 1 gives its number, and 2 or more go to pick.
        if (rows->empty()) return std::string(kNoCase);
        if (rows->size() == 1) return textOf(result, "wayno");
        return pick ? pick(result) : std::string(framework::kNoShow);
      });
  if (!got.ok()) return got.status();
  answer.cWayno = *got;
  return answer;
}

const BrowseSpec& caseBrowseSpec() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const BrowseSpec spec = [] {
    BrowseSpec s;
    s.columns = {{"序號", "wayno"},          {"廠商類別", "supkindno"}, {"類別名稱", "skindname"},
                 {"大分類", "bkindno"},      {"中分類", "mkindno"},     {"細分類", "skindno"},
                 {"標題", "wkmain"},         {"問提描述", "askmemo", 50}, {"解決描述", "wksos", 50}};
    s.sorts = {{"序號", "wayno"},   {"廠商類別", "supkindno"}, {"大分類", "bkindno"},
               {"中分類", "mkindno"}, {"細分類", "skindno"},     {"標題", "wkmain"}};
    s.keyField = "wayno";
    s.keyWidth = kWaynoWidth;
    return s;
  }();
  return spec;
}

std::vector<NameColumn> caseBrowseNames(kv::Workspace& ws) { return {categoryName(ws)}; }

kv::Result<std::string> withCaseBrowseList(shell::RuntimeContext& ctx, kv::Workspace& ws,
                                           const std::function<std::string(const std::string& cTfilebrs)>& browse) {
  kv::Result<kv::Table*> wkway = caseTableOf(ws);
  if (!wkway.ok()) return wkway.status();
  kv::Result<std::vector<uint32_t>> rows = storedRowsInOrder(**wkway, "wayno");
  if (!rows.ok()) return rows.status();
  // The table pointer in it comes from the workspace's supkind cursor, so that table must stay
  // open until the list is written.
  const NameColumn name = categoryName(ws);
  return shell::withTempTable(
      ctx, ws, [&](const std::string& path) { return writeStoredRows(**wkway, *rows, path, &name); },
      [&](kv::Cursor& list) { return browse(list.handle().path); });
}

}  // namespace kv::catalog
