/*
 * Drives the users form's data logic without a window: a pair of buffered cursors, one on the user
 * and one on that user's rights rows, is changed through the logic functions and then written in a
 * single transaction. Each set of cursors lives in its own block, so the checks after it and the
 * next block work from stored data. Results are read back from the table columns and through a
 * sign-in, which loads the stored rights into the context that ur() reads.
 */
#include "admin/users_logic.h"

#include <gtest/gtest.h>

#include "admin/admin_util.h"
#include "admin/login.h"
#include "engine/dbc.h"
#include "engine/workspace.h"
#include "schema/catalog.h"
#include "schema/menuitem.h"

namespace kv::admin {
namespace {

using testing::Installation;
using testing::kTestIterations;

// The users form's two cursors over an installation.
struct UsersCursors {
  // Uses EXPECT throughout because gtest's ASSERT macros return from the function and do not
  // compile in a constructor.
  explicit UsersCursors(Installation& inst) {
    kv::Status db = inst.openAsForm(env, "qz");  // as the form opens it
    EXPECT_TRUE(db.ok()) << db.message();
    ws = std::make_unique<kv::Workspace>(&env);
    const schema::DatabaseDef& qz = schema::qzCatalog();
    kv::OpenOptions row;
    // Row buffering is enough for the single user record, while the rights rows need table
    // buffering: many of them change together and wait for save() to send them with kAllRows.
    row.buffering = kv::Buffering::kOptimisticRow;
    auto u = ws->useView(*schema::findView(qz, kUsersAlias), row);
    EXPECT_TRUE(u.ok()) << u.status().message();
    kv::OpenOptions table;
    table.buffering = kv::Buffering::kOptimisticTable;
    auto i = ws->useView(*schema::findView(qz, kRightsAlias), table);
    EXPECT_TRUE(i.ok()) << i.status().message();
    users = u.value();
    items = i.value();
  }
  // The command bar's save of a header with its rows, forced.
  void save() {
    // Both cursors are sent inside one transaction, and the commit is reached only when both sends
    // succeeded. A failing ASSERT leaves save() alone; the calling test carries on.
    ASSERT_TRUE(ws->begin().ok());
    kv::Status a = users->send(kv::Scope::kCurrentRow, true);
    kv::Status b = items->send(kv::Scope::kAllRows, true);
    ASSERT_TRUE(a.ok()) << a.message();
    ASSERT_TRUE(b.ok()) << b.message();
    ASSERT_TRUE(ws->commit().ok());
  }
  // Declared before ws because the workspace is given its address: members are destroyed in
  // reverse order, so the workspace goes first.
  kv::Environment env;
  std::unique_ptr<kv::Workspace> ws;
  // Both pointers come from views opened in ws and are not deleted here.
  kv::Cursor* users = nullptr;
  kv::Cursor* items = nullptr;
};

void setMenuName(Installation& inst, const std::string& funno, const std::string& name) {
  auto t = kv::Table::open(inst.folder + "/lib/MENUITEM.DBF", kv::Table::Mode::kShared);
  ASSERT_TRUE(t.ok());
  // Record numbers start at 1, so the last one equals recordCount().
  for (uint32_t rec = 1; rec <= t.value()->recordCount(); ++rec) {
    auto raw = t.value()->readRecord(rec);
    ASSERT_TRUE(raw.ok());
    auto f = t.value()->get(raw.value(), t.value()->fieldIndex("funno"));
    // Only the first five characters are compared, the length of a code such as "08-03"; a longer
    // funno would never match.
    if (f.value().asText().substr(0, 5) != funno) continue;
    std::string r = raw.value();
    ASSERT_TRUE(t.value()->set(r, "funname", kv::Value::text(name)).ok());
    ASSERT_TRUE(t.value()->writeRecord(rec, r).ok());
  }
  ASSERT_TRUE(t.value()->close().ok());
}

void addMenuRow(Installation& inst, const std::string& funno, const std::string& name) {
  auto t = kv::Table::open(inst.folder + "/lib/MENUITEM.DBF", kv::Table::Mode::kShared);
  ASSERT_TRUE(t.ok());
  // Starts from a blank record, so fields other than funno and funname stay blank.
  std::string r = t.value()->blankRecord();
  ASSERT_TRUE(t.value()->set(r, "funno", kv::Value::text(funno)).ok());
  ASSERT_TRUE(t.value()->set(r, "funname", kv::Value::text(name)).ok());
  ASSERT_TRUE(t.value()->append(r).ok());
  ASSERT_TRUE(t.value()->close().ok());
}

TEST(UsersForm, NewUserSavedWithEveryRightThenResyncedAfterTheListChanged) {
  Installation inst("users");
  const size_t shipped = schema::menuitemRows().size();
  {
    UsersCursors c(inst);
    ASSERT_TRUE(c.users->append().ok());
    ASSERT_TRUE(c.users->set("logno", kv::Value::text("amy")).ok());
    ASSERT_TRUE(c.items->requery().ok());
    ASSERT_TRUE(newUserRights(inst.ctx, *c.items).ok());
    std::optional<std::string> pw = passwordToStore("  pw  ", kTestIterations);
    ASSERT_TRUE(pw.has_value());
    ASSERT_TRUE(c.users->set("logid", kv::Value::text(*pw)).ok());
    ASSERT_TRUE(prepareRightsForSave(*c.items, "amy").ok());
    c.save();
  }
  EXPECT_EQ(inst.column("useritem", "usright"), std::vector<std::string>(shipped, "1111111111"));
  EXPECT_EQ(inst.column("useritem", "logno"), std::vector<std::string>(shipped, "amy"));
  EXPECT_EQ(inst.column("useritem", "logid"), std::vector<std::string>(shipped, ""));
  EXPECT_EQ(attemptLogin(inst.ctx, "amy", "pw", kTestIterations).outcome, LoginOutcome::kAdmitted);
  // Menu position (8,3) is the function stored as "08-03". The sign-in above must come first, as
  // it loads these rights.
  EXPECT_EQ(inst.ctx.ur(8, 3), shell::RightsCell("1111111111"));

  // Nothing changed: the edit keeps the rows.
  inst.messages.clear();
  {
    UsersCursors c(inst);
    ASSERT_TRUE(c.items->requery().ok());
    auto r = resyncUserRights(inst.ctx, *c.items, "amy");
    ASSERT_TRUE(r.ok());
    // False means that no row had to change; the message is still shown, with a different text
    // from the one after a real resync.
    EXPECT_FALSE(r.value());
    EXPECT_FALSE(c.items->hasChanges());
  }
  EXPECT_EQ(inst.messages.lines().back(), std::string(kResyncDoneMessage));

  // Clear a right of (8,4), then rename (8,3) and add (8,12) in the shipped list.
  {
    UsersCursors c(inst);
    ASSERT_TRUE(c.items->requery().ok());
    ASSERT_TRUE(c.items->locate(kv::Predicate::equals("funno", kv::Value::text("08-04"))).value());
    // Clearing ok4 shows up as the fifth character of the stored rights: "1111111111" becomes
    // "1111011111", which the sign-in at the end finds.
    ASSERT_TRUE(c.items->set("ok4", kv::Value::boolean(false)).ok());
    ASSERT_TRUE(prepareRightsForSave(*c.items, "amy").ok());
    c.save();
  }
  // The list changes only after amy's rows are stored, so the next resync finds one name that no
  // longer matches and one function without a row.
  setMenuName(inst, "08-03", "Renamed");
  addMenuRow(inst, "08-12", "Added");
  inst.messages.clear();
  {
    UsersCursors c(inst);
    ASSERT_TRUE(c.items->requery().ok());
    auto r = resyncUserRights(inst.ctx, *c.items, "amy");
    ASSERT_TRUE(r.ok()) << r.status().message();
    EXPECT_TRUE(r.value());
    ASSERT_TRUE(prepareRightsForSave(*c.items, "amy").ok());
    c.save();
  }
  EXPECT_EQ(inst.messages.lines().back(), std::string(kResyncedMessage));
  // Only "08-12" adds a row; the renamed "08-03" still has exactly one, although it lost its
  // rights.
  EXPECT_EQ(inst.column("useritem", "usright").size(), shipped + 1);
  ASSERT_EQ(attemptLogin(inst.ctx, "amy", "pw", kTestIterations).outcome, LoginOutcome::kAdmitted);
  EXPECT_EQ(inst.ctx.ur(8, 3), shell::RightsCell("0000000000"));   // renamed: not granted
  EXPECT_EQ(inst.ctx.ur(8, 12), shell::RightsCell("0000000000"));  // added: not granted
  EXPECT_EQ(inst.ctx.ur(8, 4), shell::RightsCell("1111011111"));   // kept by name
  EXPECT_EQ(inst.ctx.ur(1, 1), shell::RightsCell("1111111111"));
}

TEST(UsersForm, DeletingAUserDeletesItsRightsRows) {
  Installation inst("deluser");
  const std::string hash = shell::hashPassword("p", kTestIterations);
  inst.addUser("amy", hash);
  inst.addUser("bob", hash);
  // The rows of the two users alternate in the table, so the delete has to pick amy's out from
  // between bob's.
  for (const char* f : {"01-01", "01-02"}) {
    inst.addRight("amy", f, "1111111111");
    inst.addRight("bob", f, "1111111111");
  }
  inst.ctx.setmark(76, "1");  // a setting that would keep item rows elsewhere
  {
    UsersCursors c(inst);
    ASSERT_TRUE(c.users->goTop().ok());  // amy, first in identity order
    // Works on the current user row, hence the goTop() before it. No save() follows: the deletion
    // must already be stored when the block ends.
    ASSERT_TRUE(deleteUserWithRights(*c.users, *c.items).ok());
  }
  EXPECT_EQ(inst.column("usermark", "logno"), (std::vector<std::string>{"bob"}));
  EXPECT_EQ(inst.column("useritem", "logno"), (std::vector<std::string>{"bob", "bob"}));
  EXPECT_EQ(attemptLogin(inst.ctx, "amy", "p", kTestIterations).outcome, LoginOutcome::kNoUser);
  EXPECT_EQ(attemptLogin(inst.ctx, "bob", "p", kTestIterations).outcome, LoginOutcome::kAdmitted);
}

TEST(UsersForm, PasswordBox) {
  EXPECT_FALSE(passwordToStore("", kTestIterations).has_value());
  EXPECT_FALSE(passwordToStore("    ", kTestIterations).has_value());  // keeps the stored one
  std::optional<std::string> h = passwordToStore(" ab ", kTestIterations);
  ASSERT_TRUE(h.has_value());
  EXPECT_TRUE(isPasswordHash(*h));
  // The surrounding spaces are dropped before hashing, so "ab" verifies. This needs
  // verifyPassword, since two hashes of the same password differ.
  EXPECT_TRUE(shell::verifyPassword(*h, "ab"));
  EXPECT_NE(*h, *passwordToStore("ab", kTestIterations));  // salted
}

}  // namespace
}  // namespace kv::admin
