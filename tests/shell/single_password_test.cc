// The single-password login's values: the older key derivation against
// published vectors, Argon2id hashes that verify only the right password, the
// older hashes still admitted and replaced, blank passwords and
// ids that admit nobody, and the one-time conversion of a clear password,
// also at start-up.
#include <gtest/gtest.h>

#include <QByteArray>

#include "scratch_util.h"
#include "shell/msgbox.h"
#include "shell/settings_file.h"
#include "shell/single_password.h"
#include "shell/startup.h"
#include "shell/window_registry.h"

using namespace kv::shell;

namespace {

std::string hex(const std::string& s) {
  return QByteArray(s.data(), static_cast<qsizetype>(s.size())).toHex().toStdString();
}

TEST(SinglePassword, Pbkdf2MatchesPublishedVectors) {
  EXPECT_EQ(hex(pbkdf2Sha256("password", "salt", 1, 32)),
            "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
  EXPECT_EQ(hex(pbkdf2Sha256("password", "salt", 2, 32)),
            "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
  // Two blocks of output.
  EXPECT_EQ(hex(pbkdf2Sha256("passwd", "salt", 1, 64)),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
}

TEST(SinglePassword, OnlyTheRightPasswordVerifies) {
  std::string h = hashPassword("  s3cret  ", 50);
  ASSERT_EQ(h.rfind("$argon2id$v=19$", 0), 0u) << h;
  EXPECT_TRUE(isPasswordHash(h));
  EXPECT_FALSE(isLegacyPasswordHash(h));
  EXPECT_EQ(h.find("s3cret"), std::string::npos);
  EXPECT_TRUE(verifyPassword(h, "s3cret"));
  EXPECT_TRUE(verifyPassword(h, " s3cret "));  // compared trimmed
  EXPECT_FALSE(verifyPassword(h, "s3cre"));
  EXPECT_FALSE(verifyPassword(h, "S3CRET"));
  EXPECT_NE(hashPassword("s3cret", 50), h);  // a fresh salt every time
  // Nothing admits with a blank password or a stored text that is not a hash.
  EXPECT_EQ(hashPassword("   "), "");
  EXPECT_FALSE(verifyPassword("", ""));
  EXPECT_FALSE(verifyPassword(h, "   "));
  for (const char* bad : {"s3cret", "pbkdf2-sha256$0$AAAA$AAAA", "pbkdf2-sha256$x$a$b", "md5$1$a$b", "pbkdf2-sha256$50$$",
                          "$argon2id$", "$argon2id$v=19$m=8,t=1$", "$argon2i$v=19$m=8,t=1,p=1$c2FsdHNhbHQ$AAAA"})
    EXPECT_FALSE(verifyPassword(bad, "s3cret")) << bad;
}

TEST(SinglePassword, StoredTextAskingForTooMuchWorkMatchesNothing) {
  // The salt and digest of a real hash, its parameters raised: libsodium
  // would spend gigabytes or minutes on these; they are refused unread.
  const std::string h = hashPassword("s3cret", 50);
  const size_t salt = h.find('$', h.find("p=1"));
  ASSERT_NE(salt, std::string::npos);
  for (const char* params : {"m=4194304,t=1,p=1", "m=8,t=1000000,p=1", "m=8,t=1,p=64", "m=99999999999,t=1,p=1"}) {
    const std::string planted = "$argon2id$v=19$" + std::string(params) + h.substr(salt);
    EXPECT_FALSE(verifyPassword(planted, "s3cret")) << planted;
  }
}

TEST(SinglePassword, OlderPbkdf2HashStillVerifiesAndIsUpgraded) {
  // PBKDF2-HMAC-SHA-256("password", "salt", 2 iterations), in the older text form.
  const std::string older = "pbkdf2-sha256$2$c2FsdA==$rk0Mla9rRtMtCt/5KPBt0CowP47zwlHf1uLYWpVHTEM=";
  EXPECT_TRUE(isPasswordHash(older));
  EXPECT_TRUE(isLegacyPasswordHash(older));
  EXPECT_TRUE(verifyPassword(older, "password"));
  EXPECT_FALSE(verifyPassword(older, "passwore"));

  SavedSettings s;
  s.normaliseMarks();
  s._xPasshash = older;
  ASSERT_TRUE(upgradeSinglePasswordHash(s, "password", 10));
  EXPECT_EQ(s._xPasshash.rfind("$argon2id$", 0), 0u);
  EXPECT_TRUE(verifyPassword(s._xPasshash, "password"));
  const std::string upgraded = s._xPasshash;
  EXPECT_FALSE(upgradeSinglePasswordHash(s, "password", 10));  // a new hash is kept as it is
  EXPECT_EQ(s._xPasshash, upgraded);
}

TEST(SinglePassword, CheckNeedsTheIdAndThePassword) {
  SavedSettings s;
  s.normaliseMarks();
  s.setmark(335, "boss");
  s._xPasshash = hashPassword("pw", 10);
  EXPECT_FALSE(singlePasswordMode(s));  // only the mode switches it on
  s._xPassmode = "1";
  EXPECT_TRUE(singlePasswordMode(s));
  EXPECT_TRUE(checkSinglePassword(s, " boss ", "pw"));
  EXPECT_FALSE(checkSinglePassword(s, "bos", "pw"));
  EXPECT_FALSE(checkSinglePassword(s, "boss", "px"));
  s.setmark(335, std::string(10, ' '));
  EXPECT_FALSE(checkSinglePassword(s, "", "pw"));
  // The position inside the linked folder's path switches nothing.
  SavedSettings t;
  t.normaliseMarks();
  t.setmark(254, "0");
  EXPECT_FALSE(singlePasswordMode(t));
}

TEST(SinglePassword, ClearLegacyPasswordIsConvertedOnce) {
  SavedSettings s;
  s.normaliseMarks();
  s.setmark(335, "boss");
  s.setmark(345, "legacy-pw");
  ASSERT_TRUE(convertLegacyPassword(s, 10));
  EXPECT_EQ(s.getmark(345, 15), std::string(15, ' '));
  EXPECT_EQ(s.getmark(335, 4), "boss");
  EXPECT_TRUE(verifyPassword(s._xPasshash, "legacy-pw"));
  EXPECT_FALSE(convertLegacyPassword(s, 10));  // nothing left to convert
}

TEST(SinglePassword, StartUpConvertsAndSavesTheClearPassword) {
  std::string folder = kv::shell::testing::scratchFolder("legacypw");
  ::setenv("TMPDIR", folder.c_str(), 1);
  {
    SettingsFile f(folder + "/sysinit.ovl");
    SavedSettings s;
    (void)f.restore(s);
    s.setNmark("9", 1, "!");
    s.setmark(345, "legacy-pw");
    ASSERT_TRUE(f.save(s).ok());
  }
  ScriptedMessages msgs;
  WindowRegistry windows;
  StartupPieces pieces;
  Program program(folder, pieces, msgs, windows);
  ASSERT_FALSE(program.init().has_value());
  EXPECT_TRUE(msgs.shown().empty());
  EXPECT_EQ(program.ctx().getmark(345, 15), std::string(15, ' '));

  std::string onDisk = kv::shell::testing::readAll(folder + "/sysinit.ovl");
  EXPECT_EQ(onDisk.find("legacy-pw"), std::string::npos);
  SettingsFile f(folder + "/sysinit.ovl");
  SavedSettings back;
  ASSERT_EQ(f.restore(back).outcome, SettingsOutcome::kRestored);
  EXPECT_TRUE(verifyPassword(back._xPasshash, "legacy-pw"));
}

}  // namespace
