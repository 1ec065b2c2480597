// The service console's options on a settings file.
#include <gtest/gtest.h>

#include "engine/big5.h"
#include "shell/msgbox.h"
#include "shell/scratch_util.h"
#include "shell/service_console.h"
#include "shell/settings_file.h"
#include "shell/single_password.h"

using namespace kv::shell;

namespace {

// Each test starts in a folder without a settings file, so restore gives ctx starting values and
// the first successful option creates the file. stored() reads through a second SettingsFile, so
// expectations on it check what reached the disk and not what ctx holds.
class Console : public ::testing::Test {
 protected:
  void SetUp() override {
    path = kv::shell::testing::scratchFolder("service_console") + "/sysinit.ovl";
    file = std::make_unique<SettingsFile>(path);
    (void)file->restore(ctx);
    ctx.settingsFile = file.get();
  }
  // What the settings file now holds.
  SavedSettings stored() const {
    SavedSettings s;
    SettingsFile f(path);
    EXPECT_EQ(f.restore(s).outcome, SettingsOutcome::kRestored);
    return s;
  }

  std::string path;
  // Declared before ctx, so it is destroyed after it: ctx is given a bare pointer to this object.
  std::unique_ptr<SettingsFile> file;
  RuntimeContext ctx;
};

TEST_F(Console, MarkOptionsWriteOneCharacterOfTheirStringAndSave) {
  struct Case { char which; int pos; const char* ch; };
  // The last case passes an empty text, which is written as one blank: position 1 of string 1 then
  // reads " ".
  const Case cases[] = {{'1', 104, "0"}, {'0', 5, "X"}, {'2', 400, "9"}, {'9', 1, "!"}, {'1', 1, ""}};
  for (const Case& c : cases) {
    const ConsoleReply r = setConsoleMark(ctx, c.which, c.pos, c.ch);
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.message, "S參數設定完成");
    const std::string want = *c.ch ? c.ch : " ";
    const SavedSettings s = stored();
    // getNmark answers "" for string 1, so that string is read with getmark.
    EXPECT_EQ(c.which == '1' ? s.getmark(c.pos, 1) : s.getNmark(std::string(1, c.which), c.pos, 1), want)
        << c.which << ":" << c.pos;
    EXPECT_EQ(consoleMarkChar(ctx, c.which, c.pos), want);
  }
  // Option A is string 0, not string 1; the rest of each string is kept.
  EXPECT_EQ(stored().getNmark("0", 1, 5), "0000X");
  EXPECT_EQ(stored().getmark(5, 1), " ");
  EXPECT_EQ(stored().getmark(104, 1), "0");
  // Outside 1..400: refused, nothing saved.
  for (int pos : {0, 401}) EXPECT_FALSE(setConsoleMark(ctx, '1', pos, "1").ok);
}

// The clear password takes 15 characters of string 1, positions 345 to 359. The loop tries the
// first, one in the middle and the last; 360 is the first position past them and can be written
// again.
TEST_F(Console, NoSecretIsShownOrWrittenThroughThePositions) {
  ctx.setmark(345, "oldclear");
  for (int pos : {345, 352, 359}) {
    EXPECT_EQ(consoleMarkChar(ctx, '1', pos), " ");
    EXPECT_FALSE(setConsoleMark(ctx, '1', pos, "x").ok);
  }
  EXPECT_EQ(consoleMarkChar(ctx, '2', 345), "0");  // only string 1 holds the old password
  EXPECT_EQ(consoleMarkChar(ctx, '1', 344), " ");
  EXPECT_TRUE(setConsoleMark(ctx, '1', 360, "y").ok);
}

TEST_F(Console, PasswordIsStoredAsItsSaltedHash) {
  ctx.setmark(345, "oldclear");
  ConsoleReply r = setConsolePassword(ctx, "boss", "s3cret");
  EXPECT_EQ(r.message, "S登入密碼設定完成");
  const SavedSettings s = stored();
  EXPECT_EQ(s._xPassmode, "1");
  EXPECT_TRUE(checkSinglePassword(s, "boss", "s3cret"));
  EXPECT_FALSE(checkSinglePassword(s, "boss", "s3cre"));
  // The id is padded with blanks to its 10 positions, 335 to 344, and ends right before the old
  // password's field.
  EXPECT_EQ(s.getmark(335, 10), "boss      ");
  EXPECT_EQ(s.getmark(345, 15), std::string(15, ' '));  // the clear value is gone
  EXPECT_EQ(s._xPasshash.find("s3cret"), std::string::npos);
  // Option B shows neither the hash nor the mode and cannot set them.
  for (const char* name : {"_xPasshash", "_XPASSMODE"}) {
    EXPECT_FALSE(consoleVariable(ctx, name).has_value()) << name;
    EXPECT_FALSE(setConsoleVariable(ctx, name, "0").ok) << name;
  }
  // Both refused calls tried to set "0"; the mode on disk must still be "1".
  EXPECT_EQ(stored()._xPassmode, "1");
  // A blank password switches the single-password login off.
  r = setConsolePassword(ctx, "boss", "  ");
  // Two blanks count as no password: the mode goes off and the hash is emptied on disk, not only
  // in ctx.
  EXPECT_EQ(r.message, "S登入密碼已取消");
  EXPECT_FALSE(singlePasswordMode(stored()));
  EXPECT_TRUE(stored()._xPasshash.empty());
}

TEST_F(Console, VariablesByNameOnlyThoseOfTheSettingsFile) {
  struct Case { const char* name; const char* value; bool ok; };
  const Case cases[] = {
      {"_xTitle", "  Acme Ltd  ", true},
      {"_xsyspath", "lib;rpt", true},          // any letter case
      {"_xFormrgb", "255", true},
      {"_xFormrgb", "red", false},
      {"_xNowuser", "root", false},            // a run value, not a setting
      {"_xConnectionid", "1", false},
      {"system('rm -rf /')", "x", false},
      {"_xTitlex", "x", false},
  };
  for (const Case& c : cases) {
    const ConsoleReply r = setConsoleVariable(ctx, c.name, c.value);
    EXPECT_EQ(r.ok, c.ok) << c.name << " " << r.message;
    if (c.ok) EXPECT_EQ(r.message, "S變數設定完成");
  }
  EXPECT_EQ(setConsoleVariable(ctx, "_xNowuser", "root").message, "W_xNowuser不是系統參數檔的變數,無法設定");
  const SavedSettings s = stored();
  EXPECT_EQ(s._xTitle, "Acme Ltd");  // trimmed
  EXPECT_EQ(s._xSyspath, "lib;rpt");
  // The later try with "red" was refused and left the 255 of the case before it.
  EXPECT_EQ(s._xFormrgb, 255);
  // Shown padded to 40 characters, 8 of text and 32 blanks, although the stored title is trimmed.
  EXPECT_EQ(*consoleVariable(ctx, "_xTitle"), "Acme Ltd" + std::string(32, ' '));
  EXPECT_EQ(ctx._xNowuser, "");
}

TEST_F(Console, TemporaryFolderAndPageRange) {
  EXPECT_EQ(setConsoleTemppath(ctx, "  d:\\tmp\\  ").message, "S暫存檔路徑設定完成");
  // Outer blanks are dropped, the closing backslash is kept.
  EXPECT_EQ(stored()._xTemppath, "d:\\tmp\\");
  for (int i = 0; i < 2; ++i) {  // already "1": saved again, the same message
    EXPECT_EQ(setConsolePageRange(ctx).message, "S頁數選擇設定完成");
    EXPECT_EQ(stored().getmark(78, 1), "1");
  }
}

}  // namespace
