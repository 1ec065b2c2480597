#include "admin/settings_forms.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "admin/admin_util.h"
#include "shell/settings_file.h"

namespace kv::admin {
namespace {

using testing::Installation;

TEST(SettingsForms, OptionsShowTheDigitPlusOne) {
  struct Case {
    const char* stored;
    int options, shown;
  };
  for (const Case& c : {Case{"0", 2, 1}, Case{"1", 2, 2}, Case{"3", 4, 4}, Case{"4", 4, 1}, Case{" ", 2, 1},
                        Case{"!", 2, 1}, Case{"", 2, 1}})
    EXPECT_EQ(optionShown(c.stored, c.options), c.shown) << "'" << c.stored << "'";
  EXPECT_EQ(optionStored(1), "0");
  EXPECT_EQ(optionStored(4), "3");
}

TEST(SettingsForms, AdvancedSettingsSwitchDataGroups) {
  Installation inst("advanced");
  inst.useSettingsFile();
  EXPECT_EQ(advancedOption(inst.ctx), 1);  // "0" of a new installation
  ASSERT_TRUE(saveAdvancedSettings(inst.ctx, 2).ok());
  EXPECT_EQ(inst.ctx.get2mark(1, 1), "1");
  EXPECT_EQ(inst.rereadSettings().get2mark(1, 1), "1");
  EXPECT_EQ(inst.rereadSettings().get2mark(2, 399), inst.ctx.get2mark(2, 399));  // the rest untouched
  EXPECT_EQ(inst.messages.lines().back(), std::string(kAdvancedSavedMessage));
}

TEST(SettingsForms, SettingsFormStoresItsPositionsOnly) {
  Installation inst("setmark");
  inst.useSettingsFile();
  inst.ctx.setmark(40, "1");
  inst.ctx.setmark(104, " ");  // the log never set
  inst.ctx.setmark(100, "X");  // a position the form does not own
  SettingsForm f = settingsFormOf(inst.ctx);
  EXPECT_EQ(f.log, 1);
  f.temppath = "  c:\\tmp  ";
  f.linkFolder = std::string(40, 'L');
  f.appointmentDays = "12345";
  f.minMargin = "80";
  f.ticketMode = 3;
  f.ticketHead = "QX";
  f.qtyDecimals = 7;
  ASSERT_TRUE(saveSettingsForm(inst.ctx, f).ok());
  const shell::SavedSettings on = inst.rereadSettings();
  EXPECT_EQ(on._xTemppath, "c:\\tmp\\");
  EXPECT_EQ(on.getmark(104, 1), "0");  // an unset log is saved as "0"
  EXPECT_EQ(on.getmark(40, 1), "1");   // shown as "啟動密碼", kept
  EXPECT_EQ(on.getmark(100, 1), "X");
  EXPECT_EQ(on.getmark(247, 30), std::string(30, 'L'));
  EXPECT_EQ(on.getmark(277, 1), "0");
  EXPECT_EQ(on.getmark(283, 3), "123");
  EXPECT_EQ(on.getmark(290, 5), "80   ");
  EXPECT_EQ(on.getmark(244, 2), "2Q");
  EXPECT_EQ(on.getmark(241, 1), "4");
  EXPECT_EQ(inst.messages.lines().back(), std::string(kSettingsSavedMessage));

  f.temppath = "   ";
  ASSERT_TRUE(saveSettingsForm(inst.ctx, f).ok());
  EXPECT_EQ(inst.rereadSettings()._xTemppath, "");  // the default per-user folder, never the drive root
}

TEST(SettingsForms, CompanyTitleAtItsWidths) {
  Installation inst("title");
  inst.useSettingsFile();
  CompanyTitle t = companyTitleOf(inst.ctx);
  EXPECT_EQ(t._xTitle.size(), 60u);
  EXPECT_EQ(t._xTel.size(), 30u);
  t._xTitle = "ACME";
  t._xTel = std::string(35, '9');
  ASSERT_TRUE(saveCompanyTitle(inst.ctx, t).ok());
  const shell::SavedSettings on = inst.rereadSettings();
  EXPECT_EQ(on._xTitle, "ACME" + std::string(56, ' '));
  EXPECT_EQ(on._xTel, std::string(30, '9'));
  EXPECT_EQ(inst.messages.lines().back(), std::string(kTitleSavedMessage));
}

TEST(SettingsForms, CountersWrittenUnderTheFileLock) {
  Installation inst("counters");
  ASSERT_TRUE(writeCounter(inst.ctx, "seqno1", "qzcrmno", "A00041").ok());
  auto v = readCounter(inst.ctx, "seqno1", "qzcrmno");
  ASSERT_TRUE(v.ok()) << v.status().message();
  EXPECT_EQ(v.value(), "A00041    ");
  ASSERT_TRUE(writeCounter(inst.ctx, "seqno1", "qzctmno", "C00007").ok());
  EXPECT_EQ(readCounter(inst.ctx, "seqno1", "qzcrmno").value(), "A00041    ");  // the other counter kept
  // A counter row held locked elsewhere: the write waits, and gives up only with the run's rule.
  auto other = kv::Table::open(inst.tablePath("seqno1"), kv::Table::Mode::kShared);
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(other.value()->lockFile(kv::LockWait::noWait()).ok());
  inst.ctx.lockTryMs = 20;
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    (void)other.value()->unlockFile();
  });
  ASSERT_TRUE(writeCounter(inst.ctx, "seqno1", "qzcrmno", "A00050").ok());
  release.join();
  EXPECT_EQ(readCounter(inst.ctx, "seqno1", "qzcrmno").value(), "A00050    ");
  EXPECT_FALSE(inst.messages.lines().empty());  // "S目前檔案被鎖定,請重試" while it waited
}

}  // namespace
}  // namespace kv::admin
