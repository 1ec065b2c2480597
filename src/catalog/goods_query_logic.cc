#include "catalog/goods_query_logic.h"

#include <algorithm>
#include <map>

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
  std::vector<std::string_view> out;
  for (size_t i = 0; i < s.size();) {
    const size_t n = std::max<size_t>(1, kv::text::charSize(s, i));
    out.push_back(s.substr(i, n));
    i += n;
  }
  return out;
}

kv::Result<std::string> textAt(kv::Table& t, const std::string& rec, int field) {
  kv::Result<kv::Value> v = t.get(rec, field);
  if (!v.ok()) return v.status();
  return v->kind() == kv::Value::Kind::kText ? v->asText() : std::string();
}

int requireField(const kv::Table& t, std::string_view name, kv::Status& missing) {
  const int i = t.fieldIndex(name);
  if (i < 0 && missing.ok()) missing = kv::Status(kv::Code::kNotFound, "goods field " + std::string(name) + " missing");
  return i;
}

// Every live stored row of `t` with its record, after re-reading the table
// so that what other users committed is seen.
template <class F>
kv::Status forEachStoredRow(kv::Table& t, F&& visit) {
  KV_RETURN_IF_ERROR(t.refresh());
  for (uint32_t r = 0;;) {
    kv::Result<uint32_t> next = t.nextLive(r);
    if (!next.ok()) return next.status();
    if ((r = *next) == 0) return kv::Status();
    kv::Result<std::string> rec = t.readRecord(r);
    if (!rec.ok()) return rec.status();
    KV_RETURN_IF_ERROR(visit(r, *rec));
  }
}

kv::Result<kv::Table*> goodsTableOf(kv::Workspace& ws) {
  kv::Cursor* goods = ws.cursor(kGoodsAlias);
  if (!goods || !goods->handle().table) return kv::Status(kv::Code::kNotFound, "the goods table is not open");
  return goods->handle().table.get();
}

}  // namespace

bool matchesPattern(std::string_view value, std::string_view pattern) {
  const std::vector<std::string_view> v = charactersOf(value), p = charactersOf(pattern);
  // Greedy matching with a return to the latest "%": each "%" is tried over
  // ever longer runs, which finds a match whenever one exists.
  size_t i = 0, j = 0, star = std::string_view::npos, resume = 0;
  while (i < v.size()) {
    if (j < p.size() && p[j] == "%") {
      star = j++;
      resume = i;
    } else if (j < p.size() && (p[j] == "_" || p[j] == v[i])) {
      ++i;
      ++j;
    } else if (star != std::string_view::npos) {
      j = star + 1;
      i = ++resume;
    } else {
      return false;
    }
  }
  while (j < p.size() && p[j] == "%") ++j;
  return j == p.size();
}

kv::Result<GoodsConditions> GoodsConditions::build(const GoodsCriteria& c, const kv::Table& goods) {
  GoodsConditions out;
  kv::Status missing;
  std::vector<kv::Predicate> equal;
  auto equalTo = [&](const char* field, const std::string& value) {
    if (blank(value)) return;
    requireField(goods, field, missing);
    equal.push_back(kv::Predicate::equals(field, kv::Value::text(value)));
    ++out.count_;
  };
  equalTo("supno", kv::text::pad(c.supno, kQuerySupnoWidth));
  equalTo("sgoodno", kv::text::pad(c.sgoodno, kQuerySgoodnoWidth));
  equalTo("gbarcode", kv::text::pad(c.gbarcode, kQueryBarcodeWidth));
  equalTo("kindno", c.kindno);
  auto contains = [&](const char* field, const std::string& typed) {
    if (blank(typed)) return;
    out.patterns_.push_back({requireField(goods, field, missing), "%" + kv::text::trim(typed) + "%"});
    ++out.count_;
  };
  contains("goodname", c.goodname);
  contains("spec", c.spec);
  for (int n = 1; n <= kGoodsUserFields; ++n) {
    const std::string& typed = c.udcname[static_cast<size_t>(n - 1)];
    if (blank(typed)) continue;
    out.prefixes_.push_back({requireField(goods, "udcname" + std::to_string(n), missing), typed});
    ++out.count_;
  }
  if (!missing.ok()) return missing;
  kv::Result<kv::Predicate::Bound> bound =
      kv::Predicate::allOf(std::move(equal)).bind([&goods](std::string_view name) { return goods.fieldIndex(name); });
  if (!bound.ok()) return bound.status();
  out.equal_ = *bound;
  out.hasEqual_ = true;
  return out;
}

