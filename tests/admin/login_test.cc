/*
 * Checks login attempts in two modes: against the user and rights rows of the tables, and against
 * one identity and password held in the settings. The tests seed an installation, call
 * attemptLogin, and then look at the outcome, at what was loaded into the shared runtime context,
 * and at the password as it is stored afterwards. The context carries over from one attempt to the
 * next, so several tests preset its fields to tell a value that was loaded from one that was left
 * alone.
 */
#include "admin/login.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "admin/admin_util.h"
#include "admin/user_rights.h"
#include "engine/text.h"
#include "shell/single_password.h"

namespace kv::admin {
namespace {

using testing::Installation;
using testing::kTestIterations;

// Reads the raw bytes of a table file, so text left in a deleted row or an unused part is found
// too, which a read through the table would not show.
std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(PerUserLogin, RefusalsInTheirOrderAndAdmission) {
  Installation inst("peruser");
  inst.addUser("abc", shell::hashPassword("pw1", kTestIterations), "S01");
  // This user gets no rights row, so the correct password takes it as far as the last check, where
  // it is refused with kNoRights.
  inst.addUser("nopriv", shell::hashPassword("pw2", kTestIterations));
  inst.addUser("", shell::hashPassword("pw3", kTestIterations));
  inst.addRight("abc", "01-01", "1111111111");
  inst.addRight("", "01-01", "1111111111");

  struct Case {
    const char* user;
    const char* pwd;
    LoginOutcome outcome;
    std::string_view message;
  };
  const Case cases[] = {
      {"abc", "pw1", LoginOutcome::kAdmitted, ""},
      {"  abc ", " pw1  ", LoginOutcome::kAdmitted, ""},  // both trimmed
      {"ab", "pw1", LoginOutcome::kNoUser, kNoSuchUser},  // only the beginning of an identity
      {"ABC", "pw1", LoginOutcome::kNoUser, kNoSuchUser},  // letter case counts
      {"zzz", "bad", LoginOutcome::kNoUser, kNoSuchUser},  // not found before a wrong password
      {"abc", "PW1", LoginOutcome::kWrongPassword, kWrongPassword},
      {"abc", "", LoginOutcome::kWrongPassword, kWrongPassword},
      {"abc", "pw1x", LoginOutcome::kWrongPassword, kWrongPassword},
      {"nopriv", "wrong", LoginOutcome::kWrongPassword, kWrongPassword},  // password before rights
      {"nopriv", "pw2", LoginOutcome::kNoRights, kNoRightsRows},
      {"", "pw3", LoginOutcome::kAdmitted, ""},  // a blank identity finds only a blank one
  };
  for (const Case& c : cases) {
    shell::RuntimeContext& ctx = inst.ctx;
    // A marker that no row holds, so a field left alone can be told from one that was loaded with
    // a blank.
    ctx._xPuser = "before";
    ctx._xNowuser = "before";
    LoginAttempt a = attemptLogin(ctx, c.user, c.pwd, kTestIterations);
    SCOPED_TRACE(std::string(c.user) + "/" + c.pwd);
    EXPECT_EQ(a.outcome, c.outcome);
    EXPECT_EQ(a.message, c.message);
    // Expected after refusals and admissions alike: the typed password does not stay in the
    // context.
    EXPECT_TRUE(ctx._xNowpwd.empty());
    if (c.outcome == LoginOutcome::kAdmitted) {
      EXPECT_EQ(ctx._xNowuser, kv::text::trim(c.user));
    } else {
      // Nothing loaded, not even the typed identity: the log rows never name it.
      EXPECT_EQ(ctx._xPuser, "before");
      EXPECT_EQ(ctx._xNowuser, "before");
    }
  }
  // The cases end with the blank identity, so abc logs in once more to load its own S01.
  LoginAttempt a = attemptLogin(inst.ctx, "abc", "pw1", kTestIterations);
  ASSERT_EQ(a.outcome, LoginOutcome::kAdmitted);
  EXPECT_EQ(kv::text::trim(inst.ctx._xPuser), "S01");
}

TEST(PerUserLogin, LegacyClearPasswordAdmitsOnceInTheClearAndIsHashed) {
  Installation inst("legacy");
  // Blanks at the end do not count: the value reads back as "secret" and matches the typed "
  // secret " once that is trimmed.
  inst.addUser("old", "secret  ");
  inst.addUser("lead", "  secret");
  inst.addUser("blank", "");
  inst.addRight("old", "01-01", "1111111111");
  inst.addRight("lead", "01-01", "1111111111");
  inst.addRight("blank", "01-01", "1111111111");

  EXPECT_EQ(attemptLogin(inst.ctx, "old", "Secret", kTestIterations).outcome, LoginOutcome::kWrongPassword);
  // Row 0 is "old", the first user added.
  EXPECT_EQ(inst.column("usermark", "logid")[0], "secret");  // a refusal converts nothing

  // The typed password is trimmed before it is hashed as well as before it is compared, since the
  // next login succeeds with "secret" without blanks.
  LoginAttempt first = attemptLogin(inst.ctx, "old", " secret ", kTestIterations);
  EXPECT_EQ(first.outcome, LoginOutcome::kAdmitted);
  EXPECT_TRUE(first.converted);
  const std::string stored = inst.column("usermark", "logid")[0];
  EXPECT_TRUE(isPasswordHash(stored));
  EXPECT_EQ(stored.find("secret"), std::string::npos);

  LoginAttempt again = attemptLogin(inst.ctx, "old", "secret", kTestIterations);
  EXPECT_EQ(again.outcome, LoginOutcome::kAdmitted);
  EXPECT_FALSE(again.converted);
  // The first five letters of the password do not match its hash.
  EXPECT_EQ(attemptLogin(inst.ctx, "old", "secre", kTestIterations).outcome, LoginOutcome::kWrongPassword);

  // A stored password beginning with blanks can never match the trimmed typed one.
  EXPECT_EQ(attemptLogin(inst.ctx, "lead", "secret", kTestIterations).outcome, LoginOutcome::kWrongPassword);
  // A blank password admits nobody, stored clear or typed.
  EXPECT_EQ(attemptLogin(inst.ctx, "blank", "", kTestIterations).outcome, LoginOutcome::kWrongPassword);

  // No password text or hash in the rights rows or in any other file of the data folder but usermark.
  for (const char* table : {"USERITEM.DBF", "DTG.DBF", "DTG.FPT"}) {
    std::string bytes = fileBytes(inst.folder + "/data/" + table);
    EXPECT_EQ(bytes.find("secret"), std::string::npos) << table;
    EXPECT_EQ(bytes.find("pbkdf2"), std::string::npos) << table;
  }
  // The rights table has a logid column too. It stays empty in each row, so no copy of the
  // password lies beside the rights.
  for (const std::string& id : inst.column("useritem", "logid")) EXPECT_EQ(id, "");
}

TEST(PerUserLogin, OlderPbkdf2HashAdmitsAndIsReplacedAtTheNextLogin) {
  // PBKDF2-HMAC-SHA-256("pw", "0123456789abcdef", 3 iterations): a hash as an
  // older installation stored it.
  const std::string older = "pbkdf2-sha256$3$MDEyMzQ1Njc4OWFiY2RlZg==$OIRyLPx2in2o5Hqnb7EOWAQvFxyZShs/FvkHBXAWan0=";
  Installation inst("pbkdf2");
  inst.addUser("old", older);
  inst.addRight("old", "01-01", "1111111111");

  LoginAttempt wrong = attemptLogin(inst.ctx, "old", "px", kTestIterations);
  EXPECT_EQ(wrong.outcome, LoginOutcome::kWrongPassword);
  EXPECT_EQ(inst.column("usermark", "logid")[0], older);  // a refusal replaces nothing

  LoginAttempt first = attemptLogin(inst.ctx, "old", "pw", kTestIterations);
  ASSERT_EQ(first.outcome, LoginOutcome::kAdmitted);
  EXPECT_TRUE(first.converted);
  const std::string stored = inst.column("usermark", "logid")[0];
  // rfind from position 0 can match at the start alone, so this asks whether the stored text
  // begins with the tag of the current scheme. The rest holds a salt and cannot be compared with a
  // fixed string, hence the verification on the next line.
  EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
  EXPECT_TRUE(shell::verifyPassword(stored, "pw"));

  LoginAttempt again = attemptLogin(inst.ctx, "old", "pw", kTestIterations);
  EXPECT_EQ(again.outcome, LoginOutcome::kAdmitted);
  EXPECT_FALSE(again.converted);
  // A hash of the current scheme is kept as it is; hashing again with a new salt would change the
  // text.
  EXPECT_EQ(inst.column("usermark", "logid")[0], stored);
}

TEST(SinglePasswordLogin, OlderPbkdf2HashIsReplacedInTheSettingsFile) {
  Installation inst("singleold");
  inst.useSettingsFile();
  shell::RuntimeContext& ctx = inst.ctx;
  // The identity of this mode is setting 335, padded to ten characters; "boss" is typed without
  // the padding and still matches.
  ctx.setmark(335, "boss      ");
  ctx._xPasshash = "pbkdf2-sha256$3$MDEyMzQ1Njc4OWFiY2RlZg==$OIRyLPx2in2o5Hqnb7EOWAQvFxyZShs/FvkHBXAWan0=";
  // "1" makes attemptLogin compare with the settings and not with the user rows.
  ctx._xPassmode = "1";
  // Puts the older hash in the file first, so that the rereads below show when it is replaced
  // there.
  ASSERT_TRUE(ctx.saveSettings().ok());

  EXPECT_EQ(attemptLogin(ctx, "boss", "pX", kTestIterations).outcome, LoginOutcome::kWrongPassword);
  EXPECT_TRUE(shell::isLegacyPasswordHash(inst.rereadSettings()._xPasshash));
  LoginAttempt a = attemptLogin(ctx, "boss", "pw", kTestIterations);
  ASSERT_EQ(a.outcome, LoginOutcome::kAdmitted);
  EXPECT_TRUE(a.converted);
  // Read from the file and not from ctx: a hash replaced in memory alone would be lost when the
  // settings are next loaded.
  const std::string saved = inst.rereadSettings()._xPasshash;
  EXPECT_EQ(saved.rfind("$argon2id$", 0), 0u) << saved;
  EXPECT_TRUE(shell::verifyPassword(saved, "pw"));
  EXPECT_FALSE(attemptLogin(ctx, "boss", "pw", kTestIterations).converted);
}

TEST(PerUserLogin, RightsStringsFiledByPosition) {
  Installation inst("rights");
  inst.addUser("u", shell::hashPassword("p", kTestIterations));
  // The key is two digits for the pad and two for the bar, so "01-02" fills ur(1, 2). The ten
  // characters are one flag for each right, by position.
  inst.addRight("u", "01-02", "1011111111");
  inst.addRight("u", "08-03", "0000000000");
  inst.addRight("u", "02-01", "1100000000");
  inst.addRight("u", "02-01", "1111100000");  // a later duplicate wins
  inst.addRight("u", "99-01", "1111111111");  // outside the array: skipped
  inst.addRight("u", "61-01", "1111111111");
  inst.addRight("u", "01-31", "1111111111");
  inst.addRight("u", "ab-cd", "1111111111");
  // Without the leading zeros the key is not read as 01-02: ur(1, 2) keeps "1011111111" below and
  // does not become ten 1s.
  inst.addRight("u", "1-2", "1111111111");
  inst.addRight("other", "03-03", "1111111111");  // another user's row
  ASSERT_EQ(attemptLogin(inst.ctx, "u", "p", kTestIterations).outcome, LoginOutcome::kAdmitted);

  const shell::RuntimeContext& ctx = inst.ctx;
  EXPECT_EQ(ctx.ur(1, 2), shell::RightsCell("1011111111"));
  EXPECT_EQ(ctx.ur(8, 3), shell::RightsCell("0000000000"));
  EXPECT_EQ(ctx.ur(2, 1), shell::RightsCell("1111100000"));
  // A cell without a row has no value at all, unlike 08-03 above, which has a row that denies
  // everything.
  EXPECT_FALSE(ctx.ur(3, 3).has_value());
  EXPECT_FALSE(ctx.ur(1, 1).has_value());
  EXPECT_FALSE(ctx.ur(1, 31).has_value());

  // The rights check of the other forms: per-user login, rights in force.
  EXPECT_TRUE(mayDo(ctx, 1, 2, right::kUse));
  // In "1011111111" the first flag, use, is 1 and the second, add, is 0.
  EXPECT_FALSE(mayDo(ctx, 1, 2, right::kAdd));
  EXPECT_FALSE(mayDo(ctx, 8, 3, right::kUse));
  // The later duplicate "1111100000" decides: delete is among its five 1s and print among its five
  // 0s.
  EXPECT_TRUE(mayDo(ctx, 2, 1, right::kDelete));
  EXPECT_FALSE(mayDo(ctx, 2, 1, right::kPrint));
  EXPECT_FALSE(mayDo(ctx, 3, 3, right::kUse));  // no rights row: not granted
  shell::RuntimeContext off = ctx;
  // Setting 40 at "0" takes the rights out of force. It is changed on a copy, and 08-03, denied
  // just above, is then allowed.
  off.setmark(40, "0");
  EXPECT_TRUE(mayDo(off, 8, 3, right::kUse));  // rights not in force
}

TEST(PerUserLogin, DataGroupValues) {
  Installation inst("groups");
  inst.addUser("g1", shell::hashPassword("p", kTestIterations), "S1", "G1", 1);
  inst.addUser("g9", shell::hashPassword("p", kTestIterations), "S9", "G9");
  inst.addUser("none", shell::hashPassword("p", kTestIterations), "", "");
  for (const char* u : {"g1", "g9", "none"}) inst.addRight(u, "01-01", "1111111111");
  inst.addGroup("G1", " G2,,,G5,,,,,,,,,,, ");

  shell::RuntimeContext& ctx = inst.ctx;
  ctx.set2mark(1, "1");
  ASSERT_EQ(attemptLogin(ctx, "g1", "p", kTestIterations).outcome, LoginOutcome::kAdmitted);
  EXPECT_EQ(ctx._xDtgmark, 1);
  EXPECT_EQ(ctx._xCgmark, 1);
  EXPECT_EQ(ctx._xNowdtgno, "G1        ");  // as stored, 10 bytes
  // The user's own code is put in front of the group's list. The list loses its outer blanks but
  // keeps the empty places between commas: " G2,,,G5" becomes "G1,G2,,,G5".
  EXPECT_EQ(ctx._xDtglist, "G1,G2,,,G5,,,,,,,,,,,");

  ASSERT_EQ(attemptLogin(ctx, "g9", "p", kTestIterations).outcome, LoginOutcome::kAdmitted);
  EXPECT_EQ(ctx._xDtglist, "G9");  // no dtg row: the own code alone
  EXPECT_EQ(ctx._xCgmark, 0);

  // A refused attempt of a grouped user, then a user without a group.
  ctx._xDtglist.clear();
  // The group fields are emptied first, so anything that the refused attempt of g1 loaded would
  // show in the checks below.
  ctx._xNowdtgno.clear();
  EXPECT_EQ(attemptLogin(ctx, "g1", "bad", kTestIterations).outcome, LoginOutcome::kWrongPassword);
  ASSERT_EQ(attemptLogin(ctx, "none", "p", kTestIterations).outcome, LoginOutcome::kAdmitted);
  EXPECT_EQ(ctx._xDtgmark, 0);
  EXPECT_EQ(ctx._xNowdtgno, "");
  EXPECT_EQ(ctx._xDtglist, "");

  ctx.set2mark(1, "0");  // groups off: no restriction even for a grouped user
  ASSERT_EQ(attemptLogin(ctx, "g1", "p", kTestIterations).outcome, LoginOutcome::kAdmitted);
  EXPECT_EQ(ctx._xDtgmark, 0);
  EXPECT_EQ(ctx._xDtglist, "");
  // This value comes from the user's row and does not depend on the group switch: g1 still gives 1
  // with groups off.
  EXPECT_EQ(ctx._xCgmark, 1);
}

TEST(PerUserLogin, CostSwitchComesFromTheUsersRow) {
  Installation inst("costmark");
  struct Case {
    const char* user;
    int costmark;  // -1: as a new row has it
    int switched;
  };
  // The switch becomes 0 or 1: a stored 5 gives 1, and a row left as new gives 0.
  const Case cases[] = {{"hidden", 0, 0}, {"shown", 1, 1}, {"new", -1, 0}, {"other", 5, 1}};
  for (const Case& c : cases) {
    inst.addUser(c.user, shell::hashPassword("p", kTestIterations), "", "", 0, c.costmark);
    inst.addRight(c.user, "01-01", "1111111111");
  }
  for (const Case& c : cases) {
    // 7 is neither of the two results, so a login that left the field alone would fail the check.
    inst.ctx._xnCostmark = 7;
    ASSERT_EQ(attemptLogin(inst.ctx, c.user, "p", kTestIterations).outcome, LoginOutcome::kAdmitted) << c.user;
    EXPECT_EQ(inst.ctx._xnCostmark, c.switched) << c.user;
  }
  inst.ctx._xnCostmark = 0;
  EXPECT_EQ(attemptLogin(inst.ctx, "shown", "x", kTestIterations).outcome, LoginOutcome::kWrongPassword);
  EXPECT_EQ(inst.ctx._xnCostmark, 0);  // a refusal sets nothing
}

TEST(SinglePasswordLogin, ComparesTheSettingsAndFillsNoRights) {
  Installation inst("single");
  shell::RuntimeContext& ctx = inst.ctx;
  ctx.setmark(335, "boss      ");
  ctx._xPasshash = shell::hashPassword("open", kTestIterations);
  ctx._xPassmode = "1";
  // Per-user rows that must not be read in this mode.
  inst.addUser("boss", shell::hashPassword("other", kTestIterations), "S1", "G1", 1);

  struct Case {
    const char* user;
    const char* pwd;
    LoginOutcome outcome;
  };
  // This mode has no kNoUser: a wrong identity gets the same outcome and message as a wrong
  // password, so the answer does not tell which of the two was wrong.
  for (const Case& c : {Case{"boss", "open", LoginOutcome::kAdmitted}, Case{" boss ", " open ", LoginOutcome::kAdmitted},
                        Case{"Boss", "open", LoginOutcome::kWrongPassword},
                        Case{"boss", "Open", LoginOutcome::kWrongPassword},
                        Case{"boss", "", LoginOutcome::kWrongPassword},
                        Case{"boss", "other", LoginOutcome::kWrongPassword},
                        Case{"", "", LoginOutcome::kWrongPassword}}) {
    // Cleared for each case, so that "boss" cannot carry over from an admitted case into a refused
    // one.
    ctx._xNowuser.clear();
    LoginAttempt a = attemptLogin(ctx, c.user, c.pwd, kTestIterations);
    EXPECT_EQ(a.outcome, c.outcome) << c.user << "/" << c.pwd;
    if (c.outcome == LoginOutcome::kWrongPassword) EXPECT_EQ(a.message, kWrongPassword);
    EXPECT_EQ(ctx._xNowuser, c.outcome == LoginOutcome::kAdmitted ? "boss" : "") << c.user << "/" << c.pwd;
  }
  // The S1 and the 1 of boss's user row would show here and on the next line if that row had been
  // read.
  EXPECT_EQ(ctx._xPuser, "");
  EXPECT_EQ(ctx._xCgmark, 0);
  for (int pad = 1; pad <= 8; ++pad)
    for (int bar = 1; bar <= 11; ++bar) {
      // The cells are empty, yet mayDo grants the right. With a per-user login an empty cell
      // denies, so the login mode decides here and not the cell.
      EXPECT_FALSE(ctx.ur(pad, bar).has_value());
      EXPECT_TRUE(mayDo(ctx, pad, bar, right::kEdit));  // every function open
    }
}

}  // namespace
}  // namespace kv::admin
