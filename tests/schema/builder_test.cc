// The builders over real folders: what they make, what they replace and
// keep, their refusal while a file is in use, the move of a new set into
// place and its recovery after a crash, and the views over a built database.
#include "schema/builder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "engine/big5.h"
#include "engine/cdx.h"
#include "engine/dbc.h"
#include "engine/os_file.h"
#include "engine/table_copy.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "schema_test_util.h"

namespace kv::schema {
namespace {

namespace fs = std::filesystem;
using testing::appendRow;
using testing::filesOf;
using testing::makeStartFolder;
using testing::openTable;
using testing::rowCount;
using testing::ScratchDir;

// One row per builder under test. The table and view counts are written out by hand instead of
// being taken from the catalogue, so an entry lost from a catalogue fails the step count even
// though builder and catalogue still agree with each other.
struct Builder {
  const char* label;
  kv::Status (*build)(const std::string&, const BuildOptions&);
  const DatabaseDef& (*catalog)();
  size_t tables, views;
};
const Builder kBuilders[] = {
    {"_indexqz", &_indexqz, &qzCatalog, 27, 32},
    {"_indexyq", &_indexyq, &yqCatalog, 20, 9},
    {"_index", &_index, &qzEarlierCatalog, 23, 31},
};

std::string upper(std::string_view s) { return kv::text::upper(s); }

// The files a build of `db` must leave: container, and per table its table
// file, its memo file when it has a memo field, its index when it has tags.
std::vector<std::string> expectedFiles(const DatabaseDef& db) {
  // The names come out in upper case and depend on the definition: a table with a memo field and
  // tags adds three files, one with neither adds just its .DBF.
  std::vector<std::string> out;
  std::string c = upper(db.name);
  for (const char* ext : {".DBC", ".DCT", ".DCX"}) out.push_back(c + ext);
  for (const TableDef& t : db.tables) {
    out.push_back(upper(t.name) + ".DBF");
    if (std::any_of(t.fields.begin(), t.fields.end(), [](const FieldDef& f) { return f.type == 'M'; }))
      out.push_back(upper(t.name) + ".FPT");
    if (!t.tags.empty()) out.push_back(upper(t.name) + ".CDX");
  }
  // Sorted because callers compare the list as a whole, position by position, with what filesOf
  // returns.
  std::sort(out.begin(), out.end());
  return out;
}

// The view rows a container holds, read as a plain table by dbfread.
std::vector<std::string> containerObjects(const std::string& dbc, const char* type) {
  // The missing memo file has to be ignored: a container keeps its memos in a .DCT, while dbfread
  // looks for a .FPT or .DBT beside the table. The names are padded character fields, hence the
  // strip. Rows are printed in record order, so a caller also checks the order in which the
  // objects were written.
  static const char* script = R"PY(
import sys
from dbfread import DBF
t = DBF(sys.argv[1], ignore_missing_memofile=True)
for r in t:
    if r['OBJECTTYPE'].strip() == sys.argv[2]:
        print(r['OBJECTNAME'].strip())
)PY";
  kv::testutil::ProcResult r = kv::testutil::runPython(script, {dbc, type});
  // A failed script is reported with its stderr but does not stop the function. The caller then
  // compares whatever was printed and fails again there.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> out;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// Checks one build from four sides: the steps it announces, the files in the folder, the container
// as read by the engine and by dbfread, and each table and view opened through the engine. Each
// builder gets a folder of its own, so no leftovers of one can satisfy the checks of another.
TEST(Builders, EachBuildsExactlyItsCatalogueIntoAnEmptyFolderAndAnnouncesEveryStep) {
  for (const Builder& b : kBuilders) {
    SCOPED_TRACE(b.label);
    ScratchDir dir("schema_build");
    std::string data = makeStartFolder(dir) + "/data";
    const DatabaseDef& db = b.catalog();
    std::vector<std::string> said;
    BuildOptions o;
    o.status = [&](const std::string& s) { said.push_back(s); };
    kv::Status st = b.build(data, o);
    ASSERT_TRUE(st.ok()) << st.message();

    EXPECT_EQ(said, buildSteps(db));
    // Guards the front, [1] and back accesses below, which would be undefined on a shorter list.
    ASSERT_GE(said.size(), 4u);
    EXPECT_EQ(said.front(), "Creating database...");
    EXPECT_EQ(said[1], "Creating table " + upper(db.tables.front().name) + "...");
    EXPECT_EQ(said.back(), "Finished.");
    // One step per table and per view, plus the opening and closing messages: for _indexqz 27 + 32
    // + 2 = 61.
    EXPECT_EQ(said.size(), b.tables + b.views + 2);

    // Nothing else is left in the folder: no scratch folder, manifest or lock.
    EXPECT_EQ(filesOf(data), expectedFiles(db));
    // Counts raw directory entries, subfolders included, so a leftover folder is noticed whatever
    // filesOf chooses to list.
    EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()),
              static_cast<long>(expectedFiles(db).size()));

