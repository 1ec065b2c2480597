/*
 * Builds small engine tables on disk for tests and reads their fields back. makeDocuments goes
 * through makeTable, which creates the table, attaches an index if asked, appends one record per
 * text and closes it; columnOf and deleteRow later reopen the path in shared mode. The void
 * helpers use ASSERT, which on failure leaves just the helper, not the calling test.
 */
#include "numbering_util.h"

#include <gtest/gtest.h>

#include "engine/structural_index.h"
#include "engine/text.h"

namespace kv::shell::testing {

std::vector<kv::FieldSpec> seqno1Fields() { return {{"qzcrmno", 'C', 10}, {"qzctmno", 'C', 10}}; }

std::vector<kv::FieldSpec> periodFields() { return {{"seqno", 'C', 10}}; }

std::vector<kv::FieldSpec> yqSeqnoFields() {
  std::vector<kv::FieldSpec> f;
  for (const char* n : {"outseqno", "ocashseqno", "inpseqno", "icashseqno", "ordseqno", "poseqno", "quoseqno",
                        "transeqno", "stranseqno", "borroseqno", "outbseqno", "inpbseqno", "retseqno", "chaseqno",
                        "chkstockno", "bmgseqno", "reqseqno", "smopseqno", "ctmpseqno", "inseqno", "ppseqno",
                        "tcashseqno", "bmcseqno", "instockno", "recpseqno"}) {
    f.push_back({n, 'C', 10});
  }
  return f;
}

void makeTable(const std::string& path, const std::vector<kv::FieldSpec>& fields,
               const std::vector<std::string>& rows, const std::string& field, const std::string& keyTag) {
  auto t = kv::Table::create(path, fields);
  ASSERT_TRUE(t.ok()) << t.status().message();
  kv::Table& table = *t.value();
  // An empty `field` falls back to the first one, so `fields` must then hold at least one entry.
  const std::string name = field.empty() ? fields.front().name : field;
  const int f = table.fieldIndex(name);
  ASSERT_GE(f, 0);
  if (!keyTag.empty()) {
    // The last four characters of the path give way to the index extension: `a.dbf` becomes
    // `a.CDX`.
    std::string cdx = table.path().substr(0, table.path().size() - 4) + ".CDX";
    // The index is attached while the table is still empty, ahead of the appends below.
    auto idx = kv::createStructuralIndex(cdx, table.layout(), {{keyTag, name, false}});
    ASSERT_TRUE(idx.ok()) << idx.status().message();
    ASSERT_TRUE(table.attachStructuralIndex(std::move(idx).value()).ok());
  }
  for (const std::string& v : rows) {
    std::string rec = table.blankRecord();
    ASSERT_TRUE(table.set(rec, f, kv::Value::text(v)).ok());
    ASSERT_TRUE(table.append(rec).ok());
  }
  ASSERT_TRUE(table.close().ok());
}

void makeDocuments(const std::string& path, const std::string& keyField, const std::vector<std::string>& keys,
                   bool withTag) {
  makeTable(path, {{keyField, 'C', 10}, {"memo", 'C', 20}}, keys, keyField, withTag ? keyField : "");
}

std::vector<std::string> columnOf(const std::string& path, const std::string& field) {
  std::vector<std::string> out;
  auto t = kv::Table::open(path, kv::Table::Mode::kShared);
  EXPECT_TRUE(t.ok()) << t.status().message();
  // ASSERT cannot be used in a function that returns a value, so a failed open returns the empty
  // list by hand.
  if (!t.ok()) return out;
  kv::Table& table = *t.value();
  const int f = table.fieldIndex(field);
  EXPECT_GE(f, 0);
  // Record numbers run from 1 up to and including the count.
  for (uint32_t r = 1; r <= table.recordCount(); ++r) {
    auto v = table.get(r, f);
    EXPECT_TRUE(v.ok());
    std::string s = kv::text::rtrim(v->asText());
    auto del = table.isDeleted(r);
    out.push_back((del.ok() && *del ? "*" : "") + s);
  }
  return out;
}

void deleteRow(const std::string& path, uint32_t recno) {
  auto t = kv::Table::open(path, kv::Table::Mode::kShared);
  ASSERT_TRUE(t.ok()) << t.status().message();
  ASSERT_TRUE(t.value()->setDeleted(recno, true).ok());
  ASSERT_TRUE(t.value()->close().ok());
}

}  // namespace kv::shell::testing
