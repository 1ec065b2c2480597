/*
 * Builds the scratch data that the lookup tests read and the workspace their caller would have
 * open. SetUp runs the base fixture first, then makes and fills the tables and registers testViews
 * with the framework; TearDown withdraws the views before the base fixture is torn down. The
 * registration lives outside the fixture object, which is why it has to be undone. callerWorkspace
 * opens tables by name, so it can be used only after SetUp.
 */
#include "lookup_util.h"

#include "engine/text.h"
#include "framework/lookup_windows.h"

namespace kvfw {

namespace {

// The filter keeps rows whose key is at or above the parameter pkeyvalue: a blank keeps all, and
// "C0025" starts at C003. Without an order of its own the view is sorted by that key.
kv::ViewSpec lookupView(std::string_view name, std::string_view table, std::string_view key,
                        std::vector<std::string_view> order = {}) {
  kv::ViewSpec v;
  v.name = name;
  v.database = "qz";
  v.table = table;
  v.filter = {{key, kv::CompareOp::kGe, kv::OperandKind::kParameter, "pkeyvalue"}};
  v.order = order.empty() ? std::vector<std::string_view>{key} : order;
  return v;
}

// The vector is built on the first call and never changed, so the pointers handed out stay valid.
// Names match in any case; an unknown one gives null.
const kv::ViewSpec* testViews(std::string_view name) {
  static const std::vector<kv::ViewSpec> views = [] {
    std::vector<kv::ViewSpec> v;
    v.push_back(lookupView("qzctm_sv", "qzctm", "ctmno"));
    // The filter is on mkindno but the parent bkindno sorts first, so the listed codes need not
    // ascend.
    v.push_back(lookupView("crmkind_sv", "crmkind", "mkindno", {"bkindno", "mkindno"}));
    v.push_back(lookupView("sales_sv", "sales", "salesno"));
    v.push_back(lookupView("ctm_sv", "ctm", "ctmno"));
    kv::ViewSpec phrase = lookupView("phrase_sv", "phrase", "phrasename");
    // Dropping the filter makes the start key irrelevant to which phrases are listed.
    phrase.filter.clear();
    v.push_back(phrase);
    return v;
  }();
  for (const kv::ViewSpec& v : views)
    if (kv::text::lower(name) == v.name) return &v;
  return nullptr;
}

}  // namespace

// Unlike the lookup views this one has no filter, so no pkeyvalue has to be set before it is
// opened.
kv::ViewSpec ctmListView() {
  kv::ViewSpec v;
  v.name = "ctm_v";
  v.database = "qz";
  v.table = "ctm";
  v.tables = "qz!ctm";
  v.order = {"ctmno"};
  v.keyFields = {"ctmno"};
  v.sendUpdates = true;
  return v;
}

void LookupTest::SetUp() {
  FrameworkTest::SetUp();
  kvtest::makeTable(qz + "/QZCTM",
                    {{"ctmno", 'C', 10}, {"ctmname", 'C', 20}, {"tel1", 'C', 20}, {"motel2", 'C', 20},
                     {"addressc", 'C', 60}, {"dtgno", 'C', 20}, {"salesno", 'C', 10}},
                    {{"qzctmn", "ctmno"}});
  kvtest::makeTable(qz + "/SALES", {{"salesno", 'C', 10}, {"salesname", 'C', 10}}, {{"salesno", "salesno"}});
  kvtest::makeTable(qz + "/CRMKIND", {{"line_no", 'N', 5}, {"mkindno", 'C', 10}, {"bkindno", 'C', 10}}, {});
  kvtest::makeTable(qz + "/PHRASE", {{"phraseno", 'C', 5}, {"phrasename", 'C', 40}}, {});
  kvtest::makeTable(qz + "/CITY", {{"name", 'C', 16}, {"serno", 'C', 5}, {"areano", 'C', 3}}, {});
  kvtest::makeTable(qz + "/CTMSOURCE", {{"csno", 'C', 10}, {"csname", 'C', 40}}, {{"ctmsourcen", "csno"}});
  auto cust = [](const char* no, const char* name, const char* dtg, const char* sales) {
    return std::vector<std::pair<std::string, kv::Value>>{
        {"ctmno", T(no)}, {"ctmname", T(name)}, {"dtgno", T(dtg)}, {"salesno", T(sales)}};
  };
  // Group "G" is a prefix of "G1" and "G10", C004 has a blank group, and its S9 has no row in
  // SALES: tests of refusals and handler names depend on all three.
  addRows(qz + "/QZCTM", {cust("C001", "Alpha", "G1", "S1"), cust("C002", "Beta", "G10", "S2"),
                          cust("C003", "Gamma", "G", "S1"), cust("C004", "Delta", "", "S9")});
  addRows(qz + "/SALES", {{{"salesno", T("S1")}, {"salesname", T("Ann")}}, {{"salesno", T("S2")}, {"salesname", T("Bob")}}});
  auto kind = [](int line, const char* m, const char* b) {
    return std::vector<std::pair<std::string, kv::Value>>{{"line_no", N(line)}, {"mkindno", T(m)}, {"bkindno", T(b)}};
  };
  addRows(qz + "/CRMKIND", {kind(1, "A1", "Z"), kind(2, "B2", "Z"), kind(3, "C1", "A"), kind(4, "B1", "M"),
                            kind(5, "AA", "A")});
  // Stored in reverse, so a list showing First before Second proves the view's order.
  addRows(qz + "/PHRASE", {{{"phraseno", T("2")}, {"phrasename", T("Second")}},
                           {{"phraseno", T("1")}, {"phrasename", T("First")}}});
  addRows(qz + "/CITY", {{{"name", T("Taipei")}, {"serno", T("00001")}, {"areano", T("100")}}});
  addRows(qz + "/CTMSOURCE", {{{"csno", T("W")}, {"csname", T("Web")}}, {{"csno", T("P")}, {"csname", T("Phone")}}});
  // This table is only filled here; the base fixture has to have made it.
  addRows(qz + "/CTM", {{{"ctmno", T("A1")}, {"ctmname", T("One")}},
                        {{"ctmno", T("A10")}, {"ctmname", T("Ten")}},
                        {{"ctmno", T("B2")}, {"ctmname", T("Two")}}});
  kv::framework::setLookupViews(testViews);
}

void LookupTest::TearDown() {
  kv::framework::setLookupViews({});
  FrameworkTest::TearDown();
}

kv::Workspace& LookupTest::callerWorkspace(bool withSales) {
  kv::Workspace& ws = newWorkspace();
  // EXPECT is used because the fatal ASSERT macros cannot be used in a function that returns a
  // value.
  if (withSales) EXPECT_TRUE(ws.useTable("qz!sales").ok());
  kv::OpenOptions o;
  o.order = "ctmn";
  EXPECT_TRUE(ws.useTable("qz!ctm", o).ok());
  // Tests check that this selection is restored after a window closes, so ctm is selected
  // explicitly.
  EXPECT_TRUE(ws.select("ctm").ok());
  return ws;
}

}  // namespace kvfw
