#include "admin/settings_forms.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "admin/admin_util.h"
#include "shell/settings_file.h"
#include "shell/settings_positions.h"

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

TEST(SettingsForms, OptionsShowWhatIsInForceAndFreshValuesKeepIt) {
  // String 1 as an installation that never set a position holds it: each
  // group shows the option the system acts on, or none where what is stored
  // acts as none of them.
  shell::RuntimeContext blank;
  blank.normaliseMarks();
  const SettingsForm b = settingsFormOf(blank);
  struct Shown {
    const char* what;
    int SettingsForm::*member;
    int option;
  };
  const Shown expected[] = {
      {"31 year.month.day, Gregorian numbers", &SettingsForm::dateOrder, 0},
      {"40 no login", &SettingsForm::passwordCheck, 1},
      {"104 the forms' rows only", &SettingsForm::log, 0},
      {"244 tickets typed by the user", &SettingsForm::ticketMode, 2},
      {"246 not linked", &SettingsForm::link, 1},
      {"277 orders by month", &SettingsForm::orderMode, 4},
      {"281 customers typed by the user", &SettingsForm::customerMode, 2},
      {"286 add-customer button shown", &SettingsForm::hideAddCustomer, 1},
      {"287 standard cost", &SettingsForm::costStandard, 2},
      {"288 column without total", &SettingsForm::costColumn, 0},
      {"289 no warning", &SettingsForm::warnBelowCost, 1},
      {"295 no checks", &SettingsForm::quickChecks, 1},
      {"296 read-only, filled while 0", &SettingsForm::costEditable, 0},
  };
  for (const Shown& e : expected) EXPECT_EQ(b.*e.member, e.option) << e.what;
  // Other stored values are read as their readers read them.
  shell::RuntimeContext other = blank;
  other.setmark(277, "1");  // orders have no typed numbers: month
  other.setmark(244, "7");  // above "2": month
  other.setmark(288, "!");
  EXPECT_EQ(optionInForce(other, 277), 4);
  EXPECT_EQ(optionInForce(other, 244), 4);
  EXPECT_EQ(optionInForce(other, 288), 0);
  EXPECT_EQ(optionInForce(other, 31), 0);
  EXPECT_EQ(optionInForce(other, 100), 0);  // no group over it

  // A fresh installation's values show the same options: what was in force stays.
  shell::RuntimeContext fresh = blank;
  EXPECT_TRUE(shell::fillFreshOptions(fresh));
  EXPECT_FALSE(shell::fillFreshOptions(fresh));  // nothing left blank to fill
  const SettingsForm fr = settingsFormOf(fresh);
  for (const Shown& e : expected) EXPECT_EQ(fr.*e.member, e.option) << e.what;
  const std::string link(30, ' '), days(3, ' '), margin(5, ' ');
  //                                   241..246          247..276  277..282                  283..296
  EXPECT_EQ(fresh.getmark(241, 56), "000" "1" " " "0" + link + "3" " " "00" "1" " " + days + "01" " " "0" + margin + "0" " ");
  EXPECT_EQ(fresh.getmark(40, 1), "0");
  for (int pos : {31, 104, 288, 296}) EXPECT_EQ(fresh.getmark(pos, 1), " ") << pos;
  // A position that holds a value keeps it.
  shell::RuntimeContext set = blank;
  set.setmark(244, "0");
  shell::fillFreshOptions(set);
  EXPECT_EQ(set.getmark(244, 1), "0");
}

TEST(SettingsForms, SettingsFormWritesOnlyWhatWasChanged) {
  Installation inst("setmark");
  inst.useSettingsFile();
  inst.ctx.setmark(40, "1");
  inst.ctx.setmark(104, " ");  // the log never set: the forms' rows only
  inst.ctx.setmark(100, "X");  // a position the form does not own
  inst.ctx.setmark(254, "0");  // inside the link folder's stretch
  inst.ctx.setmark(241, "7");  // not a decimals digit the spinner can show
  SettingsForm f = settingsFormOf(inst.ctx);
  EXPECT_EQ(f.log, 0);
  EXPECT_EQ(f.passwordCheck, 2);
  EXPECT_EQ(f.qtyDecimals, 4);
  // Saved as shown: nothing changes.
  ASSERT_TRUE(saveSettingsForm(inst.ctx, f).ok());
  EXPECT_EQ(inst.rereadSettings()._xSysmark, inst.ctx._xSysmark);
  EXPECT_EQ(inst.ctx.getmark(104, 1), " ");
  EXPECT_EQ(inst.ctx.getmark(254, 1), "0");
  EXPECT_EQ(inst.ctx.getmark(241, 1), "7");

  f.temppath = "  c:\\tmp  ";
  f.linkFolder = std::string(40, 'L');
  f.appointmentDays = "12345";
  f.minMargin = "80";
  f.ticketMode = 3;
  f.ticketHead = "QX";
  f.qtyDecimals = 2;
  f.log = 2;
  ASSERT_TRUE(saveSettingsForm(inst.ctx, f).ok());
  const shell::SavedSettings on = inst.rereadSettings();
  EXPECT_EQ(on._xTemppath, "c:\\tmp\\");
  EXPECT_EQ(on.getmark(104, 1), "1");
  EXPECT_EQ(on.getmark(40, 1), "1");
  EXPECT_EQ(on.getmark(100, 1), "X");
  EXPECT_EQ(on.getmark(247, 30), std::string(30, 'L'));
  EXPECT_EQ(on.getmark(277, 1), " ");  // untouched
  EXPECT_EQ(on.getmark(283, 3), "123");
  EXPECT_EQ(on.getmark(290, 5), "80   ");
  EXPECT_EQ(on.getmark(244, 2), "2Q");
  EXPECT_EQ(on.getmark(241, 1), "2");
  EXPECT_EQ(inst.messages.lines().back(), std::string(kSettingsSavedMessage));

  f = settingsFormOf(inst.ctx);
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
  ASSERT_TRUE(writeCounter(inst.ctx, "qz!seqno1", "qzcrmno", "A00041").ok());
  auto v = readCounter(inst.ctx, "qz!seqno1", "qzcrmno");
  ASSERT_TRUE(v.ok()) << v.status().message();
  EXPECT_EQ(v.value(), "A00041    ");
  ASSERT_TRUE(writeCounter(inst.ctx, "qz!seqno1", "qzctmno", "C00007").ok());
  EXPECT_EQ(readCounter(inst.ctx, "qz!seqno1", "qzcrmno").value(), "A00041    ");  // the other counter kept
  // A counter row held locked elsewhere: the write waits, and gives up only with the run's rule.
  auto other = kv::Table::open(inst.tablePath("seqno1"), kv::Table::Mode::kShared);
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE(other.value()->lockFile(kv::LockWait::noWait()).ok());
  inst.ctx.lockTryMs = 20;
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    (void)other.value()->unlockFile();
  });
  ASSERT_TRUE(writeCounter(inst.ctx, "qz!seqno1", "qzcrmno", "A00050").ok());
  release.join();
  EXPECT_EQ(readCounter(inst.ctx, "qz!seqno1", "qzcrmno").value(), "A00050    ");
  EXPECT_FALSE(inst.messages.lines().empty());  // "S目前檔案被鎖定,請重試" while it waited
}

}  // namespace
}  // namespace kv::admin
