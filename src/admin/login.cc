/*
 * Decides whether a typed identity and password are admitted, and loads the user's settings and
 * rights into the runtime context. attemptLogin either checks the single password of the settings
 * or walks the service tables: the user row, the rights rows and, when data groups are on, the
 * group row. The table helpers share eachRow and hand faults back as a status, which becomes a
 * kFault result. In the per-user path every read that can refuse the login comes before the
 * password conversion and the first write to the context, and that order must be kept.
 * consoleCredentialAdmits runs the same attempt and then looks at the rights it loaded.
 */
#include "admin/login.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "admin/data_groups.h"
#include "admin/table_rows.h"
#include "admin/user_rights.h"
#include "engine/text.h"
#include "shell/settings_positions.h"
#include "shell/table_access.h"

namespace kv::admin {
namespace {

LoginAttempt refused(LoginOutcome o, std::string_view message) { return {o, std::string(message), false}; }
// The leading "W" is added here because a status message has none, while the refusal constants
// already carry theirs.
LoginAttempt fault(const kv::Status& st) { return {LoginOutcome::kFault, "W" + st.message(), false}; }

// Equal without an early exit over the longer length.
bool sameBytes(std::string_view a, std::string_view b) {
  size_t n = std::max(a.size(), b.size());
  // A length difference is recorded up front because the loop pads the shorter text with zero
  // bytes: without it, "ab" and "ab" plus a zero byte would compare as equal.
  unsigned diff = a.size() == b.size() ? 0u : 1u;
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    diff |= x ^ y;
  }
  return diff == 0;
}

// Each live row of the table, with its record number; stops at the first
// fault or when `row` returns false.
kv::Status eachRow(kv::Table& t, const std::function<bool(uint32_t, const std::string&)>& row) {
  // Record number 0 serves as both the start value and the end mark: nextLive(0) asks for the
  // first live row, and a returned 0 means no more rows.
  for (uint32_t rec = 0;;) {
    auto next = t.nextLive(rec);
    if (!next.ok()) return next.status();
    if ((rec = next.value()) == 0) return kv::Status::Ok();
    auto raw = t.readRecord(rec);
    if (!raw.ok()) return raw.status();
    // Stopping early is not a fault, so the status is Ok here too; a callback that stops because
    // of an error must keep that error itself.
    if (!row(rec, raw.value())) return kv::Status::Ok();
  }
}

// The values of one user row, copied out so that they outlive the walk. `logid` is kept exactly as
// read, because convertClearPassword compares it with a second read to detect a change.
struct UserRow {
  uint32_t recno = 0;
  std::string record;
  std::string logid, salesno, dtgno;
  int64_t dtgmark = 0;
  // The cost switch; an older table without the field shows costs.
  int64_t costmark = 1;
};

// Returns the first live row that matches, or nullopt when there is none. Faults come from two
// places: `st` holds those of the walk, `bad` those of reading a field inside the callback.
kv::Result<std::optional<UserRow>> findUser(kv::Table& t, const std::string& user) {
  std::optional<UserRow> found;
  kv::Status bad;
  kv::Status st = eachRow(t, [&](uint32_t rec, const std::string& raw) {
    auto logno = textField(t, raw, "logno");
    // The comma expression saves the fault in `bad` and then returns false to end the walk.
    if (!logno.ok()) return (bad = logno.status(), false);
    if (kv::text::rtrim(logno.value()) != user) return true;
    UserRow u;
    u.recno = rec;
    u.record = raw;
    auto logid = textField(t, raw, "logid");
    auto salesno = textField(t, raw, "salesno");
    auto dtgno = textField(t, raw, "dtgno");
    auto dtgmark = numberField(t, raw, "dtgmark");
    for (const kv::Status* s : {&logid.status(), &salesno.status(), &dtgno.status(), &dtgmark.status()})
      if (!s->ok()) return (bad = *s, false);
    u.logid = logid.value();
    u.salesno = salesno.value();
    u.dtgno = dtgno.value();
    u.dtgmark = dtgmark.value();
    if (t.fieldIndex("costmark") >= 0) {
      auto costmark = numberField(t, raw, "costmark");
      if (!costmark.ok()) return (bad = costmark.status(), false);
      u.costmark = costmark.value();
    }
    found = std::move(u);
    return false;
  });
  if (!st.ok()) return st;
  if (!bad.ok()) return bad;
  return found;
}

// Replaces the clear password (or older hash) of the user's row by its hash, when the field
// can hold the hash (an older table with a narrow field keeps the clear
// value: a cut hash would lock the user out).
bool convertClearPassword(const shell::RuntimeContext& ctx, kv::Table& t, const UserRow& u,
                          std::string_view password, int iterations) {
  int field = t.fieldIndex("logid");
  std::string hash = shell::hashPassword(password, iterations);
  if (field < 0 || hash.empty() || t.layout().fields[field].length < hash.size()) return false;
  // When the row cannot be locked the old value simply stays; the login is admitted all the same,
  // and the next one tries again.
  if (!shell::lockrdb(ctx, t, u.recno).ok()) return false;
  bool done = false;
  // The row is read again under the lock, so the record written back also carries changes made to
  // its other fields since findUser read it.
  auto raw = t.readRecord(u.recno);
  if (raw.ok()) {
    std::string record = raw.value();
    // Only the row as it was read: another workstation may have set a new
    // password meanwhile.
    auto now = textField(t, record, "logid");
    if (now.ok() && now.value() == u.logid && t.set(record, field, kv::Value::text(hash)).ok())
      done = t.writeRecord(u.recno, record).ok() && t.flush().ok();
  }
  (void)t.unlockRecord(u.recno);
  // True only when the field was set, the record written and the table flushed.
  return done;
}

struct RightsEntry {
  int pad, bar;
  std::string usright;
};

// `anyRow` is kept apart from the list because rows with an unknown function number are skipped: a
// user who has only such rows gets an empty list, yet does not count as having no rights rows.
kv::Result<std::vector<RightsEntry>> readRights(kv::Table& t, const std::string& user, bool& anyRow) {
  std::vector<RightsEntry> out;
  kv::Status bad;
  anyRow = false;
  kv::Status st = eachRow(t, [&](uint32_t, const std::string& raw) {
    auto logno = textField(t, raw, "logno");
    if (!logno.ok()) return (bad = logno.status(), false);
    if (kv::text::rtrim(logno.value()) != user) return true;
    anyRow = true;
    auto funno = textField(t, raw, "funno");
    auto usright = textField(t, raw, "usright");
    if (!funno.ok()) return (bad = funno.status(), false);
    if (!usright.ok()) return (bad = usright.status(), false);
    if (auto pos = funnoPosition(funno.value())) out.push_back({pos->first, pos->second, usright.value()});
    return true;
  });
  if (!st.ok()) return st;
  if (!bad.ok()) return bad;
  return out;
}

// The member list of the group whose code equals `code` (trimmed); nullopt
// when the group has no row.
kv::Result<std::optional<std::string>> groupMembers(const shell::RuntimeContext& ctx, const std::string& code) {
  auto opened = shell::openfile(ctx, "qz!dtg");
  if (!opened.ok()) {
    // A missing group table is treated like a group without a row, not as a fault that would stop
    // the login.
    if (opened.status().code() == kv::Code::kNotFound) return std::optional<std::string>();
    return opened.status();
  }
  kv::Table& t = *opened.value();
  std::optional<std::string> members;
  kv::Status bad;
  kv::Status st = eachRow(t, [&](uint32_t, const std::string& raw) {
    auto dtgno = textField(t, raw, "dtgno");
    if (!dtgno.ok()) return (bad = dtgno.status(), false);
    if (kv::text::trim(dtgno.value()) != code) return true;
    auto list = textField(t, raw, "dtglist");
    if (!list.ok()) return (bad = list.status(), false);
    members = list.value();
    return false;
  });
  if (!st.ok()) return st;
  if (!bad.ok()) return bad;
  return members;
}

}  // namespace

