// Our index files read by an independent reader (the Perl XBase module's
// index_dump): every tag lists our keys in our order, after a build and after
// incremental changes.  And a table written by another program (python3-dbf)
// opens in ours and takes a structural index.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "engine/cdx.h"
#include "engine/engine_test_util.h"
#include "engine/key_encoding.h"
#include "engine/table.h"
#include "engine/table_order.h"

namespace kv {
namespace {

using testutil::ScratchDir;

// Runs a shell command and returns what it writes to standard output. A pipe that cannot be opened
// gives an empty string, and the exit status is not passed on, so callers judge a command by its
// output alone.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// One index entry as the other reader prints it. The key keeps its inner and trailing blanks.
struct Line {
  std::string key;
  uint32_t recno;
};

// index_dump prints one "key recno" line per entry.
std::vector<Line> indexDump(const std::string& cdx, const std::string& tag, bool numeric) {
  // Standard error is merged into the output, so a complaint from the reader lands among the
  // parsed lines instead of being lost.
  std::string out = run("index_dump --type=" + std::string(numeric ? "num" : "char") + " '" + cdx + "' " + tag + " 2>&1");
  std::vector<Line> lines;
  std::istringstream in(out);
  std::string l;
  while (std::getline(in, l)) {
    // The split is at the last blank because keys may hold blanks themselves: "T1   G-01 12" gives
    // the key "T1   G-01" and record 12.
    size_t sp = l.find_last_of(' ');
    if (sp == std::string::npos) {
      ADD_FAILURE() << "unexpected index_dump output: " << l;
      continue;
    }
    lines.push_back({l.substr(0, sp), static_cast<uint32_t>(std::stoul(l.substr(sp + 1)))});
  }
  return lines;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Compares entry by entry, so rows with equal keys must also come in the same order in both
// readers. The other reader is a separate process and sees only what has reached the file at
// cdxPath. A failed ASSERT leaves this helper only; the calling test goes on.
void expectReaderAgrees(Table& t, const std::string& cdxPath) {
  auto* idx = dynamic_cast<CdxIndex*>(t.structuralIndex());
  ASSERT_NE(idx, nullptr);
  for (size_t i = 0; i < idx->tags().size(); ++i) {
    const auto& tag = idx->tags()[i];
    auto ours = idx->file().dump(static_cast<int>(i));
    ASSERT_TRUE(ours.ok()) << ours.status().message();
    // Any key that is not character, a date as well as a number, is requested as a number.
    std::vector<Line> theirs = indexDump(cdxPath, tag.name, !tag.expr.isCharacter());
    // Equal sizes are required first, since the loop indexes both lists with the same k.
    ASSERT_EQ(theirs.size(), ours->size()) << tag.name;
    for (size_t k = 0; k < theirs.size(); ++k) {
      EXPECT_EQ(theirs[k].recno, ours->recnos[k]) << tag.name << " entry " << k;
      std::string want(ours->key(k));
      if (tag.expr.isCharacter()) {
        // Trailing blanks are dropped on both sides, so padding of the key to its full length
        // makes no difference.
        EXPECT_EQ(rtrim(theirs[k].key), rtrim(want)) << tag.name << " entry " << k;
      } else {
        // The printed number is compared with the double decoded from the stored key bytes,
        // allowing the tiny rounding that a trip through text can cause.
        EXPECT_DOUBLE_EQ(std::stod(theirs[k].key), keyenc::getDouble(want.data())) << tag.name << " entry " << k;
      }
    }
  }
}

TEST(IndexInterop, IndexDumpListsEveryTagInOurOrder) {
  ScratchDir dir;
  auto t = Table::create(dir.file("qzcitem"), {{"tradeno", 'C', 10, 0}, {"goodno", 'C', 20, 0},
                                               {"line_no", 'N', 5, 1}, {"shipdate", 'D', 0, 0}});
  ASSERT_TRUE(t.ok()) << t.status().message();
  const std::string cdx = dir.file("QZCITEM.CDX");
  // The index is created now but attached only after 600 rows exist, so the first comparison
  // covers a bulk build and the second covers upkeep by single changes.
  auto idx = createStructuralIndex(cdx, (*t)->layout(),
                                   {{"qzcitemn", "tradeno + goodno", false},
                                    {"qzcitemng", "tradeno + STR(line_no, 5, 0)", false},
                                    {"sitemngp", "tradeno+goodno+DTOS(shipdate)", false},
                                    {"lineno", "line_no", false},
                                    {"shipd", "shipdate", false}});
  ASSERT_TRUE(idx.ok()) << idx.status().message();
  // Big5 codes (bytes >= 0x80 in lead and trail) sort by their bytes.
  const char* goods[] = {"\xA4\x40\xA4\x48", "G-01", "\xB3\x66\xAB\x7E", "g-01", "\xA4\x40", "", "ZZ\xF9\xFE"};
  // The same i always gives the same row. The small moduli repeat values often, so many entries
  // share a key and their order is tested too.
  auto row = [&](int i) {
    std::string r = (*t)->blankRecord();
    EXPECT_TRUE((*t)->set(r, "tradeno", Value::text("T" + std::to_string(i % 37))).ok());
    EXPECT_TRUE((*t)->set(r, "goodno", Value::text(std::string(goods[i % 7]) + std::to_string(i % 5))).ok());
    // Runs from -9.5 (i % 19 is 0) to 9.5 (i % 19 is 18), so negative keys must sort before
    // positive ones.
    EXPECT_TRUE((*t)->set(r, "line_no", Value::decimal(*Decimal::parse(std::to_string(i % 19 - 9) + ".5"))).ok());
    // Every sixth row keeps a blank date, which puts blank keys in the tags that use shipdate.
    // Days stop at 28 and so are valid in any month.
    if (i % 6) EXPECT_TRUE((*t)->set(r, "shipdate", Value::date(*Date::fromYmd(2019 + i % 3, 1 + i % 12, 1 + i % 28))).ok());
    return r;
  };
  for (int i = 0; i < 600; ++i) ASSERT_TRUE((*t)->append(row(i)).ok());
  ASSERT_TRUE((*t)->attachStructuralIndex(std::move(*idx)).ok());  // built from the rows
  expectReaderAgrees(**t, cdx);
  // Incremental changes: appends that split nodes, key updates, deletes (which keep their entries).
  for (int i = 600; i < 3000; ++i) ASSERT_TRUE((*t)->append(row(i * 13)).ok());
  // Record 1, first stored as row(0), becomes row(4): its code goes from T0 to T4, and its entries
  // must move.
  for (uint32_t r = 1; r <= 3000; r += 7) ASSERT_TRUE((*t)->writeRecord(r, row(static_cast<int>(r) * 3 + 1)).ok());
  for (uint32_t r = 5; r <= 3000; r += 11) ASSERT_TRUE((*t)->setDeleted(r, true).ok());
  expectReaderAgrees(**t, cdx);
}

TEST(IndexInterop, ATableWrittenByPythonDbfOpensAndTakesAnIndex) {
  ScratchDir dir;
  // The prefix supplies TABLE_TYPE for the script. Names are stored out of order, and t[1] counts
  // from zero, so the deleted row is record 2, the first of the two named Lin.
  auto r = testutil::runPython(std::string(testutil::kPythonDbfTableType) + R"(
import sys, dbf
t = dbf.Table(sys.argv[1], 'ctmno C(10); ctmname C(50); visits N(3,0)', dbf_type=TABLE_TYPE, codepage='cp950')
t.open(dbf.READ_WRITE)
for i, name in enumerate(['Wu', 'Lin', 'Chen', 'Lin', 'An']):
    t.append(('C%03d' % (50 - i), name, i))
dbf.delete(t[1])
t.close()
)", {dir.file("QZCTM.DBF")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto t = Table::open(dir.file("qzctm"), Table::Mode::kExclusive);
  ASSERT_TRUE(t.ok()) << t.status().message();
  auto idx = createStructuralIndex(dir.file("QZCTM.CDX"), (*t)->layout(),
                                   {{"qzctmn", "ctmno", false}, {"qzctmm", "ctmname", false}, {"visits", "visits", false}});
  ASSERT_TRUE(idx.ok()) << idx.status().message();
  ASSERT_TRUE((*t)->attachStructuralIndex(std::move(*idx)).ok());
  TableOrder o(**t);
  ASSERT_TRUE(o.setOrder("qzctmm").ok());
  std::vector<uint32_t> order;
  // An error also ends this loop; the list is then short and the comparison below fails.
  for (Status st = o.goTop(); st.ok() && !o.eof(); st = o.skip()) order.push_back(o.recno());
  EXPECT_EQ(order, (std::vector<uint32_t>{5, 3, 4, 1}));  // An, Chen, Lin (row 2 deleted), Wu
  auto found = o.seek(Value::text("Lin"), TableOrder::SeekMode::kExact);
  ASSERT_TRUE(found.ok() && *found);
  // Records 2 and 4 both hold Lin; the seek passes over the deleted one.
  EXPECT_EQ(o.recno(), 4u);
  // Closed first, so that the header bytes and the other program's read below see the finished
  // file.
  ASSERT_TRUE((*t)->close().ok());
  // The table's header now says it has a structural index, and the other program still reads it.
  std::string head = testutil::readFile(dir.file("QZCTM.DBF"));
  EXPECT_EQ(head[28] & 0x01, 0x01);
  auto back = testutil::runPython(R"(
import sys, dbf
t = dbf.Table(sys.argv[1])
t.open(dbf.READ_ONLY)
print(len(t))
t.close()
)", {dir.file("QZCTM.DBF")});
  EXPECT_EQ(back.exitCode, 0) << back.err;
  // The deleted row still counts towards the length, hence five and not four.
  EXPECT_EQ(back.out, "5\n");
  // And the index reader agrees with ours.
  auto t2 = Table::open(dir.file("qzctm"), Table::Mode::kShared);
  ASSERT_TRUE(t2.ok()) << t2.status().message();
  // This opener has just read the index from disk, so the comparison also covers what the close
  // left there.
  expectReaderAgrees(**t2, dir.file("QZCTM.CDX"));
}

}  // namespace
}  // namespace kv