kv::Result<bool> GoodsConditions::matches(kv::Table& goods, const std::string& record) const {
  if (hasEqual_) {
    kv::Result<bool> equal = equal_.eval([&](int f) { return goods.get(record, f); });
    if (!equal.ok() || !*equal) return equal;
  }
  for (const Pattern& p : patterns_) {
    kv::Result<std::string> v = textAt(goods, record, p.field);
    if (!v.ok()) return v.status();
    if (!matchesPattern(kv::text::rtrim(*v), p.pattern)) return false;
  }
  for (const Prefix& p : prefixes_) {
    kv::Result<std::string> v = textAt(goods, record, p.field);
    if (!v.ok()) return v.status();
    const size_t n = std::min(v->size(), p.text.size());
    if (v->compare(0, n, p.text, 0, n) != 0) return false;
  }
  return true;
}

kv::Result<std::vector<uint32_t>> matchingGoods(kv::Table& goods, const GoodsConditions& c) {
  const int fNo = goods.fieldIndex("goodno");
  if (fNo < 0) return kv::Status(kv::Code::kNotFound, "goods field goodno missing");
  std::vector<std::pair<std::string, uint32_t>> hits;
  kv::Status st = forEachStoredRow(goods, [&](uint32_t r, const std::string& rec) -> kv::Status {
    kv::Result<bool> ok = c.matches(goods, rec);
    if (!ok.ok()) return ok.status();
    if (!*ok) return kv::Status();
    kv::Result<std::string> no = textAt(goods, rec, fNo);
    if (!no.ok()) return no.status();
    hits.emplace_back(*no, r);
    return kv::Status();
  });
  if (!st.ok()) return st;
  std::stable_sort(hits.begin(), hits.end(),
                   [](const auto& a, const auto& b) { return kv::text::compare(a.first, b.first) < 0; });
  std::vector<uint32_t> rows;
  rows.reserve(hits.size());
  for (const auto& h : hits) rows.push_back(h.second);
  return rows;
}

namespace {

// The goods rows `rows`, every field, and the supplier name when `names` is
// given (by trimmed supplier code).
kv::Status writeRows(kv::Table& goods, const std::vector<uint32_t>& rows, const std::string& path,
                     const std::map<std::string, std::string>* names, const kv::FieldSpec& supname) {
  std::vector<kv::FieldSpec> specs;
  std::vector<int> from;
  for (size_t i = 0; i < goods.layout().fields.size(); ++i) {
    const kv::FieldInfo& f = goods.layout().fields[i];
    if (f.flags & 0x01) continue;  // system fields (null flags) are not copied
    specs.push_back({f.name, f.type, f.length, f.decimals});
    from.push_back(static_cast<int>(i));
  }
  if (names) specs.push_back(supname);
  kv::Result<std::unique_ptr<kv::Table>> made = kv::Table::create(path, specs);
  if (!made.ok()) return made.status();
  kv::Table& dst = **made;
  const int fSup = goods.fieldIndex("supno");
  for (uint32_t r : rows) {
    kv::Result<std::string> rec = goods.readRecord(r);
    if (!rec.ok()) return rec.status();
    std::string out = dst.blankRecord();
    for (size_t i = 0; i < from.size(); ++i) {
      kv::Result<kv::Value> v = goods.get(*rec, from[i]);
      if (!v.ok()) return v.status();
      KV_RETURN_IF_ERROR(dst.set(out, static_cast<int>(i), *v));
    }
    if (names && fSup >= 0) {
      kv::Result<std::string> code = textAt(goods, *rec, fSup);
      if (!code.ok()) return code.status();
      const std::string key = kv::text::rtrim(*code);
      if (auto it = names->find(key); !key.empty() && it != names->end())
        KV_RETURN_IF_ERROR(dst.set(out, static_cast<int>(from.size()), kv::Value::text(it->second)));
    }
    kv::Result<uint32_t> appended = dst.append(out);
    if (!appended.ok()) return appended.status();
  }
  return dst.close();
}

}  // namespace