    // The container lists every table with its long field names, and every view.
    auto listed = kv::Container::read(data + "/" + upper(db.name) + ".DBC");
    ASSERT_TRUE(listed.ok()) << listed.status().message();
    // Must stop the test on a mismatch, since the loop indexes both lists by the same position.
    // The same holds for the field count of each table.
    ASSERT_EQ(listed->size(), db.tables.size());
    for (size_t i = 0; i < db.tables.size(); ++i) {
      EXPECT_EQ((*listed)[i].name, db.tables[i].name);
      ASSERT_EQ((*listed)[i].fieldNames.size(), db.tables[i].fields.size());
      for (size_t f = 0; f < db.tables[i].fields.size(); ++f)
        EXPECT_EQ((*listed)[i].fieldNames[f], db.tables[i].fields[f].name);
    }
    std::vector<std::string> views;
    for (const kv::ViewSpec& v : db.views) views.emplace_back(v.name);
    // Compared unsorted: the container must hold the views in catalogue order.
    EXPECT_EQ(containerObjects(data + "/" + upper(db.name) + ".DBC", "View"), views);

    // Each table: empty, its fields and its tags as catalogued, a table of the container.
    for (const TableDef& t : db.tables) {
      SCOPED_TRACE(std::string(t.name));
      std::unique_ptr<kv::Table> table = openTable(data, t.name);
      ASSERT_NE(table, nullptr);
      EXPECT_EQ(table->recordCount(), 0u);
      // Both sides are lowered because the case in which a table stores the name of its container
      // does not matter here.
      EXPECT_EQ(kv::text::lower(table->database()), kv::text::lower(upper(db.name) + ".DBC"));
      ASSERT_EQ(table->layout().fields.size(), t.fields.size());
      for (size_t i = 0; i < t.fields.size(); ++i) {
        const kv::FieldInfo& f = table->layout().fields[i];
        // A table header has room for ten characters of a field name, so a longer catalogue name
        // is cut to its first ten and put in upper case. The full name is kept in the container,
        // which was checked above.
        EXPECT_EQ(f.name, upper(t.fields[i].name.substr(0, 10)));
        EXPECT_EQ(f.type, t.fields[i].type);
        EXPECT_EQ(f.length, t.fields[i].width);
        EXPECT_EQ(f.decimals, t.fields[i].decimals);
      }
      if (t.tags.empty()) {
        EXPECT_EQ(table->structuralIndex(), nullptr);
        continue;
      }
      // The structural index is reached through a base type. The cast gives null for a missing
      // index and for one of another kind, and either fails the assertion.
      auto* cdx = dynamic_cast<kv::CdxIndex*>(table->structuralIndex());
      ASSERT_NE(cdx, nullptr);
      // An equal count together with each catalogued name being found means that no extra tag is
      // present, as long as tag names within a table are distinct.
      ASSERT_EQ(cdx->file().tags().size(), t.tags.size());
      for (const TagDef& tag : t.tags) EXPECT_GE(cdx->findTag(tag.name), 0) << tag.name;
    }

    // Every view opens over the built tables with the fields of its catalogue entry.
    kv::Environment env;
    ASSERT_TRUE(env.openDatabase(data + "/" + upper(db.name) + ".DBC").ok());
    kv::Workspace ws(&env);
    for (const kv::ViewSpec& v : db.views) {
      SCOPED_TRACE(std::string(v.name));
      // Opened without data because just the field list matters here. That list is compared by
      // position with viewFields, including which fields are marked as keys.
      auto c = ws.useView(v, {.noData = true});
      ASSERT_TRUE(c.ok()) << c.status().message();
      auto fields = viewFields(db, v);
      ASSERT_TRUE(fields.ok());
      ASSERT_EQ(c.value()->fields().size(), fields->size());
      for (size_t i = 0; i < fields->size(); ++i) {
        EXPECT_EQ(c.value()->fields()[i].name, (*fields)[i].field->name);
        EXPECT_EQ(c.value()->fields()[i].key, (*fields)[i].keyField);
      }
      ASSERT_TRUE(ws.close(v.name).ok());
    }
  }
}

