// The knowledge-base rules without windows, over a real installation: the
// query by number or supplier category, the browse list with its sort and
// quick find on Big5 texts, positioning, and the save of a new case whose
// number is checked again under the table's lock (two workspaces standing
// for two workstations).
#include "catalog/wkway_logic.h"

#include <algorithm>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>

#include "catalog/catalog_util.h"
#include "catalog/stored_rows.h"
#include "engine/cursor.h"
#include "engine/table.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/lookup_logic.h"
#include "shell/temp_files.h"

namespace kv::catalog {
namespace {

using testing::b5;
using testing::Installation;
using testing::utf8;

std::string textOf(kv::Cursor& c, const char* field) {
  kv::Result<kv::Value> v = c.get(field);
  return v.ok() && v->kind() == kv::Value::Kind::kText ? utf8(kv::text::trim(v->asText())) : "?";
}

// A problem text of 60 bytes whose 25th Chinese character straddles byte 50
// when the text starts with one ASCII letter.
const std::string kLongProblem = "A問題問題問題問題問題問題問題問題問題問題問題問題問題問題問題";

// An installation with supplier categories and cases stored out of number
// order, the form's tables open in a workspace of their own.
struct CaseFixture {
  CaseFixture() : ws(&inst.env()) {
    const std::string temp = inst.folder() + "/tmp";
    std::filesystem::create_directories(temp);
    inst.ctx().tempFolder = temp;
    inst.addRow("supkind", {{"line_no", "1"}, {"supkindno", "S1"}, {"skindname", "第一廠商"}});
    inst.addRow("supkind", {{"line_no", "2"}, {"supkindno", "S2"}, {"skindname", "第二廠商"}});
    inst.addRow("wkway", {{"wayno", "K03"}, {"supkindno", "S1"}, {"wkmain", "皮膚乾燥"}, {"bkindno", "保養"},
                          {"askmemo", kLongProblem}, {"wksos", "  多喝水  "}});
    inst.addRow("wkway", {{"wayno", "K01"}, {"supkindno", "S1"}, {"wkmain", "過敏"}, {"bkindno", "保養"}});
    inst.addRow("wkway", {{"wayno", "K02"}, {"supkindno", "S2"}, {"wkmain", "退貨"}, {"bkindno", "客訴"}});
    inst.addRow("wkway", {{"wayno", "K04"}, {"supkindno", "S9"}, {"wkmain", "Apple"}});
    inst.openAsForm("qz");
    EXPECT_TRUE(openWkwayTables(ws).ok());
  }
  kv::Cursor& cases() { return *ws.cursor(kWkwayAlias); }
  Installation inst;
  kv::Workspace ws;
};

TEST(Wkway, QueryByNumberOrSupplierCategoryWithNoneOneAndManyCases) {
  CaseFixture fx;
  struct Case {
    const char* wayno;
    const char* supkindno;
    const char* pickAnswer;  // what the pick list hands back when it opens
    bool closes;
    std::string cWayno;
    std::vector<std::string> picked;  // the pick list's rows, when it opened
  } cases[] = {
      {"K9", "S1", "", true, kv::text::pad("K9", 10), {}},  // a number is the answer as it stands
      {"", "S2", "", true, kv::text::pad("K02", 10), {}},     // one case: no pick list
      {"", "S1", "K03", true, "K03", {"K01", "K03"}},         // two: the pick list, in number order
      {"", "S1", "NOSHOW", true, "NOSHOW", {"K01", "K03"}},   // the pick list cancelled
      {"", "S7", "", true, std::string(kNoCase), {}},          // a category without cases
      {"", "", "", false, "", {}},                             // nothing given: the window stays open
  };
  for (const Case& c : cases) {
    fx.inst.messages().clear();
    std::vector<std::string> seen;
    bool firstRow = false;
    kv::Result<CaseQueryAnswer> got =
        runCaseSearch(fx.inst.ctx(), fx.ws, c.wayno, c.supkindno, [&](kv::Cursor& result) {
          firstRow = textOf(result, "wayno") == "K01";
          for (kv::Status st = result.goTop(); st.ok() && !result.eof(); st = result.skip())
            seen.push_back(textOf(result, "wayno"));
          return std::string(c.pickAnswer);
        });
    ASSERT_TRUE(got.ok()) << got.status().message();
    EXPECT_EQ(got->closes, c.closes) << c.wayno << "/" << c.supkindno;
    EXPECT_EQ(got->cWayno, c.cWayno) << c.wayno << "/" << c.supkindno;
    EXPECT_EQ(seen, c.picked) << c.supkindno;
    if (!c.picked.empty()) EXPECT_TRUE(firstRow) << "the pick list opens on the first case in number order";
    EXPECT_EQ(fx.inst.messages().lines(),
              c.closes ? std::vector<std::string>{} : std::vector<std::string>{"S未輸入任何條件"});
    // The result table is gone and the form's table is current again.
    EXPECT_EQ(fx.ws.selected(), &fx.cases());
  }
}

TEST(Wkway, BrowseListCarriesCategoryNamesCutMemosAndSortsAndFindsBig5Texts) {
  CaseFixture fx;
  kv::Result<std::string> got = withCaseBrowseList(fx.inst.ctx(), fx.ws, [&](const std::string&) -> std::string {
    BrowseList l(caseBrowseSpec());
    EXPECT_TRUE(l.load(fx.inst.ctx(), *fx.ws.selected()).ok());
    auto col = [&](const char* f) { return l.columnOf(f); };
    std::vector<std::string> numbers, names;
    for (int r = 0; r < l.rowCount(); ++r) {
      numbers.push_back(kv::text::trim(l.keyAt(r)));
      names.push_back(utf8(kv::text::trim(l.cell(r, col("skindname")))));
    }
    EXPECT_EQ(numbers, (std::vector<std::string>{"K01", "K02", "K03", "K04"}));
    // S9 stands in no category: an empty name.
    EXPECT_EQ(names, (std::vector<std::string>{"第一廠商", "第二廠商", "第一廠商", ""}));
    // The problem is cut at 50 bytes without splitting a character, the
    // solution trimmed; the case itself keeps them whole.
    const std::string ask = l.cell(2, col("askmemo"));
    EXPECT_EQ(ask.size(), 49u);
    EXPECT_EQ(ask, b5(kLongProblem).substr(0, 49));
    EXPECT_EQ(utf8(l.cell(2, col("wksos"))), "多喝水");
    EXPECT_EQ(l.markedColumn(), col("wayno"));

    EXPECT_TRUE(l.sortBy("標題"));
    EXPECT_EQ(l.markedColumn(), col("wkmain"));
    std::vector<std::string> titles;
    for (int r = 0; r < l.rowCount(); ++r) titles.push_back(utf8(kv::text::trim(l.cell(r, col("wkmain")))));
    // Byte order of the stored Big5 bytes.
    std::vector<std::string> sorted = {b5("Apple"), b5("皮膚乾燥"), b5("過敏"), b5("退貨")};
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> expected;
    for (const std::string& s : sorted) expected.push_back(utf8(s));
    EXPECT_EQ(titles, expected);
    // Quick find: the first title equal to or after the text, in title order.
    struct Find {
      const char* text;
      std::string row;
    } finds[] = {{"  過  ", "過敏"}, {"皮", "皮膚乾燥"}, {"A", "Apple"}, {"", "Apple"}};
    for (const Find& f : finds) {
      const int at = l.quickFind(b5(f.text));
      if (at >= l.rowCount()) {
        ADD_FAILURE() << "nothing found for " << f.text;
        continue;
      }
      EXPECT_EQ(utf8(kv::text::trim(l.cell(at, col("wkmain")))), f.row) << f.text;
    }
    EXPECT_EQ(l.quickFind("\xf9\xfe"), l.rowCount());  // after every title
    EXPECT_EQ(l.keyAt(l.rowCount()), std::string(kNoCase));
    EXPECT_FALSE(l.sortBy("問題描述"));  // not a sort entry
    return std::string();
  });
  ASSERT_TRUE(got.ok()) << got.status().message();
  EXPECT_EQ(fx.ws.selected(), &fx.cases());
}

TEST(Wkway, PositionsOnTheCaseOrTheFirstOne) {
  CaseFixture fx;
  for (const auto& [wayno, shown] : std::vector<std::pair<std::string, std::string>>{
           {"K03", "K03"}, {"K03       ", "K03"}, {"NOSHOW", "K01"}, {std::string(kNoCase), "K01"}, {"K0", "K01"}}) {
    ASSERT_TRUE(positionOnCase(fx.cases(), "K04").ok());
    ASSERT_TRUE(positionOnCase(fx.cases(), wayno).ok());
    EXPECT_EQ(textOf(fx.cases(), "wayno"), shown) << "[" << wayno << "]";
  }
}

// Adds a case with `wayno` in `ws` and saves it through saveCase, with the
// save's transaction as the command bar runs it; returns the refusal.
std::string addCase(kv::shell::RuntimeContext& ctx, kv::Workspace& ws, const std::string& wayno,
                    bool* lockedDuringSave = nullptr) {
  kv::Cursor& c = *ws.cursor(kWkwayAlias);
  EXPECT_TRUE(c.append().ok());
  EXPECT_TRUE(c.set("wayno", kv::Value::text(wayno)).ok());
  kv::Result<std::string> refused = saveCase(ctx, c, true, [&] {
    if (lockedDuringSave) *lockedDuringSave = c.handle().table->fileLocked();
    EXPECT_TRUE(ws.begin().ok());
    EXPECT_TRUE(c.send(kv::Scope::kCurrentRow, false).ok());
    EXPECT_TRUE(ws.commit().ok());
  });
  EXPECT_TRUE(refused.ok()) << refused.status().message();
  EXPECT_FALSE(c.handle().table->fileLocked()) << "the lock is given back";
  if (refused.ok() && !refused->empty()) EXPECT_TRUE(c.revert(kv::Scope::kCurrentRow).ok());
  return refused.ok() ? *refused : "?";
}

TEST(Wkway, ANewNumberAnotherWorkstationStoredMeanwhileIsRefusedAtTheSave) {
  CaseFixture fx;
  kv::Workspace other(&fx.inst.env());
  ASSERT_TRUE(openWkwayTables(other).ok());
  kv::Cursor& mine = fx.cases();

  // Both workstations begin a case "K10"; the number box passes in both,
  // since neither is stored yet.
  ASSERT_TRUE(mine.append().ok());
  ASSERT_TRUE(mine.set("wayno", kv::Value::text("K10")).ok());
  // The other workstation stores its "K10" first.
  bool held = false;
  EXPECT_EQ(addCase(fx.inst.ctx(), other, "K10", &held), "");
  EXPECT_TRUE(held) << "the save runs under the table's lock";

  int saves = 0;
  kv::Result<std::string> refused = saveCase(fx.inst.ctx(), mine, true, [&] { ++saves; });
  ASSERT_TRUE(refused.ok()) << refused.status().message();
  EXPECT_EQ(*refused, framework::kMsgKeyExists);
  EXPECT_EQ(saves, 0);
  EXPECT_FALSE(mine.handle().table->fileLocked());
  // Another number, a blank one, and an edited case save as usual.
  ASSERT_TRUE(mine.set("wayno", kv::Value::text("K11")).ok());
  refused = saveCase(fx.inst.ctx(), mine, true, [&] { ++saves; });
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ(*refused, "");
  ASSERT_TRUE(mine.revert(kv::Scope::kCurrentRow).ok());
  EXPECT_EQ(addCase(fx.inst.ctx(), fx.ws, "          "), "");
  EXPECT_EQ(addCase(fx.inst.ctx(), other, "          "), "") << "blank numbers are never refused";
  ASSERT_TRUE(positionOnCase(mine, "K01").ok());
  refused = saveCase(fx.inst.ctx(), mine, false, [&] { ++saves; });
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ(*refused, "");
  EXPECT_EQ(saves, 2);

  std::vector<std::string> stored;
  for (const auto& row : fx.inst.rows("wkway", {"wayno"})) stored.push_back(row[0]);
  EXPECT_EQ(std::count(stored.begin(), stored.end(), "K10"), 1);
  EXPECT_EQ(std::count(stored.begin(), stored.end(), ""), 2);
}

TEST(Wkway, NoOtherCommitComesBetweenTheCheckAndTheSave) {
  CaseFixture fx;
  kv::Workspace other(&fx.inst.env());
  ASSERT_TRUE(openWkwayTables(other).ok());
  other.setLockWait(kv::LockWait::forMs(50));
  kv::Cursor& theirs = *other.cursor(kWkwayAlias);
  kv::Cursor& mine = fx.cases();
  ASSERT_TRUE(mine.append().ok());
  ASSERT_TRUE(mine.set("wayno", kv::Value::text("K20")).ok());
  kv::Result<std::string> refused = saveCase(fx.inst.ctx(), mine, true, [&] {
    // While the checked number waits for its commit, the other
    // workstation's commit of the same number cannot get in.
    ASSERT_TRUE(theirs.append().ok());
    ASSERT_TRUE(theirs.set("wayno", kv::Value::text("K20")).ok());
    ASSERT_TRUE(other.begin().ok());
    ASSERT_TRUE(theirs.send(kv::Scope::kCurrentRow, false).ok());
    EXPECT_FALSE(other.commit().ok());
    (void)other.rollback();
    ASSERT_TRUE(fx.ws.begin().ok());
    ASSERT_TRUE(mine.send(kv::Scope::kCurrentRow, false).ok());
    EXPECT_TRUE(fx.ws.commit().ok());
  });
  ASSERT_TRUE(refused.ok());
  EXPECT_EQ(*refused, "");
  // The other workstation tries again: now its number is refused.
  kv::Result<std::string> again = saveCase(fx.inst.ctx(), theirs, true, [] { ADD_FAILURE() << "saved twice"; });
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, framework::kMsgKeyExists);
}

// Several processes, each a workstation that began a case "RACE" before any
// of them stored it (so each passed the number box), save at the same
// moment: one stores it, every other save is refused.
TEST(Wkway, ProcessesSavingOneNewNumberAtOnceStoreItOnce) {
  CaseFixture fx;
  const std::string folder = fx.inst.folder();
  constexpr int kWorkstations = 4;
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kWorkstations; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      int code = 3;
      try {
        Installation mine(folder);
        mine.openAsForm("qz");
        kv::Workspace ws(&mine.env());
        kv::Cursor* c = openWkwayTables(ws).ok() ? ws.cursor(kWkwayAlias) : nullptr;
        if (c && c->append().ok() && c->set("wayno", kv::Value::text("RACE")).ok()) {
          char b;
          (void)!::read(go[0], &b, 1);  // every workstation starts at once
          code = 4;
          kv::Result<std::string> r = saveCase(mine.ctx(), *c, true, [&] {
            const bool stored = ws.begin().ok() && c->send(kv::Scope::kCurrentRow, false).ok() && ws.commit().ok();
            code = stored ? 0 : 2;
          });
          if (r.ok() && *r == framework::kMsgKeyExists) code = 1;
        }
      } catch (...) {
        code = 5;
      }
      ::_exit(code);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);  // the end of the pipe wakes every child at once
  std::vector<int> codes;
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<int>{0, 1, 1, 1})) << "0 stored, 1 refused";
  int stored = 0;
  for (const auto& row : fx.inst.rows("wkway", {"wayno"})) stored += row[0] == "RACE";
  EXPECT_EQ(stored, 1);
}

TEST(Wkway, ListsOfTheForm) {
  CaseFixture fx;
  fx.inst.addRow("crmkind", {{"line_no", "2"}, {"mkindno", "乾性"}, {"bkindno", "保養"}});
  fx.inst.addRow("crmkind", {{"line_no", "1"}, {"mkindno", "油性"}, {"bkindno", "其他"}});
  kv::Workspace ws(&fx.inst.env());
  ASSERT_TRUE(openWkwayTables(ws).ok());
  std::vector<std::string> level2;
  for (const std::string& s : serviceCategories(ws, 2)) level2.push_back(utf8(s));
  // Every level-2 text, whatever its level-1 parent, in line-number order.
  EXPECT_EQ(level2, (std::vector<std::string>{"油性", "乾性"}));
  EXPECT_EQ(utf8(supplierCategoryName(ws, "S2")), "第二廠商");
  EXPECT_EQ(supplierCategoryName(ws, "S"), "");
  EXPECT_EQ(supplierCategoryName(ws, "  "), "");
  ASSERT_EQ(supplierCategories(ws).size(), 2u);
  EXPECT_EQ(supplierCategories(ws)[1].code, "S2");
}

}  // namespace
}  // namespace kv::catalog