kv::Status writeGoodsRows(kv::Table& goods, const std::vector<uint32_t>& rows, const std::string& path,
                          kv::Table* sup) {
  if (!sup) return writeRows(goods, rows, path, nullptr, {});
  std::map<std::string, std::string> names;
  const int fNo = sup->fieldIndex("supno"), fName = sup->fieldIndex("supname");
  if (fNo < 0 || fName < 0) return kv::Status(kv::Code::kNotFound, "supplier fields missing");
  KV_RETURN_IF_ERROR(forEachStoredRow(*sup, [&](uint32_t, const std::string& rec) -> kv::Status {
    kv::Result<std::string> no = textAt(*sup, rec, fNo), name = textAt(*sup, rec, fName);
    if (!no.ok()) return no.status();
    if (!name.ok()) return name.status();
    names.emplace(kv::text::rtrim(*no), *name);  // the first row of a code gives its name
    return kv::Status();
  }));
  const kv::FieldInfo& f = sup->layout().fields[static_cast<size_t>(fName)];
  return writeRows(goods, rows, path, &names, {"supname", 'C', f.length, 0});
}

kv::Result<GoodsQueryAnswer> runGoodsSearch(shell::RuntimeContext& ctx, kv::Workspace& ws, const GoodsCriteria& c,
                                            const std::function<std::string(kv::Cursor& result)>& pick) {
  kv::Result<kv::Table*> goods = goodsTableOf(ws);
  if (!goods.ok()) return goods.status();
  GoodsQueryAnswer answer;
  answer.cGoodno = kv::text::pad(c.goodno, kQueryGoodnoWidth);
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
        if (rows->empty()) return answer.cGoodno;
        if (rows->size() == 1) {
          kv::Result<kv::Value> no = result.get("goodno");
          return no.ok() && no->kind() == kv::Value::Kind::kText ? no->asText() : answer.cGoodno;
        }
        return pick ? pick(result) : std::string(kGoodsPickQuit);
      });
  if (!got.ok()) return got.status();
  answer.cGoodno = *got;
  if (rows->empty()) {
    answer.message = kMsgGoodsNotFound;
    ctx.msgbox(answer.message);
  }
  return answer;
}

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
  return late ? GoodsQueryWidth::kWide : any ? GoodsQueryWidth::kMiddle : GoodsQueryWidth::kNarrow;
}

kv::Result<std::string> withGoodsBrowseList(shell::RuntimeContext& ctx, kv::Workspace& ws,
                                            const std::function<std::string(const std::string& cTfilebrs)>& browse) {
  kv::Result<kv::Table*> goods = goodsTableOf(ws);
  if (!goods.ok()) return goods.status();
  kv::Cursor* sup = ws.cursor("sup");
  kv::Result<std::vector<uint32_t>> rows = matchingGoods(**goods, GoodsConditions());
  if (!rows.ok()) return rows.status();
  return shell::withTempTable(
      ctx, ws,
      [&](const std::string& path) {
        if (sup && sup->handle().table) return writeGoodsRows(**goods, *rows, path, sup->handle().table.get());
        // Without the supplier table every name is blank.
        const std::map<std::string, std::string> none;
        return writeRows(**goods, *rows, path, &none, {"supname", 'C', 50, 0});
      },
      [&](kv::Cursor& list) { return browse(list.handle().path); });
}

// ---- The browse ------------------------------------------------------------------

