/*
 * Holds the layouts and chart rows of the shipped lists as function-local statics, built at the
 * first call and shared by reference from then on. fillGraphxy turns the chart templates into
 * records, while the `addr` layout is borrowed from the inventory catalog instead of being
 * repeated here.
 */
#include "schema/shipped_lists.h"

#include <stdexcept>

#include "engine/big5.h"

namespace kv::schema {

const TableDef& shippedGraphxy() {
  static const TableDef t{"graphxy",
                          {
                              {"olegraph", 'M', 4},
                              {"charttype", 'C', 20},
                              {"caption", 'C', 20},
                          },
                          {}};  // no index tag: rows are found by number
  return t;
}

// The order is data: an entry's place becomes its record number, so "pie", the seventh, is chart
// kind 7. Inserting or sorting entries would renumber the kinds.
const std::vector<ChartTemplate>& chartTemplates() {
  static const std::vector<ChartTemplate> rows = {
      {"area", "剖面圖"},     {"area3d", "立體剖面圖"},   {"bar", "長條圖"},   {"bar3d", "立體長條圖"},
      {"column", "柱狀圖"},   {"column3d", "立體柱狀圖"}, {"pie", "圓型圖"},   {"pie3d", "立體圓型圖"},
      {"line", "折線圖"},     {"line3d", "立體折線圖"},   {"segment", "線段圖"}};
  return rows;
}

kv::Status fillGraphxy(kv::Table& graphxy) {
  // With three rows present, "area" would land on record 4, the number of "bar3d".
  if (graphxy.recordCount() != 0)
    return kv::Status(kv::Code::kInvalid, "圖表範本 " + graphxy.path() + " 已有資料");
  // Both fields are looked up before any row is appended, so a table without them stays empty.
  const int type = graphxy.fieldIndex("charttype"), caption = graphxy.fieldIndex("caption");
  if (type < 0 || caption < 0)
    return kv::Status(kv::Code::kNotFound, "圖表範本 " + graphxy.path() + " 缺少 charttype 或 caption 欄位");
  for (const ChartTemplate& t : chartTemplates()) {
    std::string r = graphxy.blankRecord();
    KV_RETURN_IF_ERROR(graphxy.set(r, type, kv::Value::text(t.charttype)));
    KV_RETURN_IF_ERROR(graphxy.set(r, caption, kv::Value::text(kv::big5::fromUtf8(t.caption))));
    auto added = graphxy.append(r);
    if (!added.ok()) return added.status();
  }
  return graphxy.flush();
}

const TableDef& shippedHelpkv() {
  static const TableDef t{"helpkv",
                          {
                              {"topic", 'C', 10},
                              {"title", 'C', 60},
                              {"details", 'M', 4},
                          },
                          {
                              {"topic", "topic"},
                          }};
  return t;
}

const TableDef& shippedAddr() {
  // If the lookup throws, the static stays uninitialised and the next call tries again.
  static const TableDef* t = [] {
    const TableDef* found = findTable(yqCatalog(), "addr");
    if (found == nullptr) throw std::logic_error("the inventory database has no addr");
    return found;
  }();
  return *t;
}

std::vector<const TableDef*> shippedLists() {
  return {&shippedGraphxy(), &shippedHelpkv(), &shippedAddr()};
}

}  // namespace kv::schema
