/*
 * Drives the settings form through its controls on a scratch installation. Changed options stay in
 * the form until Command1 is clicked, while a counter box is written as soon as it is left, so the
 * test reads the counter before the click and the saved settings after it.
 */
#include "admin/setmark_form.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include "admin/admin_util.h"
#include "admin/gui_util.h"
#include "engine/text.h"
#include "framework/controls.h"

namespace kv::admin {
namespace {

TEST(SettingsFormWindow, OkSavesTheControlsAndCountersAreWrittenAtOnce) {
  testing::app();
  testing::Installation inst("setmarkform");
  inst.useSettingsFile();
  setmark f(inst.ctx);
  f.create({"8", "4"});
  EXPECT_EQ(f.findChild<framework::opkey*>("Opkey2")->value(), 1);  // "[02]密碼檢查" never set
  f.findChild<framework::opkey*>("Opkey2")->setValue(2);
  f.findChild<framework::getkey*>("Getkey1")->text()->setText("tmp");
  // Option n is stored as digit n-1: option 3 gives "2", and the head "Q" follows it, so position
  // 244 reads "2Q".
  f.findChild<framework::opkey*>("Opkey13")->setValue(3);
  f.findChild<QLineEdit*>("Gethead1")->setText("Q");
  f.findChild<QLineEdit*>("Getno1")->setText("Q00012");
  f.writeCounterBox(1);  // the box left
  EXPECT_EQ(kv::text::trim(readCounter(inst.ctx, "qz!seqno1", "qzcrmno").value()), "Q00012");
  f.findChild<QPushButton*>("Command1")->click();
  const shell::SavedSettings on = inst.rereadSettings();
  EXPECT_EQ(on.getmark(40, 1), "1");
  EXPECT_EQ(on._xTemppath, "tmp\\");
  EXPECT_EQ(on.getmark(244, 2), "2Q");
  EXPECT_EQ(inst.messages.lines().back(), std::string(kSettingsSavedMessage));
}

}  // namespace
}  // namespace kv::admin
