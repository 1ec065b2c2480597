/*
 * Sets up a throwaway installation on disk for ticket tests, drives a ticket controller against it
 * and reads back what reached the table files. Installation lays out the folder, opens the
 * databases and builds the controller on a workspace that stays open for the whole test. The add
 * and update helpers for stored data write through short-lived workspaces on the same environment,
 * while the stored and row readers open the table files afresh instead of asking the controller's
 * cursors. Workstation adds a second controller with its own environment over the same data
 * folder, and a forked child can play a writer in another process.
 */
#include "tickets/tickets_util.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/big5.h"
#include "engine/cursor.h"
#include "engine/table.h"
#include "engine/text.h"
#include "schema/install.h"
#include "shell/table_access.h"

namespace kv::tickets::testing {

std::string b5(const char* utf8) { return kv::big5::fromUtf8(utf8); }

namespace {

// Strips the trailing padding of text fields so that tests can compare with short literals: a
// stored "A1   " comes back as "A1". Other kinds use their own string form.
std::string valueText(const kv::Value& v) {
  if (v.kind() == kv::Value::Kind::kText) return kv::text::rtrim(v.asText());
  return v.toString();
}

template <typename F>
void eachLive(const std::string& path, F f) {
  auto t = kv::Table::open(path, kv::Table::Mode::kShared);
  ASSERT_TRUE(t.ok()) << t.status().message();
  for (uint32_t r = 1; r <= (*t)->recordCount(); ++r)
    if (!(*t)->isDeleted(r).value()) f(**t, r);
}

// Turns test text into the kind of value the column wants. The field must exist in the cursor,
// since its index is used directly, and text for an 'N' column must parse as a decimal. Dates are
// written as "20240305". Other column types receive the text unchanged, so it must already be in
// the table's encoding.
kv::Value typed(kv::Cursor& c, const std::string& field, const std::string& v) {
  const int i = c.fieldIndex(field);
  switch (c.fields()[i].type) {
    case 'D': return kv::Value::date(kv::Date::fromDtos(v));
    case 'N': return kv::Value::decimal(*kv::Decimal::parse(v));
    default: return kv::Value::text(v);
  }
}

}  // namespace

// Overwrites four bytes at the start of one row's memo field directly in the table file, going
// round the engine; the memo's own file is not touched. The key is compared with the leading bytes
// of the key column, so the first row that starts with it is hit, whether or not that row is
// marked deleted.
void Installation::damageMemo(const std::string& table, const std::string& keyField, const std::string& key,
                              const std::string& memoField) {
  namespace fs = std::filesystem;
  fs::path path;
  // File names are compared in upper case, so the table is found however its name is cased on a
  // case-sensitive file system.
  for (const auto& e : fs::directory_iterator(dataFolder()))
    if (kv::text::upper(e.path().filename().string()) == kv::text::upper(table + ".dbf")) path = e.path();
  ASSERT_FALSE(path.empty()) << table;
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The header's numbers are stored low byte first: bytes 0x61 0x01 give 0x61 + 0x100 = 353. The
  // casts keep bytes above 0x7F from turning negative.
  auto u16 = [&](size_t at) { return static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8; };
  const size_t headerLength = u16(8), recordLength = u16(10);
  // The field descriptors: name, type, place in the record, width.
  size_t keyAt = 0, keyWidth = 0, memoAt = 0, at = 1;
  // Descriptors are 32 bytes each, after a 32-byte file header, and a 0x0D byte ends the list.
  for (size_t d = 32; d + 32 <= headerLength && bytes[d] != 0x0D; d += 32) {
    const std::string name = kv::text::upper(std::string(bytes.c_str() + d));
    const size_t width = static_cast<uint8_t>(bytes[d + 16]);
    if (name == kv::text::upper(keyField)) keyAt = at, keyWidth = width;
    if (name == kv::text::upper(memoField)) memoAt = at;
    at += width;
  }
  ASSERT_TRUE(keyAt && memoAt) << keyField << " " << memoField;
  for (size_t row = headerLength; row + recordLength <= bytes.size(); row += recordLength) {
    if (bytes.compare(row + keyAt, key.size(), key) != 0 || key.size() > keyWidth) continue;
    const char past[4] = {'\xF0', '\xFF', '\xFF', '\x0F'};
    f.clear();
    // The position is absolute in the file, and a file stream needs a seek between reading and
    // writing.
    f.seekp(static_cast<std::streamoff>(row + memoAt));
    f.write(past, 4);
    return;
  }
  FAIL() << "no row " << key << " in " << table;
}

// Failures are thrown, because the ASSERT macros return from the function they stand in and can't
// be used in a constructor.
Installation::Installation(const std::string& mode, const std::string& tag) {
  const char* root = std::getenv("KV_TEST_TMP");
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string leaf = tag;
  if (info) leaf += std::string("_") + info->test_suite_name() + "_" + info->name();
  // Names of parameterised tests contain slashes, which would otherwise become nested folders:
  // "Modes/Ticket" turns into "Modes_Ticket".
  for (char& c : leaf)
    if (c == '/') c = '_';
  // The process id keeps test processes running side by side out of each other's folders.
  start_ = std::string(root ? root : "/tmp") + "/tickets/" + leaf + "_" + std::to_string(::getpid());
  std::filesystem::remove_all(start_);
  std::filesystem::create_directories(start_);
  kv::Status st = kv::schema::layOutInstallation(start_);
  if (!st.ok()) throw std::runtime_error("layout: " + st.message());
  // The run's databases opened the way the ticket form opens them.
  ctx_.startFolder = start_;
  for (const char* db : {"qz", "yq"})
    if (kv::Status o = kv::shell::openRunDatabase(ctx_, env_, db); !o.ok()) throw std::runtime_error(o.message());
  ws_ = std::make_unique<kv::Workspace>(&env_);
  ws_->setLockWait(kv::LockWait::forMs(3000));
  st = openTicketCursors(*ws_);
  if (!st.ok()) throw std::runtime_error("open: " + st.message());
  ctx_.normaliseMarks();
  ctx_.setmark(244, mode);
  ctx_.setmark(245, "A");
  ctx_.setDecimalGlobals();
  ctx_.messages = &messages_;
  ctx_.startFolder = start_;
  ctx_.tempFolder = start_ + "/tmp";
  std::filesystem::create_directories(ctx_.tempFolder);
  ctx_._xToday = *kv::Date::fromYmd(2024, 3, 5);
  // The time of day is given in milliseconds: 10 * 3600 * 1000 is ten in the morning. The system
  // date below lies five days after this date, so a result shows which of the two it came from.
  clock = kv::DateTime::fromParts(ctx_._xToday, 10 * 3600 * 1000);
  systemDate = *kv::Date::fromYmd(2024, 3, 10);
  options_.where = {dataFolder(), dataFolder()};
  options_.numbering.lockWait = kv::LockWait::forMs(5000);
  options_.log.folder = start_;
  options_.log.machineId = "pc1#tester";
  // The callbacks read the members at each call, so a test can assign clock or systemDate and have
  // later calls see the new value. They capture this, so the installation must outlive whatever
  // holds a copy of the options.
  options_.clock = [this] { return clock; };
  options_.systemDate = [this] { return systemDate; };
  rebuild();
}

// Makes a fresh command bar and controller over the same context, workspace, state and host, so
// stored data and open cursors carry over. The bar comes first because the controller is given a
// reference to it.
void Installation::rebuild() {
  bar_ = std::make_unique<framework::CommandBarLogic>(ctx_, state_, host_);
  ticket_ = std::make_unique<TicketController>(ctx_, *ws_, state_, *bar_, host_, options_);
}

// Takes things down in reverse order of dependence: the controller was given the workspace, and
// the workspace the environment. The folder goes last, and the error_code form keeps a failed
// removal from throwing out of the destructor.
Installation::~Installation() {
  ticket_.reset();
  ws_.reset();
  env_.closeAll();
  std::error_code ec;
  std::filesystem::remove_all(start_, ec);
}

// Works in a workspace of its own, so the controller's cursors are not used for the insert. An
// empty lastvisit leaves that field as append made it. A failed ASSERT leaves only this helper,
// and the calling test carries on unless it checks for a fatal failure.
void Installation::addCustomer(const std::string& ctmno, const std::string& lastvisit, const std::string& dtgno) {
  kv::Workspace other(&env_);
  auto c = other.useTable("qz!qzctm");
  ASSERT_TRUE(c.ok());
  ASSERT_TRUE((*c)->append().ok());
  ASSERT_TRUE((*c)->set("ctmno", kv::Value::text(ctmno)).ok());
  ASSERT_TRUE((*c)->set("gradeno", kv::Value::text("G0")).ok());
  if (!lastvisit.empty()) ASSERT_TRUE((*c)->set("lastvisit", typed(**c, "lastvisit", lastvisit)).ok());
  ASSERT_TRUE((*c)->set("dtgno", kv::Value::text(dtgno)).ok());
}

void Installation::addGoods(const std::string& goodno, const std::string& name, const std::string& listprice,
                            const std::string& cost) {
  kv::Workspace other(&env_);
  auto c = other.useTable("yq!goods");
  ASSERT_TRUE(c.ok());
  ASSERT_TRUE((*c)->append().ok());
  ASSERT_TRUE((*c)->set("goodno", kv::Value::text(goodno)).ok());
  ASSERT_TRUE((*c)->set("goodname", kv::Value::text(name)).ok());
  ASSERT_TRUE((*c)->set("listprice", typed(**c, "listprice", listprice)).ok());
  ASSERT_TRUE((*c)->set("scost", typed(**c, "scost", cost)).ok());
  ASSERT_TRUE((*c)->set("cost", typed(**c, "cost", cost)).ok());
}

void Installation::addRow(const std::string& table, const std::map<std::string, std::string>& fields) {
  kv::Workspace other(&env_);
  auto c = other.useTable(table);
  ASSERT_TRUE(c.ok()) << table;
  ASSERT_TRUE((*c)->append().ok());
  for (const auto& [field, value] : fields) ASSERT_TRUE((*c)->set(field, typed(**c, field, value)).ok()) << field;
}

// Changes only the fields given in the map. The customer must already exist: a seek that finds
// nothing fails the test before anything is set.
void Installation::updateCustomer(const std::string& ctmno, const std::map<std::string, std::string>& fields) {
  kv::Workspace other(&env_);
  kv::OpenOptions o;
  o.order = "qzctmn";
  auto c = other.useTable("qz!qzctm", o);
  ASSERT_TRUE(c.ok());
  ASSERT_TRUE((*c)->seek({kv::Value::text(ctmno)}, true).value()) << ctmno;
  for (const auto& [field, value] : fields) ASSERT_TRUE((*c)->set(field, typed(**c, field, value)).ok()) << field;
}

// Appends to the controller's own items cursor, unlike addRow, which opens a table separately.
// Price, cost and line number are taken as passed, so the caller keeps the numbering consistent.
void Installation::addLine(const std::string& goodno, const std::string& qty, const std::string& price,
                           const std::string& cost, int lineNo) {
  kv::Cursor* it = ticket_->items();
  ASSERT_TRUE(it->append().ok());
  ASSERT_TRUE(it->set("goodno", kv::Value::text(goodno)).ok());
  ASSERT_TRUE(it->set("tradeqty", typed(*it, "tradeqty", qty)).ok());
  ASSERT_TRUE(it->set("saleprice", typed(*it, "saleprice", price)).ok());
  ASSERT_TRUE(it->set("cost", typed(*it, "cost", cost)).ok());
  ASSERT_TRUE(it->set("line_no", kv::Value::decimal(kv::Decimal::fromInt(lineNo))).ok());
}

std::vector<std::string> Installation::storedTickets() {
  std::vector<std::string> out;
  eachLive(dataFolder() + "/qzcrm", [&](kv::Table& t, uint32_t r) { out.push_back(valueText(t.get(r, "tradeno").value())); });
  return out;
}

std::string Installation::storedHeader(const std::string& tradeno, const std::string& field) {
  std::string out = "<none>";
  eachLive(dataFolder() + "/qzcrm", [&](kv::Table& t, uint32_t r) {
    if (kv::text::equal(t.get(r, "tradeno").value().asText(), tradeno)) out = valueText(t.get(r, field).value());
  });
  return out;
}

std::string Installation::storedCustomer(const std::string& ctmno, const std::string& field) {
  std::string out = "<none>";
  eachLive(dataFolder() + "/qzctm", [&](kv::Table& t, uint32_t r) {
    if (kv::text::equal(t.get(r, "ctmno").value().asText(), ctmno)) out = valueText(t.get(r, field).value());
  });
  return out;
}

std::vector<StoredLine> Installation::storedLines(const std::string& tradeno) {
  std::vector<StoredLine> out;
  eachLive(dataFolder() + "/qzcitem", [&](kv::Table& t, uint32_t r) {
    if (!kv::text::equal(t.get(r, "tradeno").value().asText(), tradeno)) return;
    out.push_back({static_cast<int>(t.get(r, "line_no").value().asDecimal().toInt64()),
                   valueText(t.get(r, "goodno").value()), valueText(t.get(r, "tradeqty").value()),
                   valueText(t.get(r, "saleprice").value())});
  });
  // Record order need not be line order, so lines are sorted by number; the stable sort keeps
  // lines with equal numbers in record order.
  std::stable_sort(out.begin(), out.end(), [](const StoredLine& a, const StoredLine& b) { return a.lineNo < b.lineNo; });
  return out;
}

// A log table that does not exist yet counts as an empty log. Both spellings of the file name are
// tried, and cmdname is converted to UTF-8 so that tests can compare it with plain literals.
std::vector<LogRow> Installation::logRows() {
  std::vector<LogRow> out;
  if (!std::filesystem::exists(start_ + "/syskvlog.dbf") && !std::filesystem::exists(start_ + "/SYSKVLOG.DBF"))
    return out;
  std::string path = std::filesystem::exists(start_ + "/SYSKVLOG.DBF") ? start_ + "/SYSKVLOG" : start_ + "/syskvlog";
  eachLive(path, [&](kv::Table& t, uint32_t r) {
    out.push_back({valueText(t.get(r, "tradeno").value()), kv::big5::toUtf8(valueText(t.get(r, "cmdname").value())),
                   valueText(t.get(r, "okmark").value()), valueText(t.get(r, "sysname").value()),
                   valueText(t.get(r, "transnote").value())});
  });
  return out;
}

std::vector<std::vector<std::string>> Installation::rows(const std::string& table,
                                                         const std::vector<std::string>& fields) {
  std::vector<std::vector<std::string>> out;
  eachLive(dataFolder() + "/" + table, [&](kv::Table& t, uint32_t r) {
    std::vector<std::string> row;
    for (const std::string& f : fields) {
      auto v = t.get(r, f);
      // A field that can't be read yields "<error>" in its place, so the row keeps one entry per
      // requested field. Dates take the "20240305" form that typed accepts.
      row.push_back(!v.ok() ? "<error>" : v->kind() == kv::Value::Kind::kDate ? v->asDate().dtos() : valueText(*v));
    }
    out.push_back(std::move(row));
  });
  return out;
}

// Reads the controller's workspace at the record where that cursor now stands, not the table file.
std::string Installation::shown(const std::string& alias, const std::string& field) {
  auto v = ws_->cursor(alias)->get(field);
  return v.ok() ? valueText(v.value()) : "<error>";
}

// Returns early if a database or cursor fails to open, leaving ticket_ null, so callers need to
// check it before use.
Workstation::Workstation(Installation& in) {
  const std::string data = in.dataFolder();
  if (!env_.openDatabase(data + "/QZ").ok() || !env_.openDatabase(data + "/YQ").ok() || !env_.setCurrent("qz").ok())
    return;
  ws_ = std::make_unique<kv::Workspace>(&env_);
  ws_->setLockWait(kv::LockWait::unlimited());
  if (!openTicketCursors(*ws_).ok()) return;
  bar_ = std::make_unique<framework::CommandBarLogic>(in.ctx(), state_, host_);
  // The copied options still carry the clock callbacks of the installation, so both stations share
  // its time and it must outlive this object. Lock waits here are unlimited: this station waits
  // for a lock instead of giving up after a few seconds.
  TicketController::Options o = in.options();
  o.where = {data, data};
  o.numbering.lockWait = kv::LockWait::unlimited();
  o.log.folder = data;
  ticket_ = std::make_unique<TicketController>(in.ctx(), *ws_, state_, *bar_, host_, o);
}

// Appends a ticket row from a child process and waits for it to end. Returns 0 when the row was
// stored, 1 when a step failed and -1 when the child did not exit normally.
int otherProcessStoresTicket(const std::string& dataFolder, const std::string& tradeno) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int rc = 1;
    {
      // The inner block destroys the workspace and environment before _exit, which runs no
      // destructors. _exit also skips the exit handlers and buffered output the child inherited
      // from the test process.
      kv::Environment env;
      if (env.openDatabase(dataFolder + "/QZ").ok()) {
        kv::Workspace ws(&env);
        auto c = ws.useTable("qz!qzcrm");
        if (c.ok() && (*c)->append().ok() && (*c)->set("tradeno", kv::Value::text(tradeno)).ok()) rc = 0;
      }
    }
    ::_exit(rc);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace kv::tickets::testing
