// Shared fixture of the view, cursor and transaction tests: a small service
// database (tickets, lines, customers, a list) and an inventory database in
// two folders, with the views the forms use, shaped as in the catalogue.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/big5.h"
#include "engine/dbc.h"
#include "engine/table.h"
#include "engine/viewspec.h"
#include "engine/workspace.h"

namespace kvtest {

// Builds a folder path from the test's name and the process id, so that test programs running side
// by side do not share tables. KV_TEST_TMP replaces /tmp as the root when it is set.
inline std::string scratchDir(const std::string& name) {
  const char* root = std::getenv("KV_TEST_TMP");
  std::filesystem::path p = std::filesystem::path(root ? root : "/tmp") / (name + "_" + std::to_string(::getpid()));
  // Process ids come round again, so what an earlier run left under the same path is cleared
  // before the folder is made.
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p.string();
}

// Takes the path without an extension and leaves the table closed, ready for the shared opens in
// addRows and dump. A failed ASSERT leaves only this function: the test is marked failed, but
// makeDatabases goes on to the next table.
inline void makeTable(const std::string& path, const std::vector<kv::FieldSpec>& fields,
                      const std::vector<kv::IndexTagSpec>& tags) {
  kv::Table::CreateOptions o;
  o.mode = kv::Table::Mode::kExclusive;
  auto t = kv::Table::create(path, fields, o);
  ASSERT_TRUE(t.ok()) << t.status().message();
  if (!tags.empty()) {
    std::string cdx = path + ".CDX";
    // The tags are built against the layout of the table just created, so the table has to exist
    // before its index does.
    auto idx = kv::createStructuralIndex(cdx, t.value()->layout(), tags);
    ASSERT_TRUE(idx.ok()) << idx.status().message();
    ASSERT_TRUE(t.value()->attachStructuralIndex(std::move(idx.value())).ok());
  }
  ASSERT_TRUE(t.value()->close().ok());
}

// QZ: qzcrm (primary key tradeno), qzcitem, qzctm, payment; YQ: sales.
inline void makeDatabases(const std::string& qz, const std::string& yq) {
  makeTable(qz + "/QZCRM",
            {{"tradeno", 'C', 10}, {"tradedate", 'D'}, {"ctmno", 'C', 10}, {"closemk", 'N', 1},
             {"tradetime", 'C', 10}, {"askmemo", 'M'}, {"costamo", 'N', 12, 2}, {"salcno", 'C', 10}},
            {{"qzcrmd", "DTOS(tradedate)"}, {"qzcrmn", "tradeno", true}});
  // STR pads the line number to five places, so the text key sorts as the number does: "    2"
  // comes before "   10", where plain "10" would come before "2".
  makeTable(qz + "/QZCITEM",
            {{"tradeno", 'C', 10}, {"line_no", 'N', 5}, {"goodno", 'C', 10}, {"qty", 'N', 10, 2}, {"rem", 'M'}},
            {{"qzcitemn", "tradeno+goodno"}, {"qzcitemng", "tradeno+STR(line_no,5,0)"}});
  makeTable(qz + "/QZCTM",
            {{"ctmno", 'C', 10}, {"ctmname", 'C', 20}, {"gradeno", 'C', 2}, {"lastdate", 'D'}, {"cycle", 'N', 5}},
            {{"qzctmn", "ctmno"}});
  makeTable(qz + "/PAYMENT", {{"line_no", 'N', 6, 1}, {"payname", 'C', 10}}, {});
  makeTable(yq + "/SALES", {{"salesno", 'C', 10}, {"salesname", 'C', 10}}, {{"salesno", "salesno"}});
  // Here line_no is text, unlike in QZCITEM, so a view ordered by it puts "10" before "2".
  makeTable(yq + "/KIND", {{"kindno", 'C', 10}, {"line_no", 'C', 5}}, {});
}

inline kv::ViewSpec qzcrmV() {
  kv::ViewSpec v;
  v.name = "qzcrm_v"; v.database = "qz"; v.table = "qzcrm"; v.tables = "qz!qzcrm";
  v.order = {"tradeno"}; v.keyFields = {"tradeno"}; v.sendUpdates = true;
  return v;
}
// The filter takes tradeno from the row on which the cursor qzcrm_v stands at the time of the
// fill. Moving the header therefore leaves the lines as they are until this view is requeried.
inline kv::ViewSpec qzcitemV() {
  kv::ViewSpec v;
  v.name = "qzcitem_v"; v.database = "qz"; v.table = "qzcitem"; v.tables = "qz!qzcitem";
  v.filter = {{"tradeno", kv::CompareOp::kEq, kv::OperandKind::kCursorField, "qzcrm_v.tradeno"}};
  v.order = {"tradeno", "line_no"}; v.keyFields = {"tradeno", "line_no"}; v.sendUpdates = true;
  return v;
}
// The comparison is "greater or equal", not a prefix match: the key "A0002" gives A0002, A0003 and
// B0001, an empty key gives every ticket and "Z" none.
inline kv::ViewSpec qzcrmSv() {
  kv::ViewSpec v;
  v.name = "qzcrm_sv"; v.database = "qz"; v.table = "qzcrm"; v.tables = "qz!qzcrm";
  v.filter = {{"tradeno", kv::CompareOp::kGe, kv::OperandKind::kParameter, "pkeyvalue"}};
  v.order = {"tradeno"};
  return v;
}
// Of the sample tickets of 5 January, A0001 drops out because its closemk is 1. A0002 comes before
// A0003 because its blank time sorts ahead of "10:00:00"; tradeno decides between equal times.
inline kv::ViewSpec qzcrmTv() {
  kv::ViewSpec v;
  v.name = "qzcrm_tv"; v.database = "qz"; v.table = "qzcrm"; v.tables = "qz!qzcrm";
  v.fields = {{"tradeno"}, {"tradedate"}, {"ctmno"}, {"closemk"}, {"tradetime"}, {"askmemo"}};
  v.filter = {{"tradedate", kv::CompareOp::kEq, kv::OperandKind::kParameter, "pkeyvalue"},
              {"closemk", kv::CompareOp::kEq, kv::OperandKind::kLiteral, "2"}};
  v.order = {"tradetime", "tradeno"};
  return v;
}
// The PAYMENT table has no index tag, so the order by line_no cannot be read from one.
inline kv::ViewSpec paymentV() {
  kv::ViewSpec v;
  v.name = "payment_v"; v.database = "qz"; v.table = "payment"; v.tables = "qz!payment";
  v.order = {"line_no"}; v.keyFields = {"line_no"}; v.sendUpdates = true;
  return v;
}
// Rows are ordered by line_no but identified by kindno. The fields name no type and so take the
// table's own, which gives line_no a width of 5.
inline kv::ViewSpec kindV() {
  kv::ViewSpec v;
  v.name = "kind_v"; v.database = "yq"; v.table = "kind"; v.tables = "yq!kind";
  v.fields = {{"kindno"}, {"line_no"}};
  v.order = {"line_no"}; v.keyFields = {"kindno"}; v.sendUpdates = true;
  return v;
}

// The text is not padded here, while a character field reads back at its full width; compare
// through txt, or write the blanks out as in T("3xyz ").
inline kv::Value T(std::string_view s) { return kv::Value::text(s); }
inline kv::Value N(int64_t n) { return kv::Value::decimal(kv::Decimal::fromInt(n)); }
inline kv::Value D(std::string_view yyyymmdd) { return kv::Value::date(kv::Date::fromDtos(yyyymmdd)); }

// Text of a field without its blank padding.
inline std::string txt(kv::Cursor* c, std::string_view field) {
  auto v = c->get(field);
  // The error comes back as text in angle brackets, so a failed comparison prints the reason.
  if (!v.ok()) return "<" + v.status().message() + ">";
  if (v.value().kind() != kv::Value::Kind::kText) return v.value().toString();
  std::string s = v.value().asText();
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The cursors of a ticket save over both databases, as the kill tests'
// children open them (nothing loaded: they only append and rewrite).
struct TicketCursors {
  kv::Cursor* h = nullptr;
  kv::Cursor* items = nullptr;
  kv::Cursor* ctm = nullptr;
  kv::Cursor* sales = nullptr;
};
inline bool openTicketCursors(kv::Workspace& ws, TicketCursors& c) {
  // The header view is opened before the item view, whose filter names it. One header row is
  // staged per ticket, but several lines wait together, hence row buffering here and table
  // buffering for the items.
  auto h = ws.useView(qzcrmV(), {.noData = true, .buffering = kv::Buffering::kOptimisticRow});
  auto items = ws.useView(qzcitemV(), {.noData = true, .buffering = kv::Buffering::kOptimisticTable});
  auto ctm = ws.useTable("qz!qzctm", {.buffering = kv::Buffering::kPessimisticTable});
  auto sales = ws.useTable("yq!sales", {.buffering = kv::Buffering::kOptimisticTable});
  // The struct is filled only when all four cursors are open; otherwise the caller's pointers stay
  // as they were.
  if (!h.ok() || !items.ok() || !ctm.ok() || !sales.ok()) return false;
  c = {h.value(), items.value(), ctm.value(), sales.value()};
  return true;
}

// One ticket staged in the cursors of a save over both databases, as the
// kill tests' children make them: the ticket `number` with a memo of
// `memoLen` bytes, `lines` goods lines, the customer's counter advanced and
// the handler named after the ticket.  False when a cursor refuses.
inline bool stageTicket(kv::Cursor* h, kv::Cursor* items, kv::Cursor* ctm, kv::Cursor* sales,
                        const std::string& number, int lines, size_t memoLen) {
  // Nothing is sent from here: the caller decides when the staged rows are stored. A false return
  // undoes nothing, so rows appended before the refusal are still in their cursors.
  if (!h->append().ok() || !h->set("tradeno", T(number)).ok()) return false;
  if (!h->set("askmemo", T(std::string(memoLen, 'm'))).ok()) return false;
  for (int l = 1; l <= lines; ++l) {
    if (!items->append().ok()) return false;
    (void)items->set("tradeno", T(number));
    (void)items->set("line_no", N(l));
    (void)items->set("goodno", T("G" + std::to_string(l)));
  }
  // The counter is refreshed before it is read because the new value is computed from it: a cycle
  // of 4 is staged as 5. The row used is the first one in the cursor's order.
  if (!ctm->refresh().ok() || !ctm->goTop().ok()) return false;
  auto cycle = ctm->get("cycle");
  if (!cycle.ok()) return false;
  (void)ctm->set("cycle", kv::Value::decimal(cycle.value().asDecimal() + kv::Decimal::fromInt(1)));
  if (!sales->refresh().ok() || !sales->goTop().ok()) return false;
  (void)sales->set("salesname", T(number));
  return true;
}

// Appends rows to a table directly (the other workstation's way).
inline void addRows(const std::string& path, const std::vector<std::vector<std::pair<std::string, kv::Value>>>& rows) {
  auto t = kv::Table::open(path, kv::Table::Mode::kShared);
  ASSERT_TRUE(t.ok()) << t.status().message();
  for (const auto& row : rows) {
    // Each row starts from a blank record, so a field the caller does not name is stored blank.
    std::string r = t.value()->blankRecord();
    for (const auto& [f, v] : row) ASSERT_TRUE(t.value()->set(r, f, v).ok()) << f;
    ASSERT_TRUE(t.value()->append(r).ok());
  }
}

// Four tickets, stored out of number order: A0003, A0001, A0002 of 5
// January (A0001 closed, A0002 without a time) and B0001 of the 6th.
inline void addSampleTickets(const std::string& qz) {
  // The order of these rows fixes their record numbers. A0003 is record 1, and the day board test
  // marks it deleted by that number.
  addRows(qz + "/QZCRM", {
      {{"tradeno", T("A0003")}, {"tradedate", D("20260105")}, {"closemk", N(2)}, {"tradetime", T("10:00:00")}},
      {{"tradeno", T("A0001")}, {"tradedate", D("20260105")}, {"closemk", N(1)}, {"tradetime", T("09:00:00")}},
      {{"tradeno", T("A0002")}, {"tradedate", D("20260105")}, {"closemk", N(2)}, {"tradetime", T("")}},
      {{"tradeno", T("B0001")}, {"tradedate", D("20260106")}, {"closemk", N(2)}, {"tradetime", T("08:00:00")}},
  });
}

// Every live row of a table as "f1|f2|..." texts, in record order.
inline std::vector<std::string> dump(const std::string& path) {
  std::vector<std::string> out;
  auto t = kv::Table::open(path, kv::Table::Mode::kShared);
  if (!t.ok()) return {"<" + t.status().message() + ">"};
  // Record numbers start at 1 and run up to and including the count. Deleted and unreadable
  // records are skipped, so a position in the result is not a record number.
  for (uint32_t r = 1; r <= t.value()->recordCount(); ++r) {
    auto rec = t.value()->readRecord(r);
    if (!rec.ok() || t.value()->isDeleted(rec.value())) continue;
    std::string line;
    for (size_t i = 0; i < t.value()->layout().fields.size(); ++i) {
      auto v = t.value()->get(rec.value(), static_cast<int>(i));
      // A field that cannot be read shows as "?", and a blank one as nothing between its bars, so
      // the columns keep their places.
      std::string s = v.ok() ? (v.value().kind() == kv::Value::Kind::kText ? v.value().asText() : v.value().toString()) : "?";
      while (!s.empty() && s.back() == ' ') s.pop_back();
      if (i) line += "|";
      line += s;
    }
    out.push_back(line);
  }
  return out;
}

class TwoDatabases : public ::testing::Test {
 protected:
  // A derived fixture calls this first in its own SetUp, since the paths and tables it fills are
  // made here.
  void SetUp() override {
    root = scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    qz = root + "/qz";
    yq = root + "/yq";
    std::filesystem::create_directories(qz);
    std::filesystem::create_directories(yq);
    makeDatabases(qz, yq);
    ASSERT_TRUE(env.attachFolder("yq", yq).ok());
    ASSERT_TRUE(env.attachFolder("qz", qz).ok());
  }
  // Each call gives a further workspace over the same environment, like one more workstation. The
  // reference stays good when the vector grows, because only the owning pointers move. The lock
  // wait is kept to 300 ms so that a test meeting a held lock does not stall.
  kv::Workspace& newWorkspace() {
    workspaces.push_back(std::make_unique<kv::Workspace>(&env));
    workspaces.back()->setLockWait(kv::LockWait::forMs(300));
    workspaces.back()->setDurability(kv::Durability::kProcess);
    return *workspaces.back();
  }
  std::string root, qz, yq;
  kv::Environment env;
  // Declared after env so that it is destroyed before it: each workspace holds a pointer to the
  // environment.
  std::vector<std::unique_ptr<kv::Workspace>> workspaces;
};

}  // namespace kvtest