// Three builds run over one data folder. The first is filled with rows, the second succeeds and
// must set those rows aside, and the third is made to fail and must change nothing. The row counts
// follow from that order.
TEST(Builders, BuildOverRowsGivesEmptyTablesKeepsTheOldSetInUpdAndLeavesOtherFilesAlone) {
  ScratchDir dir("schema_rebuild");
  std::string start = makeStartFolder(dir), data = start + "/data";
  ASSERT_TRUE(_indexqz(data).ok());
  appendRow(data, "qzcrm", "tradeno", "A00001");
  appendRow(data, "supkind", "supkindno", "S1");
  testutil::writeFile(data + "/notes.txt", "keep me");
  testutil::writeFile(data + "/QZCRM.BAK", "a copy of the user's own");
  ASSERT_TRUE(_indexyq(data).ok());  // the other database is not touched by a QZ build
  appendRow(data, "goods", "goodno", "G1");

  std::vector<std::string> said;
  BuildOptions o;
  o.status = [&](const std::string& s) { said.push_back(s); };
  kv::Status st = _indexqz(data, o);
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_EQ(said, buildSteps(qzCatalog()));
  EXPECT_EQ(rowCount(data, "qzcrm"), 0);
  EXPECT_EQ(rowCount(data, "supkind"), 0);
  EXPECT_EQ(rowCount(data, "goods"), 1);
  EXPECT_EQ(testutil::readFile(data + "/notes.txt"), "keep me");
  EXPECT_EQ(testutil::readFile(data + "/QZCRM.BAK"), "a copy of the user's own");

  // The replaced set lies complete in upd, rows and all.
  std::vector<fs::path> kept;
  // The upd folder lies beside data, not inside it, so the file lists of data are not affected by
  // it.
  for (const auto& e : fs::directory_iterator(start + "/upd")) kept.push_back(e.path());
  ASSERT_EQ(kept.size(), 1u);
  // rfind with start 0 can match at the beginning alone, so this is a prefix test: the folder name
  // must start with "qz_".
  EXPECT_EQ(kept[0].filename().string().rfind("qz_", 0), 0u);
  // Equality also proves that the YQ files, notes.txt and QZCRM.BAK were not carried along.
  EXPECT_EQ(filesOf(kept[0].string()), expectedFiles(qzCatalog()));
  EXPECT_EQ(rowCount(kept[0].string(), "qzcrm"), 1);

  // A build that fails part way leaves the old files and no trace of itself.
  appendRow(data, "qzcrm", "tradeno", "A00002");
  // Fails file operations on QZCTM inside the scratch folder and lets the rest through, so the
  // build gets some way before it stops. Matching on the scratch folder keeps the live QZCTM files
  // out of it.
  kv::setFaultHook([](const std::string& path, std::string_view, uint64_t, size_t) {
    if (path.find("_BUILD.TMP/QZCTM") != std::string::npos) return kv::Status(kv::Code::kIoError, "disk full");
    return kv::Status::Ok();
  });
  st = _indexqz(data);
  // The hook is global. It is cleared before the checks so that they, and later tests, do not run
  // into it.
  kv::setFaultHook({});
  EXPECT_EQ(st.code(), kv::Code::kIoError) << st.message();
  EXPECT_NE(st.message().find("QZCTM"), std::string::npos) << st.message();
  // The surviving row is A00002: the second build had emptied the table before it was appended.
  EXPECT_EQ(rowCount(data, "qzcrm"), 1);
  // The two extra files are notes.txt and QZCRM.BAK.
  EXPECT_EQ(filesOf(data).size(), expectedFiles(qzCatalog()).size() + expectedFiles(yqCatalog()).size() + 2);
  EXPECT_FALSE(fs::exists(data + "/QZ_BUILD.TMP"));
  EXPECT_FALSE(fs::exists(data + "/QZ_MOVE.KV"));
}

