/*
 * Carries a user's rights rows as RightsRow values between the rights cursor, the saved table and
 * the shipped menu list. A new user's rows come straight from the menu list; a re-sync compares
 * the cursor with that list and, when they differ, rebuilds the rows from the saved table. Both
 * put their rows in through appendRights and, like the packing before a save, change the cursor
 * but leave sending it to the caller. The delete alone sends, within its own transaction. The
 * functions share the cursor's position, so each walk starts with goTop.
 */
#include "admin/users_logic.h"

#include "admin/table_rows.h"
#include "engine/text.h"
#include "engine/field_values.h"
#include "engine/workspace.h"
#include "shell/table_access.h"

namespace kv::admin {
namespace {

// The number is not padded: 0 gives "ok0" and 12 gives "ok12".
std::string tickField(int i) { return "ok" + std::to_string(i); }

// The rights row at the cursor; a field that cannot be read fails the row.
kv::Result<RightsRow> currentRights(kv::Cursor& items) {
  RightsRow r;
  kv::Result<std::string> funno = kv::readText(items, "funno");
  kv::Result<std::string> funname = kv::readText(items, "funname");
  kv::Result<std::string> rem = kv::readText(items, "rem");
  kv::Result<int64_t> menucol = kv::readWhole(items, "menucol");
  kv::Result<int64_t> menurow = kv::readWhole(items, "menurow");
  // All five reads are checked before any is dereferenced below; with several failures the first
  // in this list is returned.
  for (const kv::Status& st : {funno.status(), funname.status(), rem.status(), menucol.status(), menurow.status()})
    if (!st.ok()) return st;
  r.funno = std::move(*funno);
  r.funname = std::move(*funname);
  r.rem = std::move(*rem);
  r.menucol = static_cast<int>(*menucol);
  r.menurow = static_cast<int>(*menurow);
  for (int i = 0; i < kRights; ++i) {
    kv::Result<bool> tick = kv::readBool(items, tickField(i));
    if (!tick.ok()) return tick.status();
    r.ok[i] = *tick;
  }
  return r;
}

// True in the per-user login, where rebuildRows is to clear the ticks of a function it cannot
// match; false in single password mode.
bool clearUnmatched(const shell::RuntimeContext& ctx) { return !shell::singlePasswordMode(ctx); }

}  // namespace

kv::Result<std::vector<RightsRow>> cursorRights(kv::Cursor& items) {
  std::vector<RightsRow> rows;
  KV_RETURN_IF_ERROR(items.goTop());
  while (!items.eof()) {
    kv::Result<RightsRow> r = currentRights(items);
    if (!r.ok()) return r.status();
    rows.push_back(std::move(*r));
    KV_RETURN_IF_ERROR(items.skip(1));
  }
  return rows;
}

// Stops at the first failure, leaving the rows appended so far in the cursor.
kv::Status appendRights(kv::Cursor& items, const std::vector<RightsRow>& rows) {
  for (const RightsRow& r : rows) {
    KV_RETURN_IF_ERROR(items.append());
    KV_RETURN_IF_ERROR(items.set("funno", kv::Value::text(r.funno)));
    KV_RETURN_IF_ERROR(items.set("funname", kv::Value::text(r.funname)));
    KV_RETURN_IF_ERROR(items.set("rem", kv::Value::text(r.rem)));
    KV_RETURN_IF_ERROR(items.set("menucol", kv::Value::decimal(kv::Decimal::fromInt(r.menucol))));
    KV_RETURN_IF_ERROR(items.set("menurow", kv::Value::decimal(kv::Decimal::fromInt(r.menurow))));
    for (int i = 0; i < kRights; ++i) KV_RETURN_IF_ERROR(items.set(tickField(i), kv::Value::boolean(r.ok[i])));
  }
  return kv::Status::Ok();
}

// Reads the table itself rather than the cursor, so ticks changed on screen but not yet saved do
// not show up here. The remark and menu position are not read and keep their defaults.
kv::Result<std::vector<RightsRow>> savedRights(const shell::RuntimeContext& ctx, std::string_view logno) {
  auto opened = shell::openfile(ctx, "qz!useritem");
  if (!opened.ok()) return opened.status();
  kv::Table& t = *opened.value();
  const std::string user = kv::text::rtrim(logno);
  std::vector<RightsRow> rows;
  for (uint32_t rec = 0;;) {
    auto next = t.nextLive(rec);
    if (!next.ok()) return next.status();
    // Record 0 serves both as the start of the walk and as nextLive's answer when no live record
    // is left.
    if ((rec = next.value()) == 0) break;
    auto raw = t.readRecord(rec);
    if (!raw.ok()) return raw.status();
    auto who = textField(t, raw.value(), "logno");
    if (!who.ok()) return who.status();
    // Both sides lose their trailing blanks, so "A01" matches a stored "A01" filled out to the
    // field's width.
    if (kv::text::rtrim(who.value()) != user) continue;
    RightsRow r;
    auto funno = textField(t, raw.value(), "funno");
    auto funname = textField(t, raw.value(), "funname");
    if (!funno.ok()) return funno.status();
    if (!funname.ok()) return funname.status();
    r.funno = funno.value();
    r.funname = funname.value();
    for (int i = 0; i < kRights; ++i) {
      auto tick = boolField(t, raw.value(), tickField(i));
      if (!tick.ok()) return tick.status();
      r.ok[i] = tick.value();
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

kv::Status newUserRights(shell::RuntimeContext& ctx, kv::Cursor& items) {
  ctx.msgbox(std::string(kArrangingMessage));
  auto menu = readMenuitem(ctx);
  // The list is read before anything is appended, so a failed read leaves the cursor as it was.
  if (!menu.ok()) return menu.status();
  KV_RETURN_IF_ERROR(appendRights(items, newUserRows(menu.value())));
  return items.goTop();
}

kv::Result<bool> resyncUserRights(shell::RuntimeContext& ctx, kv::Cursor& items, std::string_view logno) {
  ctx.msgbox(std::string(kCheckingMessage));
  auto menu = readMenuitem(ctx);
  if (!menu.ok()) return menu.status();
  auto current = cursorRights(items);
  if (!current.ok()) return current.status();
  if (!rowsOutOfDate(current.value(), menu.value())) {
    ctx.msgbox(std::string(kResyncDoneMessage));
    KV_RETURN_IF_ERROR(items.goTop());
    return false;
  }
  // Fetched before the rows are deleted: if this read fails, the cursor still holds its old rows.
  auto saved = savedRights(ctx, logno);
  if (!saved.ok()) return saved.status();
  KV_RETURN_IF_ERROR(items.goTop());
  while (!items.eof()) {
    KV_RETURN_IF_ERROR(items.deleteRow());
    KV_RETURN_IF_ERROR(items.skip(1));
  }
  // Appending comes after the delete walk has ended; otherwise that walk would reach the new rows
  // and delete them too.
  KV_RETURN_IF_ERROR(appendRights(items, rebuildRows(saved.value(), menu.value(), clearUnmatched(ctx))));
  ctx.msgbox(std::string(kResyncedMessage));
  KV_RETURN_IF_ERROR(items.goTop());
  return true;
}

// Two passes over the cursor: the first collects the ticks, the second writes the packed text.
// Rows are paired by position, so both passes must meet the same rows in the same order.
kv::Status prepareRightsForSave(kv::Cursor& items, std::string_view logno) {
  auto rows = cursorRights(items);
  if (!rows.ok()) return rows.status();
  KV_RETURN_IF_ERROR(items.goTop());
  for (const RightsRow& r : rows.value()) {
    if (items.eof()) break;
    KV_RETURN_IF_ERROR(items.set("usright", kv::Value::text(packRights(r.ok))));
    KV_RETURN_IF_ERROR(items.set("logno", kv::Value::text(logno)));
    KV_RETURN_IF_ERROR(items.set("logid", kv::Value::text("")));
    KV_RETURN_IF_ERROR(items.skip(1));
  }
  return items.goTop();
}

kv::Status deleteUserWithRights(kv::Cursor& users, kv::Cursor& items) {
  kv::Workspace& ws = users.workspace();
  // Re-fills the rows for the current user first, so the walk below does not work on a list left
  // from an earlier one.
  KV_RETURN_IF_ERROR(items.requery());
  KV_RETURN_IF_ERROR(items.goTop());
  while (!items.eof()) {
    KV_RETURN_IF_ERROR(items.deleteRow());
    KV_RETURN_IF_ERROR(items.skip(1));
  }
  KV_RETURN_IF_ERROR(users.deleteRow());
  // From here each step runs only if the one before succeeded, and st keeps the first failure for
  // the return.
  kv::Status st = ws.begin();
  if (st.ok()) st = users.send(kv::Scope::kCurrentRow, true);
  if (st.ok()) st = items.send(kv::Scope::kAllRows, true);
  if (st.ok()) st = ws.commit();
  if (!st.ok()) {
    // A failed begin leaves no transaction to roll back, hence the test. The results of the undo
    // steps are dropped so that the first fault is the one reported.
    if (ws.inTransaction()) (void)ws.rollback();
    (void)users.revert(kv::Scope::kAllRows);
    (void)items.revert(kv::Scope::kAllRows);
  }
  return st;
}

std::optional<std::string> passwordToStore(std::string_view box, int iterations) {
  // Three blanks trim to nothing and give nullopt, which lets the caller tell "keep the password"
  // from a new hash.
  if (kv::text::trim(box).empty()) return std::nullopt;
  return shell::hashPassword(box, iterations);
}

}  // namespace kv::admin
