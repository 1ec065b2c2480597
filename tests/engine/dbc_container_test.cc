// Database containers: created in the published layout (read back by an
// independent reader), membership and long field names, shared and
// exclusive opening, `qz!table` names, the search path.
#include <cstdio>

#include "view_fixture_util.h"

using namespace kv;
using namespace kvtest;
namespace fs = std::filesystem;

namespace {

// Gives back what the command wrote to standard output. A pipe that cannot be opened yields an
// empty string and the exit status is not reported, so a failing command shows up only as missing
// text.
std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  // A line longer than 511 characters arrives in pieces, which the loop joins again.
  char buf[512];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  return out;
}

class Dbc : public ::testing::Test {
 protected:
  void SetUp() override {
    root = scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    data = root + "/data";
    // Kept outside `data`, so a container made here can be found from the other folder only
    // through the search path.
    linked = root + "/linked/data";
    fs::create_directories(data);
    fs::create_directories(linked);
  }
  // A builder's steps: the container, then each table.
  void build(Environment& env, const std::string& folder, const char* name) {
    auto db = env.createDatabase(folder, name);
    ASSERT_TRUE(db.ok()) << db.status().message();
    makeTable(folder + "/CTM", {{"ctmno", 'C', 10}, {"attention1", 'C', 10}, {"attention1", 'C', 12}}, {});
  }
  std::string root, data, linked;
};

}  // namespace

TEST_F(Dbc, ContainerListsTablesWithLongFieldNamesAndOpensByDatabaseName) {
  {
    // This Environment ends with the block, so the one opened below has to take the container's
    // contents from disk.
    Environment env;
    auto db = env.createDatabase(data, "QZ");
    ASSERT_TRUE(db.ok()) << db.status().message();
    Table::CreateOptions o;
    o.database = "QZ.DBC";
    // A DBF field descriptor holds ten characters of a name. The eleven of "attention10" are cut
    // to "attention1" here, and the full name goes into the container's list, which keeps the same
    // field order.
    auto t = Table::create(data + "/CTM", {{"ctmno", 'C', 10}, {"attention1", 'C', 10}, {"attention2", 'C', 12}}, o);
    ASSERT_TRUE(t.ok()) << t.status().message();
    ASSERT_TRUE(t.value()->close().ok());
    ASSERT_TRUE(env.addTable("qz", {"ctm", {"ctmno", "attention10", "attention2"}, {}}).ok());
    // The table is registered before its file is made, so addTable has to succeed without one.
    ASSERT_TRUE(env.addTable("qz", {"payment", {"line_no", "payname"}, {}}).ok());
    makeTable(data + "/PAYMENT", {{"line_no", 'N', 6, 1}, {"payname", 'C', 10}}, {});
    makeTable(data + "/LOOSE", {{"x", 'C', 1}}, {});  // a file in the folder, not a member
  }
  EXPECT_TRUE(fs::exists(data + "/QZ.DBC"));
  EXPECT_TRUE(fs::exists(data + "/QZ.DCT"));
  EXPECT_TRUE(fs::exists(data + "/QZ.DCX"));

  // An independent reader sees the container's objects.
  std::string names = run("/usr/bin/python3 -c \"import dbfread,sys; "
                          "[print(r['OBJECTTYPE'].strip()+':'+r['OBJECTNAME'].strip()) for r in "
                          "dbfread.DBF(sys.argv[1], ignore_missing_memofile=True)]\" " + data + "/QZ.DBC");
  // The script prints type and name with their padding stripped, and find takes the pair anywhere,
  // so the order of the container's rows does not matter.
  EXPECT_NE(names.find("Database:Database"), std::string::npos) << names;
  EXPECT_NE(names.find("Table:ctm"), std::string::npos) << names;
  EXPECT_NE(names.find("Field:attention10"), std::string::npos) << names;

  Environment env;
  // The name has neither the extension nor the case of QZ.DBC on disk; opening must supply both.
  auto db = env.openDatabase(data + "/qz");
  ASSERT_TRUE(db.ok()) << db.status().message();
  EXPECT_EQ(db.value()->tableNames(), (std::vector<std::string>{"ctm", "payment"}));
  Workspace ws(&env);
  auto c = ws.useTable("qz!ctm");
  ASSERT_TRUE(c.ok()) << c.status().message();
  EXPECT_GE(c.value()->fieldIndex("attention10"), 0) << "the long name from the container";
  // The long name replaces the cut one; a field that is not there gives a negative index.
  EXPECT_LT(c.value()->fieldIndex("attention1"), 0);
  EXPECT_GE(c.value()->fieldIndex("attention2"), 0);
  // LOOSE exists in the same folder, so kNotFound here comes from membership and not from a
  // missing file.
  EXPECT_EQ(ws.useTable("qz!loose").status().code(), Code::kNotFound) << "not a member of the database";
  EXPECT_TRUE(ws.useTable("payment").ok()) << "a bare name is looked up in the current database";
}