// Appends one blank record to every table of every catalogue and reads it back field by field, so
// that a nullable field or a wrong default anywhere in a catalogue shows up with its table and
// field name.
TEST(Builders, ABlankRowOfEveryTableReadsBlanksZerosFalseAndEmptyDatesNeverNull) {
  for (const Builder& b : kBuilders) {
    SCOPED_TRACE(b.label);
    ScratchDir dir("schema_blank");
    std::string data = makeStartFolder(dir) + "/data";
    ASSERT_TRUE(b.build(data, {}).ok());
    for (const TableDef& t : b.catalog().tables) {
      SCOPED_TRACE(std::string(t.name));
      std::unique_ptr<kv::Table> table = openTable(data, t.name);
      ASSERT_NE(table, nullptr);
      ASSERT_TRUE(table->appendBlank().ok());
      for (size_t i = 0; i < t.fields.size(); ++i) {
        SCOPED_TRACE(std::string(t.fields[i].name));
        // Records are numbered from 1 and fields from 0.
        auto v = table->get(1, static_cast<int>(i));
        ASSERT_TRUE(v.ok()) << v.status().message();
        ASSERT_FALSE(v->isNull());
        switch (t.fields[i].type) {
          case 'C':
          case 'M':
            // npos comes back for an empty string as well as for one of spaces alone, so a padded
            // character field and an empty memo pass the same check.
            EXPECT_EQ(v->asText().find_first_not_of(' '), std::string::npos);
            break;
          case 'N':
            EXPECT_TRUE(v->asDecimal().isZero());
            break;
          case 'I':
            EXPECT_EQ(v->asInt(), 0);
            break;
          case 'L':
            EXPECT_FALSE(v->asBool());
            break;
          case 'D':
            EXPECT_TRUE(v->asDate().isEmpty());
            break;
          case 'T':
            EXPECT_TRUE(v->asDateTime().isEmpty());
            break;
          default:
            // A field type new to the catalogues fails here until its blank value is given a case
            // of its own.
            ADD_FAILURE() << "unexpected type " << t.fields[i].type;
        }
      }
    }
  }
}

// The same record buffer is appended three times to follow one number through its states:
// accepted, refused as a duplicate while the first is live, accepted once the first is deleted.
TEST(Builders, OnlyTheTicketNumberIsAPrimaryKeyAndADeletedTicketFreesItsNumber) {
  ScratchDir dir("schema_pk");
  std::string data = makeStartFolder(dir) + "/data";
  ASSERT_TRUE(_indexqz(data).ok());
  std::unique_ptr<kv::Table> t = openTable(data, "qzcrm");
  ASSERT_NE(t, nullptr);
  std::string r = t->blankRecord();
  ASSERT_TRUE(t->set(r, "tradeno", kv::Value::text("A00001")).ok());
  ASSERT_TRUE(t->append(r).ok());
  auto second = t->append(r);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.status().code(), kv::Code::kDuplicateKey);
  ASSERT_TRUE(t->setDeleted(1, true).ok());
  auto again = t->append(r);
  ASSERT_TRUE(again.ok()) << again.status().message();
  // Number 2 shows two things: the refused append left no record behind, and the deleted record
  // still occupies number 1.
  EXPECT_EQ(again.value(), 2u);
  // Undeleting the first would make two live A00001: refused.
  EXPECT_EQ(t->setDeleted(1, false).code(), kv::Code::kDuplicateKey);

  // Every other code may repeat.
  for (auto [table, field] : {std::pair{"supkind", "supkindno"}, std::pair{"qzctm", "ctmno"},
                              std::pair{"qzcitem", "tradeno"}}) {
    // The second identical append would be refused if this field had a unique key.
    appendRow(data, table, field, "X1");
    appendRow(data, table, field, "X1");
    EXPECT_EQ(rowCount(data, table), 2) << table;
  }
}

