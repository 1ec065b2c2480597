/*
 * Turns the typed criteria into tests on stored goods rows and runs the search and the browse list
 * on them. GoodsConditions::build resolves field names to indexes once, and matches then applies
 * those indexes to each record. The record numbers found are written to a temporary table, over
 * which a callback picks one item or browses the list. Errors travel upwards as Status or Result,
 * while messages about missing criteria or an empty result are shown here. The remaining functions
 * settle which boxes are enabled, how wide the window is and which columns the browse has.
 */
#include "catalog/goods_query_logic.h"

#include <algorithm>

#include "catalog/stored_rows.h"

#include "engine/table.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/lookup_windows.h"
#include "shell/temp_files.h"

namespace kv::catalog {

namespace {

bool blank(std::string_view s) { return kv::text::trim(s).empty(); }

// The characters of a stored value, each one or two bytes.
std::vector<std::string_view> charactersOf(std::string_view s) {
  // The views point into `s`, which must outlive them. Splitting by character matters because the
  // second byte of a Big5 character can equal "_" (0x5F) and would otherwise be taken for a
  // wildcard.
  std::vector<std::string_view> out;
  for (size_t i = 0; i < s.size();) {
    // At least one byte is consumed each time, so the loop always ends.
    const size_t n = std::max<size_t>(1, kv::text::charSize(s, i));
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

int requireField(const kv::Table& t, std::string_view name, kv::Status& missing) {
  const int i = t.fieldIndex(name);
  // Only the first missing field is recorded. The caller still gets -1 and must check `missing`
  // before using any index.
  if (i < 0 && missing.ok()) missing = kv::Status(kv::Code::kNotFound, "商品資料表沒有欄位 " + std::string(name));
  return i;
}

kv::Result<kv::Table*> goodsTableOf(kv::Workspace& ws) {
  kv::Cursor* goods = ws.cursor(kGoodsAlias);
  if (!goods || !goods->handle().table) return kv::Status(kv::Code::kNotFound, "商品資料表 goods 沒有開啟");
  // The table stays owned by the cursor's handle; the pointer is good only while that cursor keeps
  // it open.
  return goods->handle().table.get();
}

}  // namespace

bool matchesPattern(std::string_view value, std::string_view pattern) {
  const std::vector<std::string_view> v = charactersOf(value), p = charactersOf(pattern);
  // Greedy matching with a return to the latest "%": each "%" is tried over
  // ever longer runs, which finds a match whenever one exists.
  size_t i = 0, j = 0, star = std::string_view::npos, resume = 0;
  while (i < v.size()) {
    // Tested before the literal case, so that a "%" inside the value cannot use up the wildcard as
    // an ordinary character.
    if (j < p.size() && p[j] == "%") {
      star = j++;
      resume = i;
    } else if (j < p.size() && (p[j] == "_" || p[j] == v[i])) {
      ++i;
      ++j;
    } else if (star != std::string_view::npos) {
      // A mismatch lets the latest "%" swallow one more character. With value "ABAC" and pattern
      // "%AC%", the "A" at 0 matches but "B" is not "C"; the retry at 1 fails, and the one at 2
      // matches "AC".
      j = star + 1;
      i = ++resume;
    } else {
      return false;
    }
  }
  while (j < p.size() && p[j] == "%") ++j;
  // Pattern characters left over mean no match: value "A" fails against "AB", while an empty value
  // passes "%".
  return j == p.size();
}

kv::Result<GoodsConditions> GoodsConditions::build(const GoodsCriteria& c, const kv::Table& goods) {
  GoodsConditions out;
  kv::Status missing;
  std::vector<kv::Predicate> equal;
  // Blank criteria are skipped entirely, so they neither restrict the search nor count towards
  // empty().
  auto equalTo = [&](const char* field, const std::string& value) {
    if (blank(value)) return;
    requireField(goods, field, missing);
    equal.push_back(kv::Predicate::equals(field, kv::Value::text(value)));
    ++out.count_;
  };
  // Equality covers the whole value, so the text is brought to full width first: "S1" becomes "S1"
  // and eight blanks.
  equalTo("supno", kv::text::pad(c.supno, kQuerySupnoWidth));
  equalTo("sgoodno", kv::text::pad(c.sgoodno, kQuerySgoodnoWidth));
  equalTo("gbarcode", kv::text::pad(c.gbarcode, kQueryBarcodeWidth));
  equalTo("kindno", c.kindno);
  auto contains = [&](const char* field, const std::string& typed) {
    if (blank(typed)) return;
    // Typed " AB " gives "%AB%". Wildcards inside the text keep working: "A%B" gives "%A%B%".
    out.patterns_.push_back({requireField(goods, field, missing), "%" + kv::text::trim(typed) + "%"});
    ++out.count_;
  };
  contains("goodname", c.goodname);
  contains("spec", c.spec);
  for (int n = 1; n <= kGoodsUserFields; ++n) {
    const std::string& typed = c.udcname[static_cast<size_t>(n - 1)];
    if (blank(typed)) continue;
    // Kept as typed, leading blanks included, because the comparison starts at the first byte of
    // the field.
    out.prefixes_.push_back({requireField(goods, "udcname" + std::to_string(n), missing), typed});
    ++out.count_;
  }
  // Must come before the set is returned, since a pattern or prefix on a missing field holds index
  // -1.
  if (!missing.ok()) return missing;
  kv::Result<kv::Predicate::Bound> bound =
      kv::Predicate::allOf(std::move(equal)).bind([&goods](std::string_view name) { return goods.fieldIndex(name); });
  if (!bound.ok()) return bound.status();
  out.equal_ = *bound;
  // Set even when no equality was typed; only a default-made set leaves it false, which keeps
  // matches from evaluating an unbound predicate.
  out.hasEqual_ = true;
  return out;
}

// All tests must hold, and the first that fails ends the work. `goods` must have the field layout
// the set was built against, as only indexes are kept.
kv::Result<bool> GoodsConditions::matches(kv::Table& goods, const std::string& record) const {
  if (hasEqual_) {
    kv::Result<bool> equal = equal_.eval([&](int f) { return goods.get(record, f); });
    if (!equal.ok() || !*equal) return equal;
  }
  for (const Pattern& p : patterns_) {
    kv::Result<std::string> v = storedText(goods, record, p.field);
    if (!v.ok()) return v.status();
    // Without the trim, "_" could match the padding: "%AB_%" would accept a field holding just
    // "AB" and blanks.
    if (!matchesPattern(kv::text::rtrim(*v), p.pattern)) return false;
  }
  for (const Prefix& p : prefixes_) {
    kv::Result<std::string> v = storedText(goods, record, p.field);
    if (!v.ok()) return v.status();
    // Text "AB" against a 20-byte value compares 2 bytes; a 25-byte text compares only the first
    // 20.
    const size_t n = std::min(v->size(), p.text.size());
    if (v->compare(0, n, p.text, 0, n) != 0) return false;
  }
  return true;
}

kv::Result<std::vector<uint32_t>> matchingGoods(kv::Table& goods, const GoodsConditions& c) {
  return storedRowsInOrder(goods, "goodno", [&](const std::string& rec) { return c.matches(goods, rec); });
}

namespace {

// The supplier's name beside each goods row (from `sup` when given).
NameColumn supplierName(kv::Table* sup) { return {sup, "supno", "supno", "supname", "supname", 50}; }

}  // namespace

kv::Status writeGoodsRows(kv::Table& goods, const std::vector<uint32_t>& rows, const std::string& path,
                          kv::Table* sup) {
  // Without `sup` the new table has no supname column at all, unlike the browse list, which keeps
  // the column and leaves it blank.
  if (!sup) return writeStoredRows(goods, rows, path);
  const NameColumn name = supplierName(sup);
  return writeStoredRows(goods, rows, path, &name);
}

kv::Result<GoodsQueryAnswer> runGoodsSearch(shell::RuntimeContext& ctx, kv::Workspace& ws, const GoodsCriteria& c,
                                            const std::function<std::string(kv::Cursor& result)>& pick) {
  kv::Result<kv::Table*> goods = goodsTableOf(ws);
  if (!goods.ok()) return goods.status();
  GoodsQueryAnswer answer;
  // When no number was typed this is 20 blanks, which then serves as the answer for an empty
  // result.
  answer.cGoodno = kv::text::pad(c.goodno, kQueryGoodnoWidth);
  // A typed number ends the search before any row is read; whether it exists is not tested here.
  if (!blank(answer.cGoodno)) return answer;

  kv::Result<GoodsConditions> conditions = GoodsConditions::build(c, **goods);
  if (!conditions.ok()) return conditions.status();
  if (conditions->empty()) {
    answer.closes = false;
    answer.message = kMsgNoCriteria;
    ctx.msgbox(answer.message);
    return answer;
  }
  kv::Result<std::vector<uint32_t>> rows = matchingGoods(**goods, *conditions);
  if (!rows.ok()) return rows.status();
  kv::Result<std::string> got = shell::withTempTable(
      ctx, ws, [&](const std::string& path) { return writeGoodsRows(**goods, *rows, path); },
      [&](kv::Cursor& result) -> std::string {
        // No row gives the 20 blanks, one row gives its own number without asking, and two or more
        // go to `pick`.
        if (rows->empty()) return answer.cGoodno;
        if (rows->size() == 1) {
          kv::Result<kv::Value> no = result.get("goodno");
          // A number that cannot be read, or is not text, falls back to the 20 blanks.
          return no.ok() && no->kind() == kv::Value::Kind::kText ? no->asText() : answer.cGoodno;
        }
        return pick ? pick(result) : std::string(kGoodsPickQuit);
      });
  if (!got.ok()) return got.status();
  answer.cGoodno = *got;
  // The message waits until withTempTable has returned, so it is not shown from inside the
  // callback.
  if (rows->empty()) {
    answer.message = kMsgGoodsNotFound;
    ctx.msgbox(answer.message);
  }
  return answer;
}

// Only the box just changed counts: text in the supplier box gives {false, true}, text in the
// number box {true, false}.
CriteriaEnables enablesAfterChange(bool numberBox, bool nowBlank) {
  if (nowBlank) return {true, true};
  return numberBox ? CriteriaEnables{true, false} : CriteriaEnables{false, true};
}

GoodsQueryWidth goodsQueryWidth(const std::vector<GoodsUserField>& fields) {
  bool any = false, late = false;
  for (const GoodsUserField& f : fields) {
    if (!f.shown) continue;
    any = true;
    if (f.n >= 9) late = true;
  }
  // The late test comes first because a shown C9 to C15 sets both flags. C3 alone gives kMiddle,
  // C3 with C12 gives kWide, and a hidden C12 changes nothing.
  return late ? GoodsQueryWidth::kWide : any ? GoodsQueryWidth::kMiddle : GoodsQueryWidth::kNarrow;
}

kv::Result<std::string> withGoodsBrowseList(shell::RuntimeContext& ctx, kv::Workspace& ws,
                                            const std::function<std::string(const std::string& cTfilebrs)>& browse) {
  kv::Result<kv::Table*> goods = goodsTableOf(ws);
  if (!goods.ok()) return goods.status();
  kv::Cursor* sup = ws.cursor("sup");
  // A default-made set has no tests, so every stored row is taken.
  kv::Result<std::vector<uint32_t>> rows = matchingGoods(**goods, GoodsConditions());
  if (!rows.ok()) return rows.status();
  return shell::withTempTable(
      ctx, ws,
      [&](const std::string& path) {
        // Without the supplier table every name is blank.
        const NameColumn name = supplierName(sup ? sup->handle().table.get() : nullptr);
        return writeStoredRows(**goods, *rows, path, &name);
      },
      [&](kv::Cursor& list) { return browse(list.handle().path); });
}

// ---- The browse ------------------------------------------------------------------

std::vector<NameColumn> goodsBrowseNames(kv::Workspace& ws) {
  kv::Cursor* sup = ws.cursor("sup");
  return {supplierName(sup ? sup->handle().table.get() : nullptr)};
}

const BrowseSpec& goodsBrowseSpec() {
  static const BrowseSpec spec = [] {
    BrowseSpec s;
    auto number = [](const char* caption, const char* field) { return BrowseColumn{caption, field, 0, true}; };
    // Position in this list is the column number goodsBrowseColumnOf returns, and the grid hides
    // columns by it. `supname` is no goods field; it comes from goodsBrowseNames.
    s.columns = {{"貨品代號", "goodno"},         {"貨  品  名  稱", "goodname"}, {"貨  品  規  格", "spec"},
                 {"單位", "unit"},               number("標準售價", "listprice"), number("目前庫存", "quantity"),
                 number("安全庫存", "safeqty"),  {"存放位置", "stocks"},         number("平均成本", "cost"),
                 number("標準成本", "scost"),    {"主供應商", "supno"},          {"廠商名稱", "supname"},
                 {"廠牌", "model"},              {"型別", "size1"},              {"條碼編號", "gbarcode"},
                 {"原商貨號", "sgoodno"},        {"最近入庫日", "lastin"},       {"最近出庫日", "lastout"},
                 {"類別", "kindno"}};
    s.sorts = {{"貨品代號", "goodno"}, {"貨品名稱", "goodname"}, {"規格", "spec"},
               {"主供應商", "supno"},  {"原廠貨號", "sgoodno"},  {"條碼編號", "gbarcode"}};
    s.keyField = "goodno";
    s.keyWidth = kQueryGoodnoWidth;
    return s;
  }();
  return spec;
}

const std::vector<GoodsBrowseColumn>& goodsBrowseColumns() { return goodsBrowseSpec().columns; }
const std::vector<GoodsSortEntry>& goodsSortEntries() { return goodsBrowseSpec().sorts; }

int goodsBrowseColumnOf(std::string_view field) {
  const std::vector<GoodsBrowseColumn>& columns = goodsBrowseColumns();
  for (size_t i = 0; i < columns.size(); ++i)
    if (field == columns[i].field) return static_cast<int>(i);
  // With the present list "cost" gives 8 and "scost" 9. Callers that use the result as a column
  // number must name a listed field.
  return -1;
}

}  // namespace kv::catalog
