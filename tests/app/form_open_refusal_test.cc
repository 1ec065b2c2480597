// A data form whose tables do not open does not open: on a fresh
// installation with one table's header spoilt, the menu item's form tells
// the failure with the advice to run the data repair of the maintenance
// menu, and no window shows (an empty form whose buttons do nothing would
// be all the user got).
#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <fstream>

#include "app/app_util.h"
#include "framework/lookup_windows.h"
#include "framework/stdforms.h"
#include "schema/catalog.h"
#include "shell/menus.h"
#include "tickets/tickets.h"

namespace kv {
namespace {

using apptest::settle;

struct RefusalCase {
  const char* name;
  int pad, bar;
  const char* form;
  const char* table;  // the table file whose header is spoilt
};

class FormOpenRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(FormOpenRefusal, TheFormDoesNotOpenAndTheMessageNamesTheRepair) {
  const RefusalCase& c = GetParam();
  apptest::app("app_form_open_refusal_test");
  apptest::FreshRun run(std::string("refusal_") + c.name);
  framework::setLookupViews(schema::findRunView);
  tickets::registerTicketForms(run.forms);
  tickets::registerRegistryBoard(run.forms);
  {
    // The header's length and record length overwritten.
    std::fstream f(run.table(c.table), std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f.good());
    f.seekp(8);
    f.write("\xff\xff\xff\xff", 4);
  }
  const shell::MenuItem* item = shell::menuItemAt(c.pad, c.bar);
  ASSERT_NE(item, nullptr);
  ASSERT_EQ(std::string(item->form), c.form);
  (void)shell::chooseItem(run.ctx, run.forms, *item);
  settle();

  const std::vector<std::string> lines = run.messages.lines();
  ASSERT_EQ(lines.size(), 1u) << "one message, not one for the failure and more for what follows";
  EXPECT_EQ(lines[0][0], 'W');
  EXPECT_NE(lines[0].find(c.table), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("系統維護"), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("資料修復"), std::string::npos) << lines[0];
  EXPECT_EQ(run.forms.reference(c.form), nullptr);
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(qobject_cast<framework::stdforms*>(w) && w->isVisible()) << w->windowTitle().toStdString();
  EXPECT_TRUE(shell::itemEnabled(run.ctx, run.forms, *item)) << "the menu item stays available";
}

INSTANTIATE_TEST_SUITE_P(Forms, FormOpenRefusal,
                         ::testing::Values(RefusalCase{"ticket_form", 1, 2, "qzcrm", "QZCRM"},
                                           RefusalCase{"ticket_form_list", 1, 2, "qzcrm", "SUPKIND"},
                                           RefusalCase{"board", 1, 1, "registry", "QZCRM"}),
                         [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kv