// The holder has to be a separate process, and the order is fixed by two signals: the child opens
// the file and reports it, the parent tries to build, then the parent lets the child go and builds
// again.
TEST(Builders, RefuseWhileAnotherProcessHoldsAFileAndNameIt) {
  struct Case {
    const char* holds;     // the file the other process keeps open
    bool asDatabase;       // open through the container, else as a table
  } cases[] = {{"QZCITEM.DBF", false}, {"QZ.DBC", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holds);
    ScratchDir dir("schema_inuse");
    std::string data = makeStartFolder(dir) + "/data";
    ASSERT_TRUE(_indexqz(data).ok());
    appendRow(data, "qzcrm", "tradeno", "A00001");
    testutil::Signal opened, done;
    // The return value becomes the exit code: 1 or 2 when the open failed, 3 when the parent never
    // answered, 0 when all went well. The environment and the table are declared outside the
    // branches so that the file stays open until the wait ends.
    pid_t child = testutil::forkChild([&] {
      kv::Environment env;
      std::unique_ptr<kv::Table> t;
      if (c.asDatabase) {
        if (!env.openDatabase(data + "/QZ.DBC").ok()) return 1;
      } else {
        // Shared mode is enough to block a build; the other process need not hold the table
        // exclusively.
        auto o = kv::Table::open(data + "/qzcitem", kv::Table::Mode::kShared);
        if (!o.ok()) return 2;
        t = std::move(o.value());
      }
      opened.notify();
      // The wait is bounded so that the child ends by itself if the parent stops at an assertion
      // before notifying it.
      return done.wait(20000) ? 0 : 3;
    });
    ASSERT_TRUE(opened.wait());
    std::vector<std::string> said;
    BuildOptions o;
    o.status = [&](const std::string& s) { said.push_back(s); };
    kv::Status st = _indexqz(data, o);
    EXPECT_EQ(st.code(), kv::Code::kInUse);
    EXPECT_NE(st.message().find(c.holds), std::string::npos) << st.message();
    // No step was announced, so the refusal comes before "Creating database..." and not halfway
    // through.
    EXPECT_TRUE(said.empty());
    EXPECT_EQ(rowCount(data, "qzcrm"), 1);
    EXPECT_FALSE(fs::exists(data + "/QZ_BUILD.TMP"));
    done.notify();
    // The child must have ended before the second build, since its handles are released at exit at
    // the latest.
    EXPECT_EQ(testutil::waitChild(child), 0);
    st = _indexqz(data, o);
    EXPECT_TRUE(st.ok()) << st.message();
    EXPECT_EQ(rowCount(data, "qzcrm"), 0);
  }
}

// Both databases are built without an environment first, so that the later builds run against one
// that already has them open.
TEST(Builders, InAnEnvironmentCloseItsDatabasesFirstAndLeaveTheNewOneCurrent) {
  ScratchDir dir("schema_env");
  std::string data = makeStartFolder(dir) + "/data";
  ASSERT_TRUE(_indexyq(data).ok());
  ASSERT_TRUE(_indexqz(data).ok());
  kv::Environment env;
  ASSERT_TRUE(env.openDatabase(data + "/YQ.DBC").ok());
  BuildOptions o;
  // Tells the build which environment it may close databases in and where to open the new one.
  o.env = &env;
  {
    // A table still open in a workspace of this very process is in use too.
    kv::Workspace ws(&env);
    ASSERT_TRUE(env.openDatabase(data + "/QZ.DBC").ok());
    ASSERT_TRUE(ws.useTable("qz!qzcrm").ok());
    kv::Status st = _indexqz(data, o);
    EXPECT_EQ(st.code(), kv::Code::kInUse);
    EXPECT_NE(st.message().find("QZCRM.DBF"), std::string::npos) << st.message();
  }
  // The workspace has gone out of scope and its table with it. The databases opened in the
  // environment do not stand in the way, as the build closes them itself.
  kv::Status st = _indexqz(data, o);
  ASSERT_TRUE(st.ok()) << st.message();
  // Asserted before the name is read through the pointer.
  ASSERT_NE(env.current(), nullptr);
  EXPECT_EQ(env.current()->name(), "qz");
  EXPECT_EQ(env.database("yq"), nullptr) << "every database was closed before the build";
  kv::Workspace ws(&env);
  EXPECT_TRUE(ws.useTable("qz!qzcrm").ok());
}