TEST_F(Dbc, ExclusiveOpeningExcludesOthersAndRebuildReplaces) {
  {
    Environment env;
    auto r = env.createDatabase(data, "QZ");
    ASSERT_TRUE(r.ok()) << r.status().message();
  }
  // Each Environment acts as a separate user, so the locks must conflict even between openings
  // inside one process.
  Environment a, b;
  ASSERT_TRUE(a.openDatabase(data + "/QZ.DBC").ok());
  ASSERT_TRUE(b.openDatabase(data + "/QZ.DBC").ok()) << "shared with shared";
  Environment c;
  EXPECT_EQ(c.openDatabase(data + "/QZ.DBC", true).status().code(), Code::kLocked);
  // Both shared holders have to let go before the exclusive opening below can succeed.
  a.closeAll();
  b.closeAll();
  auto x = c.openDatabase(data + "/QZ.DBC", true);
  ASSERT_TRUE(x.ok()) << x.status().message();
  Environment d;
  // An exclusive holder keeps out a shared opener as well, not just another exclusive one.
  EXPECT_EQ(d.openDatabase(data + "/QZ.DBC").status().code(), Code::kLocked);
  c.closeAll();
  // Creating again replaces the container with an empty one.
  {
    Environment env;
    ASSERT_TRUE(env.createDatabase(data, "QZ").ok());
    ASSERT_TRUE(env.addTable("qz", {"ctm", {"ctmno"}, {}}).ok());
  }
  {
    Environment env;
    ASSERT_TRUE(env.createDatabase(data, "QZ").ok());
    // The block before registered ctm, so a container that was kept or merged would still list it.
    EXPECT_TRUE(env.database("qz")->tableNames().empty());
  }
}

TEST_F(Dbc, LinkedDatabaseIsFoundAlongTheSearchPath) {
  {
    Environment env;
    ASSERT_TRUE(env.createDatabase(linked, "YQ").ok());
    ASSERT_TRUE(env.addTable("yq", {"sales", {"salesno", "salesname"}, {}}).ok());
    makeTable(linked + "/SALES", {{"salesno", 'C', 10}, {"salesname", 'C', 10}}, {});
    ASSERT_TRUE(env.createDatabase(data, "QZ").ok());
  }
  Environment env;
  // No search path is set yet, so the bare name is not found although YQ already exists in the
  // linked folder.
  EXPECT_EQ(env.openDatabase("yq").status().code(), Code::kNotFound);
  // YQ is only in the second folder, so the lookup has to go on after the first one fails to hold
  // it.
  env.setSearchPath({data, linked});
  ASSERT_TRUE(env.openDatabase("qz").ok());
  auto yq = env.openDatabase("YQ");
  ASSERT_TRUE(yq.ok()) << yq.status().message();
  // folder() is expected in canonical form, so the expected path is resolved the same way before
  // comparing.
  EXPECT_EQ(yq.value()->folder(), fs::weakly_canonical(linked).string());
  Workspace ws(&env);
  EXPECT_TRUE(ws.useTable("yq!sales").ok());
}
