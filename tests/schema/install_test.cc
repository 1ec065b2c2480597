// A fresh installation folder: both databases, the start-up's folders and
// the shipped lists where the program looks for them; nothing that exists
// is replaced.
#include "schema/install.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/big5.h"
#include "engine/dbc.h"
#include "engine/table.h"
#include "engine/workspace.h"
#include "engine/text.h"
#include "schema/menuitem.h"
#include "schema/shipped_lists.h"
#include "schema_test_util.h"

namespace kv::schema {
namespace {

namespace fs = std::filesystem;
using testing::appendRow;
using testing::openTable;
using testing::rowCount;
using testing::ScratchDir;

// One installation is made at the top and then only inspected, first through the engine and last
// through a Python reader. The stages run in the order of the installer's promises: reported
// steps, folders, databases, list contents.
TEST(FreshInstallation, LaysOutDatabasesFoldersAndShippedLists) {
  ScratchDir dir("schema_install");
  std::string start = dir.file("new folder");  // does not exist yet
  std::vector<std::string> said;
  InstallOptions o;
  o.status = [&](const std::string& s) { said.push_back(s); };
  kv::Status st = layOutInstallation(start, o);
  ASSERT_TRUE(st.ok()) << st.message();

  // The whole vectors are compared, so the status callback must fire once per build step, with all
  // steps of the first database before those of the second. A further message, say for a shipped
  // list, would fail here.
  std::vector<std::string> steps = buildSteps(qzCatalog());
  for (const std::string& s : buildSteps(yqCatalog())) steps.push_back(s);
  EXPECT_EQ(said, steps);
  for (const char* sub : {"data", "upd", "bak", "jpg", "prg", "lib"}) EXPECT_TRUE(fs::is_directory(start + "/" + sub)) << sub;

  kv::Environment env;
  for (const DatabaseDef* db : {&qzCatalog(), &yqCatalog()}) {
    // The container's file name is the catalogue name in capitals: "yq" is looked for as
    // data/YQ.DBC.
    auto opened = env.openDatabase(start + "/data/" + kv::text::upper(db->name) + ".DBC");
    ASSERT_TRUE(opened.ok()) << opened.status().message();
    EXPECT_EQ(opened.value()->tableNames().size(), db->tables.size());
  }
  // Zero also proves that the table opens, because rowCount gives -1 when it cannot.
  EXPECT_EQ(rowCount(start + "/data", "addr"), 0);

  // The shipped lists: menuitem filled, the others empty, each where it is looked for.
  std::unique_ptr<kv::Table> menu = openTable(start + "/lib", "menuitem");
  ASSERT_NE(menu, nullptr);
  std::span<const MenuItemRow> rows = menuitemRows();
  ASSERT_EQ(menu->recordCount(), rows.size());
  // Record numbers start at 1 and the span at 0, so rows[0] is compared with record 1. The count
  // was asserted before, which keeps both indexes in range.
  for (uint32_t i = 0; i < rows.size(); ++i) {
    auto funno = menu->get(i + 1, "funno");
    auto funname = menu->get(i + 1, "funname");
    auto menucol = menu->get(i + 1, "menucol");
    ASSERT_TRUE(funno.ok() && funname.ok() && menucol.ok());
    // Character fields come back filled with blanks to their width, so they are trimmed before
    // comparing. The caption is stored as Big5 and must be converted to UTF-8 first.
    EXPECT_EQ(kv::text::rtrim(funno->asText()), rows[i].funno);
    EXPECT_EQ(kv::text::rtrim(kv::big5::toUtf8(funname->asText())), rows[i].funname);
    EXPECT_EQ(menucol->asDecimal(), kv::Decimal::fromInt(rows[i].menucol));
  }
  // The chart templates: one row per kind, in kind order, and only once.
  {
    auto g = kv::Table::open(start + "/lib/graphxy", kv::Table::Mode::kShared);
    ASSERT_TRUE(g.ok()) << g.status().message();
    const auto& kinds = chartTemplates();
    ASSERT_EQ(g.value()->recordCount(), kinds.size());
    for (uint32_t r = 1; r <= kinds.size(); ++r) {
      EXPECT_EQ(kv::text::rtrim(g.value()->get(r, "charttype").value().asText()), kinds[r - 1].charttype);
      EXPECT_EQ(kv::text::rtrim(kv::big5::toUtf8(g.value()->get(r, "caption").value().asText())), kinds[r - 1].caption);
    }
    // A second fill of a table that already has its rows must be refused rather than append the
    // templates again.
    EXPECT_EQ(fillGraphxy(*g.value()).code(), kv::Code::kInvalid);
  }
  // helpkv belongs in the start folder itself, not in lib like the other two lists checked here.
  EXPECT_EQ(rowCount(start, "helpkv"), 0);
  EXPECT_EQ(kv::resolveExisting(start + "/helpkv.dbf").empty(), false);

  // The independent reader reads the lists' layouts and the menu's Big5 captions.
  kv::testutil::ProcResult r = kv::testutil::runPython(R"PY(
import sys
from dbfread import DBF
t = DBF(sys.argv[1], encoding='cp950', char_decode_errors='strict')
for row in t:
    print('%s|%s|%d|%d' % (row['FUNNO'], row['FUNNAME'].rstrip(), row['MENUCOL'], row['MENUROW']))
)PY",
                                                       {start + "/lib/MENUITEM.DBF"});
  // Strict cp950 decoding raises on a byte sequence it cannot read, so a badly stored caption ends
  // the script with a non-zero exit code and its traceback is shown here.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // One line per row in record order; the first item of pad 8, for example, starts with "08-01|"
  // and ends with "|8|1".
  std::string expected;
  for (const MenuItemRow& row : rows)
    expected += std::string(row.funno) + "|" + std::string(row.funname) + "|" + std::to_string(row.menucol) + "|" +
                std::to_string(row.menurow) + "\n";
  EXPECT_EQ(r.out, expected);
}

// Every view of both databases, opened over the tables a fresh installation
// lays out, carries each field with its table's width and decimals (a
// narrower view field cuts what it reads and writes the cut value back).
TEST(FreshInstallation, EveryViewFieldHasItsTableFieldsWidth) {
  ScratchDir dir("schema_view_widths");
  const std::string start = dir.file("start");
  ASSERT_TRUE(layOutInstallation(start).ok());
  kv::Environment env;
  for (const DatabaseDef* db : {&qzCatalog(), &yqCatalog()})
    ASSERT_TRUE(env.openDatabase(start + "/data/" + kv::text::upper(db->name) + ".DBC").ok()) << db->name;
  kv::Workspace ws(&env);
  size_t fields = 0;
  for (const DatabaseDef* db : {&qzCatalog(), &yqCatalog()}) {
    for (const kv::ViewSpec& v : db->views) {
      SCOPED_TRACE(std::string(v.name));
      // The comparison uses the layout read from the table file, not the catalogue, so it covers
      // what the builder really wrote. The table is opened shared because the view is opened over
      // it while this handle is still held.
      auto table = kv::Table::open(start + "/data/" + kv::text::upper(v.table) + ".DBF", kv::Table::Mode::kShared);
      ASSERT_TRUE(table.ok()) << table.status().message();
      kv::OpenOptions o;
      o.noData = true;  // the filters' parameters are not set here
      // The database prefix, as in "yq_kind_v", keeps aliases apart should both databases have a
      // view of the same name.
      o.alias = std::string(db->name) + "_" + std::string(v.name);
      auto c = ws.useView(v, o);
      ASSERT_TRUE(c.ok()) << c.status().message();
      for (const kv::CursorField& f : c.value()->fields()) {
        const int bi = (*table)->layout().find(f.name);
        // Must stay an ASSERT before the cast below: a negative result turned into size_t would
        // index far outside the fields.
        ASSERT_GE(bi, 0) << f.name;
        const kv::FieldInfo& tf = (*table)->layout().fields[static_cast<size_t>(bi)];
        EXPECT_EQ(f.type, tf.type) << f.name;
        EXPECT_EQ(f.width, tf.length) << f.name;
        EXPECT_EQ(f.decimals, tf.decimals) << f.name;
        ++fields;
      }
      (void)ws.close(o.alias);
    }
  }
  // Guards against loops that pass because they compared nothing. The inventory views give only 25
  // fields, so the other database's views must have been walked too.
  EXPECT_GT(fields, 100u);
  // The workspace holds a pointer to the environment, so its cursors are closed first.
  ws.closeAll();
  env.closeAll();
}

// Puts a row of its own into one table of each database and into two lists, then installs again
// over the same folder. The row counts show whether a table was rebuilt or refilled.
TEST(FreshInstallation, ReplacesNothingThatIsThere) {
  ScratchDir dir("schema_install_again");
  std::string start = dir.file("inst");
  ASSERT_TRUE(layOutInstallation(start).ok());
  appendRow(start + "/data", "qzcrm", "tradeno", "A00001");
  appendRow(start + "/data", "goods", "goodno", "G1");
  appendRow(start + "/lib", "graphxy", "charttype", "bar");
  appendRow(start, "helpkv", "topic", "CH07");
  std::vector<std::string> said;
  InstallOptions o;
  o.status = [&](const std::string& s) { said.push_back(s); };
  ASSERT_TRUE(layOutInstallation(start, o).ok());
  // No build step may be reported when both databases are already there.
  EXPECT_TRUE(said.empty());
  EXPECT_EQ(rowCount(start + "/data", "qzcrm"), 1);
  EXPECT_EQ(rowCount(start + "/data", "goods"), 1);
  EXPECT_EQ(rowCount(start + "/lib", "graphxy"), 12);  // the eleven shipped and the one added
  EXPECT_EQ(rowCount(start, "helpkv"), 1);
  EXPECT_EQ(rowCount(start + "/lib", "menuitem"), static_cast<int64_t>(menuitemRows().size()));
}

TEST(FreshInstallation, BuildsOnlyWhatIsMissingAndRefusesADamagedServiceDatabase) {
  {
    SCOPED_TRACE("linked inventory product: no YQ");
    ScratchDir dir("schema_install_linked");
    std::string start = dir.file("inst");
    ASSERT_TRUE(layOutInstallation(start, {.buildInventory = false}).ok());
    EXPECT_FALSE(kv::resolveExisting(start + "/data/QZ.DBC").empty());
    // The container and one of its tables are both looked for, so leftover table files without a
    // container would be noticed as well.
    EXPECT_TRUE(kv::resolveExisting(start + "/data/YQ.DBC").empty());
    EXPECT_TRUE(kv::resolveExisting(start + "/data/GOODS.DBF").empty());
  }
  {
    SCOPED_TRACE("an existing YQ is kept while QZ is built");
    ScratchDir dir("schema_install_yq");
    std::string start = dir.file("inst");
    fs::create_directories(start + "/data");
    ASSERT_TRUE(_indexyq(start + "/data").ok());
    appendRow(start + "/data", "goods", "goodno", "G1");
    ASSERT_TRUE(layOutInstallation(start).ok());
    EXPECT_EQ(rowCount(start + "/data", "goods"), 1);
    // QZ was not there before, so 0 instead of -1 shows that this run built it.
    EXPECT_EQ(rowCount(start + "/data", "qzcrm"), 0);
  }
  {
    SCOPED_TRACE("service database without its ticket table");
    ScratchDir dir("schema_install_damaged");
    std::string start = dir.file("inst");
    fs::create_directories(start + "/data");
    ASSERT_TRUE(_indexqz(start + "/data").ok());
    appendRow(start + "/data", "qzctm", "ctmno", "C1");
    // QZ.DBC stays and still lists this table, which makes the database incomplete rather than
    // absent. The row added to qzctm shows at the end that the refused installation did not
    // rebuild the remaining tables.
    fs::remove(start + "/data/QZCRM.DBF");
    kv::Status st = layOutInstallation(start);
    EXPECT_EQ(st.code(), kv::Code::kInvalid);
    EXPECT_NE(st.message().find("QZCRM.DBF"), std::string::npos) << st.message();
    EXPECT_EQ(rowCount(start + "/data", "qzctm"), 1);
  }
}

}  // namespace
}  // namespace kv::schema
