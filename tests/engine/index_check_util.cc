/*
 * Compares the tags of a structural index with ones built anew from the rows.
 * expectIndexMatchesRows builds them in memory from each tag's expression, while
 * expectIndexesEqualReindex has the engine reindex a copy on disk. Both compare keys and record
 * numbers in order, so a missing, extra or misplaced entry fails.
 */
#include "engine/index_check_util.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/cdx.h"

namespace kv::testutil {

void expectIndexMatchesRows(Table& t) {
  auto* idx = dynamic_cast<CdxIndex*>(t.structuralIndex());
  ASSERT_NE(idx, nullptr) << "the table has no structural index";
  // Other processes may have appended rows, so the table is refreshed before its record count is
  // used.
  ASSERT_TRUE(t.refresh().ok());
  for (size_t i = 0; i < idx->tags().size(); ++i) {
    auto have = idx->file().dump(static_cast<int>(i));
    ASSERT_TRUE(have.ok()) << have.status().message();
    CdxEntries want;
    want.keyLength = idx->tags()[i].expr.length();
    for (uint32_t r = 1; r <= t.recordCount(); ++r) {
      auto rec = t.readRecord(r);
      ASSERT_TRUE(rec.ok()) << rec.status().message();
      // Deleted rows are not skipped, so a tag is expected to hold their entries too.
      want.add(idx->tags()[i].expr.evaluate(*rec), r);
    }
    want.sort(idx->tags()[i].unique());
    EXPECT_EQ(have->keys, want.keys) << idx->tags()[i].name;
    EXPECT_EQ(have->recnos, want.recnos) << idx->tags()[i].name;
  }
}

std::unique_ptr<Table> createIndexedTable(const std::string& path, const std::vector<FieldSpec>& fields,
                                          const std::vector<IndexTagSpec>& tags) {
  auto t = Table::create(path, fields);
  EXPECT_TRUE(t.ok()) << t.status().message();
  if (!t.ok()) return nullptr;
  // Taken from the table's own path, whose last four characters are the extension, so T.DBF gets
  // T.CDX beside it.
  const std::string base = (*t)->path();
  auto idx = createStructuralIndex(base.substr(0, base.size() - 4) + ".CDX", (*t)->layout(), tags);
  EXPECT_TRUE(idx.ok()) << idx.status().message();
  if (!idx.ok()) return nullptr;
  EXPECT_TRUE((*t)->attachStructuralIndex(std::move(*idx)).ok());
  return std::move(*t);
}

void expectIndexesEqualReindex(const std::string& table) {
  namespace fs = std::filesystem;
  std::string copyDir = fs::path(table).parent_path().string() + "/reindex_copy";
  // A failed ASSERT below returns before the final cleanup, so a copy from an earlier call may
  // still be here.
  fs::remove_all(copyDir);
  fs::create_directories(copyDir);
  std::string stem = fs::path(table).filename().string();
  for (const char* ext : {".DBF", ".FPT", ".CDX"})
    if (fs::exists(table + ext)) fs::copy_file(table + ext, copyDir + "/" + stem + ext);
  auto orig = CdxFile::open(table + ".CDX");
  ASSERT_TRUE(orig.ok()) << orig.status().message();
  {
    // The block closes the rebuilt table before its index file is opened on its own.
    auto t = Table::open(copyDir + "/" + stem, Table::Mode::kExclusive);
    ASSERT_TRUE(t.ok()) << t.status().message();
    ASSERT_TRUE(t.value()->reindex().ok());
  }
  auto fresh = CdxFile::open(copyDir + "/" + stem + ".CDX");
  ASSERT_TRUE(fresh.ok());
  for (size_t tag = 0; tag < orig.value()->tags().size(); ++tag) {
    auto a = orig.value()->dump(static_cast<int>(tag));
    // Tags are paired by name, so their position in the rebuilt file does not matter.
    auto b = fresh.value()->dump(fresh.value()->findTag(orig.value()->tags()[tag].name));
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a.value().keys, b.value().keys) << table << " tag " << orig.value()->tags()[tag].name;
    EXPECT_EQ(a.value().recnos, b.value().recnos) << table << " tag " << orig.value()->tags()[tag].name;
  }
  fs::remove_all(copyDir);
}

}  // namespace kv::testutil