const std::vector<GoodsBrowseColumn>& goodsBrowseColumns() {
  static const std::vector<GoodsBrowseColumn> columns = {
      {"貨品代號", "goodno"},         {"貨  品  名  稱", "goodname"}, {"貨  品  規  格", "spec"},
      {"單位", "unit"},               {"標準售價", "listprice"},      {"目前庫存", "quantity"},
      {"安全庫存", "safeqty"},        {"存放位置", "stocks"},         {"平均成本", "cost"},
      {"標準成本", "scost"},          {"主供應商", "supno"},          {"廠商名稱", "supname"},
      {"廠牌", "model"},              {"型別", "size1"},              {"條碼編號", "gbarcode"},
      {"原商貨號", "sgoodno"},        {"最近入庫日", "lastin"},       {"最近出庫日", "lastout"},
      {"類別", "kindno"}};
  return columns;
}

const std::vector<GoodsSortEntry>& goodsSortEntries() {
  static const std::vector<GoodsSortEntry> entries = {{"貨品代號", "goodno"}, {"貨品名稱", "goodname"},
                                                      {"規格", "spec"},       {"主供應商", "supno"},
                                                      {"原廠貨號", "sgoodno"}, {"條碼編號", "gbarcode"}};
  return entries;
}

int goodsBrowseColumnOf(std::string_view field) {
  const std::vector<GoodsBrowseColumn>& columns = goodsBrowseColumns();
  for (size_t i = 0; i < columns.size(); ++i)
    if (field == columns[i].field) return static_cast<int>(i);
  return -1;
}

kv::Status GoodsBrowseList::load(const shell::RuntimeContext& ctx, kv::Cursor& list) {
  rows_.clear();
  const std::vector<GoodsBrowseColumn>& columns = goodsBrowseColumns();
  const std::vector<GoodsSortEntry>& entries = goodsSortEntries();
  for (kv::Status st = list.goTop(); !list.eof(); st = list.skip()) {
    if (!st.ok()) return st;
    Row row;
    for (const GoodsBrowseColumn& c : columns) {
      kv::Result<kv::Value> v = list.get(c.field);
      if (!v.ok()) return v.status();
      row.cells.push_back(framework::cellText(ctx, *v));
    }
    for (const GoodsSortEntry& e : entries) row.keys.push_back(row.cells[static_cast<size_t>(goodsBrowseColumnOf(e.field))]);
    rows_.push_back(std::move(row));
  }
  order_.resize(rows_.size());
  for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
  orderEntry_ = 0;
  orderColumn_ = marked_ = goodsBrowseColumnOf(entries[0].field);
  return list.goTop();
}

const std::string& GoodsBrowseList::cell(int row, int col) const {
  return rows_[order_[static_cast<size_t>(row)]].cells[static_cast<size_t>(col)];
}

std::string GoodsBrowseList::goodnoAt(int row) const {
  if (row < 0 || row >= rowCount()) return std::string(kGoodsNoneFound);
  return cell(row, goodsBrowseColumnOf("goodno"));
}

bool GoodsBrowseList::sortBy(std::string_view entry) {
  const std::vector<GoodsSortEntry>& entries = goodsSortEntries();
  int chosen = -1;
  for (size_t i = 0; i < entries.size(); ++i)
    if (entry == entries[i].entry) chosen = static_cast<int>(i);
  if (chosen < 0) {
    marked_ = -1;
    return false;
  }
  // From the list's own goods-number order, so equal keys stay in it.
  for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
  const size_t k = static_cast<size_t>(chosen);
  std::stable_sort(order_.begin(), order_.end(),
                   [&](size_t a, size_t b) { return kv::text::compare(rows_[a].keys[k], rows_[b].keys[k]) < 0; });
  orderEntry_ = chosen;
  orderColumn_ = marked_ = goodsBrowseColumnOf(entries[k].field);
  return true;
}

int GoodsBrowseList::quickFind(std::string_view text) const {
  const std::string wanted = kv::text::trim(text);
  if (wanted.empty()) return 0;
  const size_t k = static_cast<size_t>(orderEntry_);
  for (size_t i = 0; i < order_.size(); ++i)
    if (kv::text::compare(rows_[order_[i]].keys[k], wanted) >= 0) return static_cast<int>(i);
  return rowCount();
}

}  // namespace kv::catalog