bool isPasswordHash(std::string_view stored) { return shell::isPasswordHash(stored); }

LoginAttempt attemptLogin(shell::RuntimeContext& ctx, std::string_view userTyped, std::string_view passwordTyped,
                          int iterations) {
  // The typed identity loses blanks on both sides, the stored one only trailing blanks: typed "
  // amy " finds a stored "amy   ".
  const std::string user = kv::text::trim(userTyped);
  const std::string password = kv::text::trim(passwordTyped);

  if (shell::singlePasswordMode(ctx)) {
    if (!shell::checkSinglePassword(ctx, user, password)) return refused(LoginOutcome::kWrongPassword, kWrongPassword);
    ctx._xNowuser = user;
    LoginAttempt out{LoginOutcome::kAdmitted, {}, false};
    // An older PBKDF2 hash is replaced now that the password is known; when
    // the settings cannot be saved the old hash stays and still admits.
    if (shell::upgradeSinglePasswordHash(ctx, password, iterations)) out.converted = ctx.saveSettings().ok();
    return out;
  }

  auto users = shell::openfile(ctx, "qz!usermark");
  if (!users.ok()) return fault(users.status());
  auto found = findUser(*users.value(), user);
  if (!found.ok()) return fault(found.status());
  if (!found.value()) return refused(LoginOutcome::kNoUser, kNoSuchUser);
  const UserRow& u = *found.value();

  bool convert = false;
  if (isPasswordHash(u.logid)) {
    if (!shell::verifyPassword(kv::text::trim(u.logid), password))
      return refused(LoginOutcome::kWrongPassword, kWrongPassword);
    // An older installation's PBKDF2 hash is replaced by the new form.
    convert = shell::isLegacyPasswordHash(u.logid);
  } else {
    // The empty test is needed because a blank stored password trims to nothing and would
    // otherwise equal an empty typed one.
    if (password.empty() || !sameBytes(kv::text::rtrim(u.logid), password))
      return refused(LoginOutcome::kWrongPassword, kWrongPassword);
    convert = true;
  }

  auto items = shell::openfile(ctx, "qz!useritem");
  if (!items.ok()) return fault(items.status());
  bool anyRow = false;
  auto rights = readRights(*items.value(), user, anyRow);
  if (!rights.ok()) return fault(rights.status());
  if (!anyRow) return refused(LoginOutcome::kNoRights, kNoRightsRows);

  std::optional<std::string> members;
  // Grouping needs both the switch and a non-blank group code; otherwise the group table is not
  // even opened.
  const bool grouped = shell::dataGroupsOn(ctx) && !kv::text::trim(u.dtgno).empty();
  if (grouped) {
    auto m = groupMembers(ctx, kv::text::trim(u.dtgno));
    if (!m.ok()) return fault(m.status());
    members = m.value();
  }

  LoginAttempt out{LoginOutcome::kAdmitted, {}, false};
  // Converting comes after the last possible refusal, so a user turned away for lack of rights
  // rows keeps the old stored password. A failed conversion only leaves `converted` false.
  if (convert) out.converted = convertClearPassword(ctx, *users.value(), u, password, iterations);

  ctx._xNowuser = user;
  ctx._xPuser = u.salesno;
  ctx._xCgmark = static_cast<int>(u.dtgmark);
  // Reduced to 0 or 1: a stored 5 gives 1, and so does a table without the field, through the
  // default in UserRow.
  ctx._xnCostmark = u.costmark == 0 ? 0 : 1;
  ctx._xDtgmark = grouped ? 1 : 0;
  // Without a group these are emptied rather than left alone, so values of an earlier login do not
  // carry over.
  ctx._xNowdtgno = grouped ? u.dtgno : std::string();
  ctx._xDtglist = grouped ? buildDtglist(u.dtgno, members) : std::string();
  // Clearing first removes the strings of an earlier user from positions this user has no row for.
  // The entries are then applied in table order, which is what lets a later row replace an earlier
  // one.
  ctx.clearUr();
  for (const RightsEntry& e : rights.value()) ctx.setUr(e.pad, e.bar, e.usright);
  return out;
}

bool consoleCredentialAdmits(shell::RuntimeContext& ctx, std::string_view user, std::string_view password,
                             int iterations) {
  const LoginAttempt a = attemptLogin(ctx, user, password, iterations);
  if (a.outcome != LoginOutcome::kAdmitted) return false;
  // In single-password mode no rights were loaded, so that mode is tested first and the rights
  // checks are skipped. Otherwise both positions must allow use.
  return shell::singlePasswordMode(ctx) || (mayDo(ctx, 8, 3, 1) && mayDo(ctx, 8, 4, 1));
}

}  // namespace kv::admin
