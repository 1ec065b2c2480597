/*
 * Drives administration forms through the form registry as a user would: open a form by name, fill
 * its controls, click its button, then check the effect. Saved settings are read again from the
 * file, so a value changed only in the run context would not pass. A modeless form is worked after
 * open() returns; the steps for the others are handed to whenShown before open() is called.
 */
#include "admin/admin_forms.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>

#include "admin/admin_util.h"
#include "admin/gui_util.h"
#include "admin/settings_forms.h"
#include "engine/big5.h"
#include "engine/text.h"
#include "framework/controls.h"
#include "shell/form_registry.h"
#include "shell/settings_file.h"

namespace kv::admin {
namespace {

using testing::app;
using testing::whenShown;
// Members go in reverse order once the destructor's body has run, so `forms` is destroyed before
// `inst`, whose ctx the forms use.
struct Fixture {
  explicit Fixture(const std::string& name) : inst(name) {
    app();
    inst.useSettingsFile();
    registerAdminForms(forms);
  }
  // A form closed in the test is deleted now, while the run context it holds
  // is alive, not in the next test's event loop.
  ~Fixture() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  testing::Installation inst;
  shell::FormRegistry forms;
};

TEST(AdminForms, AdvancedSettingsSwitchGroupsOn) {
  Fixture f("advform");
  ASSERT_TRUE(f.forms.open("advmark", f.inst.ctx, {"7", "1"}));  // modeless: shown, the opener goes on
  auto* w = qobject_cast<advmark*>(f.forms.reference("advmark"));
  ASSERT_NE(w, nullptr);
  auto* groups = w->findChild<framework::opkey*>("Opkey1");
  EXPECT_EQ(groups->value(), 1);
  // The box starts at 1, so choosing 2 is a real change for the save to store.
  groups->setValue(2);
  w->findChild<QPushButton*>("Command1")->click();
  EXPECT_EQ(f.inst.rereadSettings().get2mark(1, 1), "1");
  EXPECT_EQ(f.inst.messages.lines().back(), std::string(kAdvancedSavedMessage));
  EXPECT_FALSE(f.forms.isOpen("advmark"));  // closed after the save
}

TEST(AdminForms, CompanyTitleSavedAndAboutBoxShowsTheVersion) {
  Fixture f("titleform");
  whenShown<settitle>([](settitle& w) {
    auto* title = w.findChild<framework::getkey*>("Getkey1")->text();
    title->setText(QStringLiteral("澄峰公司"));
    w.findChild<QPushButton*>("Command1")->click();
  });
  ASSERT_TRUE(f.forms.open("settitle", f.inst.ctx, {"8", "5"}));
  // The box holds Unicode text but the settings hold Big5 bytes, so the expected title is
  // converted, and trailing blanks are dropped before comparing.
  EXPECT_EQ(kv::text::rtrim(f.inst.rereadSettings()._xTitle), kv::big5::fromUtf8("澄峰公司"));
  EXPECT_EQ(f.inst.messages.lines().back(), std::string(kTitleSavedMessage));

  // Set before the open, because the box shows the version that ctx holds: "03.00.0025" appears as
  // "Ver 03.00.0025".
  f.inst.ctx._xVerno = "03.00.0025";
  whenShown<versview>([](versview& w) {
    EXPECT_EQ(w.findChild<QLabel*>("Label4")->text(), QStringLiteral("Ver 03.00.0025"));
    w.findChild<QPushButton*>("Command1")->click();
  });
  ASSERT_TRUE(f.forms.open("versview", f.inst.ctx, {"8", "9"}));
}

}  // namespace
}  // namespace kv::admin