// Builds both databases into one folder and compares a listing made by dbfread with one derived
// from the catalogues, so an error shared by the engine's writer and reader cannot hide.
TEST(Builders, IndependentReaderOpensEveryBuiltTable) {
  ScratchDir dir("schema_dbfread");
  std::string data = makeStartFolder(dir) + "/data";
  ASSERT_TRUE(_indexqz(data).ok());
  ASSERT_TRUE(_indexyq(data).ok());
  std::vector<std::string> expected;
  for (const DatabaseDef* db : {&qzCatalog(), &yqCatalog()}) {
    for (const TableDef& t : db->tables) {
      std::string names;
      // Names are cut to ten characters as in the table header, and a comma goes before each name
      // but the first.
      for (const FieldDef& f : t.fields) names += (names.empty() ? "" : ",") + std::string(f.name.substr(0, 10));
      // The text must match the lines of dbfreadListing to the character. A table T with fields a
      // and b gives "T 2 0", a tab, then "a,b".
      expected.push_back(upper(t.name) + " " + std::to_string(t.fields.size()) + " 0\t" + names);
    }
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(testing::dbfreadListing(data), expected);
}

// Customers kept in the inventory product's own layout (its photo fields
// photo01 to photo04) append by field name into a freshly built `ctm`
// without losing a field.
TEST(Builders, InventoryCustomersAppendByFieldNameWithTheirPhotos) {
  ScratchDir dir("schema_ctm_photos");
  std::string data = makeStartFolder(dir) + "/data";
  ASSERT_TRUE(_indexyq(data).ok());
  // Kept outside the data folder so that it does not mix with the built files.
  const std::string source = dir.path() + "/CTMSRC";
  std::vector<kv::FieldSpec> fields = {{"ctmno", 'C', 10}, {"ctmname", 'C', 50}};
  for (const char* photo : {"photo01", "photo02", "photo03", "photo04"}) fields.push_back({photo, 'C', 50});
  {
    auto t = kv::Table::create(source, fields);
    ASSERT_TRUE(t.ok()) << t.status().message();
    std::string r = t.value()->blankRecord();
    // Each field gets its own name plus ".jpg", so a value that lands in the wrong field is
    // noticed. The narrowest field still fits: "ctmno.jpg" has 9 characters and ctmno holds 10.
    for (size_t i = 0; i < fields.size(); ++i)
      ASSERT_TRUE(t.value()->set(r, static_cast<int>(i), kv::Value::text(fields[i].name + ".jpg")).ok());
    ASSERT_TRUE(t.value()->append(r).ok());
    // Closed before appendFrom, which opens the source again by its path.
    ASSERT_TRUE(t.value()->close().ok());
  }
  auto ctm = kv::Table::open(data + "/ctm", kv::Table::Mode::kExclusive);
  ASSERT_TRUE(ctm.ok()) << ctm.status().message();
  auto n = kv::appendFrom(*ctm.value(), source);
  ASSERT_TRUE(n.ok()) << n.status().message();
  EXPECT_EQ(n.value(), 1u);
  for (const kv::FieldSpec& f : fields) {
    auto v = ctm.value()->get(1, f.name);
    ASSERT_TRUE(v.ok()) << f.name << ": " << v.status().message();
    // Trimmed because character fields come back padded to their width.
    EXPECT_EQ(kv::text::trim(v.value().asText()), f.name + ".jpg") << f.name;
  }
  ASSERT_TRUE(ctm.value()->close().ok());
}

// The state of a QZ folder after a rebuild was cut at some point and the
// next start put it right: either the old set (with its row) or the new one.
void expectWholeSet(const std::string& data, int64_t ticketRows) {
  // The row count tells the two sets apart: 1 is the old set with its ticket, 0 is the freshly
  // built one.
  EXPECT_EQ(rowCount(data, "qzcrm"), ticketRows);
  std::vector<std::string> files = filesOf(data);
  EXPECT_EQ(files, expectedFiles(qzCatalog()));
  EXPECT_FALSE(fs::exists(data + "/QZ_BUILD.TMP"));
  kv::Environment env;
  auto db = env.openDatabase(data + "/QZ.DBC");
  ASSERT_TRUE(db.ok()) << db.status().message();
  EXPECT_EQ(db.value()->tableNames().size(), qzCatalog().tables.size());
}

// Runs _indexqz in a child process whose hooks end it with kCut, as a
// crash would: no cleanup runs.
constexpr int kCut = 42;
// A child that is never cut returns 0 and fails the check, so a hook that did not fire cannot pass
// for a crash. The assertion leaves just this function, which is why callers wrap the call in
// ASSERT_NO_FATAL_FAILURE.
void buildCutShort(const std::string& data, const BuildOptions& o) {
  pid_t child = testutil::forkChild([&] {
    (void)_indexqz(data, o);
    return 0;
  });
  ASSERT_EQ(testutil::waitChild(child), kCut);
}

// Two kinds of crash with opposite outcomes. Once the move file QZ_MOVE.KV exists, recovery goes
// forward to the new set; while there is just a scratch folder, recovery goes back to the old one.
TEST(Builders, AMoveCutShortIsFinishedAtTheNextStartAndAnUnfinishedBuildIsUndone) {
  // Every file counts twice, once for the old copy leaving and once for the new one arriving. With
  // n files the steps run from 0 to 2n - 1, and the cuts fall at both ends and at n - 1, n and n +
  // 1.
  const int moves = static_cast<int>(2 * expectedFiles(qzCatalog()).size());
  for (int cut : {0, 1, moves / 2 - 1, moves / 2, moves / 2 + 1, moves - 1}) {
    SCOPED_TRACE("cut before move " + std::to_string(cut));
    ScratchDir dir("schema_move");
    std::string start = makeStartFolder(dir), data = start + "/data";
    ASSERT_TRUE(_indexqz(data).ok());
    appendRow(data, "qzcrm", "tradeno", "A00001");
    BuildOptions o;
    // The hook runs before its step, so cut 0 ends the process with nothing moved yet.
    o.beforeMoveStep = [cut](int step) {
      if (step == cut) ::_exit(kCut);
    };
    ASSERT_NO_FATAL_FAILURE(buildCutShort(data, o));
    // Already true at cut 0: the move file is written before the first file moves, and recovery
    // depends on it.
    EXPECT_TRUE(fs::exists(data + "/QZ_MOVE.KV"));
    // Another workstation finishes it, reaching the shared folder by another path.
    fs::rename(start, start + "_elsewhere");
    // The rename makes the old absolute path invalid, so recovery fails if it relies on the path
    // the cut build was given.
    start += "_elsewhere";
    data = start + "/data";
    kv::Status st = recoverBuilds(data);
    ASSERT_TRUE(st.ok()) << st.message();
    // Zero rows even for cut 0: from the first step on, the move is completed and not rolled back.
    expectWholeSet(data, 0);
    EXPECT_FALSE(fs::exists(data + "/QZ_MOVE.KV"));
    EXPECT_FALSE(fs::exists(data + "/QZ_BUILD.LCK"));
    std::vector<fs::path> kept;
    for (const auto& e : fs::directory_iterator(start + "/upd")) kept.push_back(e.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(filesOf(kept[0].string()), expectedFiles(qzCatalog()));
    EXPECT_EQ(rowCount(kept[0].string(), "qzcrm"), 1);
  }

  // Cut while the tables are being made: the old set was never touched.
  for (const char* step : {"Creating table QZCTM...", "Creating view QZCRM_V..."}) {
    SCOPED_TRACE(step);
    ScratchDir dir("schema_unfinished");
    std::string start = makeStartFolder(dir), data = start + "/data";
    ASSERT_TRUE(_indexqz(data).ok());
    appendRow(data, "qzcrm", "tradeno", "A00001");
    BuildOptions o;
    // The status callback serves as the crash point here, ending the child as soon as the step is
    // announced. Both steps come before any move.
    o.status = [step](const std::string& s) {
      if (s == step) ::_exit(kCut);
    };
    ASSERT_NO_FATAL_FAILURE(buildCutShort(data, o));
    EXPECT_TRUE(fs::exists(data + "/QZ_BUILD.TMP"));
    // The next build recovers first, then builds anew.
    ASSERT_TRUE(recoverBuilds(data).ok());
    expectWholeSet(data, 1);
    // Nothing was replaced, so upd must be absent or empty.
    EXPECT_TRUE(!fs::exists(start + "/upd") || fs::is_empty(start + "/upd"));
  }
}

// Rows in a built QZ: tickets A00001 and A00002, two lines of A00001, user
// U1 with a rights row.
class BuiltViews : public ::testing::Test {
 protected:
  // Rows are written straight to the tables before the environment opens the database. Each row
  // sets its key field and leaves the others blank, which the write-back test relies on.
  void SetUp() override {
    data_ = makeStartFolder(dir_) + "/data";
    ASSERT_TRUE(_indexqz(data_).ok());
    appendRow(data_, "qzcrm", "tradeno", "A00001");
    appendRow(data_, "qzcrm", "tradeno", "A00002");
    appendRow(data_, "qzcitem", "tradeno", "A00001");
    appendRow(data_, "qzcitem", "tradeno", "A00001");
    appendRow(data_, "usermark", "logno", "U1");
    appendRow(data_, "useritem", "logno", "U1");
    ASSERT_TRUE(env_.openDatabase(data_ + "/QZ.DBC").ok());
    // Set on the workspace so that a view asking for this parameter can be opened. The ticket
    // lookup test replaces the value on its own cursor.
    ws_.setParameter("pkeyvalue", kv::Value::text(""));
  }

  // Uses EXPECT and a null return because ASSERT cannot be used in a function that returns a
  // value. Callers must test the pointer before using it.
  kv::Cursor* open(std::string_view view, kv::Buffering buffering = kv::Buffering::kNone) {
    const kv::ViewSpec* spec = findView(qzCatalog(), view);
    EXPECT_NE(spec, nullptr) << view;
    if (!spec) return nullptr;
    auto c = ws_.useView(*spec, {.buffering = buffering});
    EXPECT_TRUE(c.ok()) << view << ": " << c.status().message();
    return c.ok() ? c.value() : nullptr;
  }

  // Requeries first, since a count taken without it would still reflect the header row or
  // parameter of the previous fetch. A failure gives -1, which no expected count equals.
  static int64_t rows(kv::Cursor* c) {
    EXPECT_TRUE(c->requery().ok());
    auto n = c->count();
    EXPECT_TRUE(n.ok());
    return n.ok() ? n.value() : -1;
  }

  // The order of these members matters: ws_ points to env_, so it is declared after it and is
  // destroyed before it.
  ScratchDir dir_{"schema_views"};
  std::string data_;
  kv::Environment env_;
  kv::Workspace ws_{&env_};
};

// The lines view gets no parameter here: its key follows the current row of the header cursor in
// the same workspace. That is why the header is opened first and moved before each count.
TEST_F(BuiltViews, LinesOfAHeaderPastItsLastRowOrOfANewHeaderWithABlankKeyAreNone) {
  struct Case {
    const char* header;
    const char* lines;
    int64_t linesOfFirst;
  } cases[] = {{"qzcrm_v", "qzcitem_v", 2}, {"usermark_v", "useritem_v", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    // Table buffering holds the appended header back, so the revert at the end can drop it without
    // the table having been written.
    kv::Cursor* header = open(c.header, kv::Buffering::kOptimisticTable);
    ASSERT_NE(header, nullptr);
    kv::Cursor* lines = open(c.lines);
    ASSERT_NE(lines, nullptr);
    ASSERT_TRUE(header->goTop().ok());
    // The first header is A00001 with its two lines, or U1 with its one rights row.
    EXPECT_EQ(rows(lines), c.linesOfFirst);
    ASSERT_TRUE(header->goBottom().ok());
    ASSERT_TRUE(header->skip(1).ok());
    ASSERT_TRUE(header->eof());
    EXPECT_EQ(rows(lines), 0) << "past the last header";
    ASSERT_TRUE(header->append().ok());
    EXPECT_EQ(rows(lines), 0) << "a new header with a blank key";
    ASSERT_TRUE(header->revert(kv::Scope::kAllRows).ok());
  }
}

TEST_F(BuiltViews, TicketLookupFromABlankKeyListsAllAndFromAfterTheLastNone) {
  kv::Cursor* sv = open("qzcrm_sv");
  ASSERT_NE(sv, nullptr);
  struct Case {
    const char* key;
    int64_t rows;
  } cases[] = {{"", 2}, {"A00002", 1}, {"A00003", 0}, {"Z", 0}};
  for (const Case& c : cases) {
    // Stored tickets are A00001 and A00002. From A00002 onward there is one; A00003 and Z sort
    // after both and find none.
    sv->setParameter("pkeyvalue", kv::Value::text(c.key));
    EXPECT_EQ(rows(sv), c.rows) << "key '" << c.key << "'";
  }
}

TEST_F(BuiltViews, LookupViewsAndTheDayBoardNeverWriteBack) {
  // SetUp leaves supkind empty, and the loop needs a row to stand on.
  appendRow(data_, "supkind", "supkindno", "S1");
  struct Case {
    const char* view;
    const char* table;
    const char* field;  // a field the view shows
  } cases[] = {{"qzcrm_sv", "qzcrm", "ctmno"}, {"supkind_sv", "supkind", "skindname"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    kv::Cursor* v = open(c.view, kv::Buffering::kOptimisticRow);
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(v->goTop().ok());
    ASSERT_FALSE(v->eof());
    // Refusing the change at once and dropping it on send are both acceptable, so neither result
    // is checked. What counts is the stored value read below.
    if (v->set(c.field, kv::Value::text("CHANGED")).ok()) (void)v->send(kv::Scope::kCurrentRow, false);
    // A table handle of its own reads what is stored, not the changed value in the cursor's
    // buffer.
    std::unique_ptr<kv::Table> t = openTable(data_, c.table);
    ASSERT_NE(t, nullptr);
    auto stored = t->get(1, c.field);
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(kv::text::rtrim(stored->asText()), "");
    (void)v->revert(kv::Scope::kAllRows);
    ASSERT_TRUE(ws_.close(c.view).ok());
  }
  const kv::ViewSpec* board = findView(qzCatalog(), "qzcrm_tv");
  ASSERT_NE(board, nullptr);
  // The day board is checked by its definition alone; it is not opened here.
  EXPECT_FALSE(board->sendUpdates);
}

}  // namespace
}  // namespace kv::schema
