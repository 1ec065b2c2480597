#include "admin/dtg_form.h"

#include <gtest/gtest.h>

#include "admin/admin_util.h"
#include "admin/gui_util.h"
#include "framework/cmdmenu.h"
#include "framework/fgetkey.h"
#include "framework/form_state.h"

namespace kv::admin {
namespace {

TEST(DataGroupForm, SaveStoresTheMemberListAndRefusesLongCodes) {
  testing::app();
  testing::Installation inst("dtgform");
  {
    dtgform f(inst.ctx, nullptr);
    f.create({"7", "2"});
    f.show();
    auto* bar = f.findChild<framework::cmdmenu*>("Cmdmenu1");
    auto code = [&](const char* box) { return f.findChild<framework::fgetkey*>(box)->text(); };

    bar->press(framework::BarButton::kNew);
    ASSERT_EQ(f.pcondflag(), framework::kAdding);
    code("Fgetkey1")->setValue("G1234567890");
    bar->press(framework::BarButton::kSave);
    EXPECT_EQ(inst.messages.lines().back(), std::string(kGroupCodeTooLong));
    EXPECT_EQ(f.pcondflag(), framework::kAdding);  // nothing saved, still adding

    code("Fgetkey1")->setValue("G1");
    code("Fgetkey2")->setValue("G2");  // [01]
    code("Fgetkey5")->setValue("G5");  // [04]
    inst.messages.answer(shell::kNo);  // "Y存檔完畢!是否繼續"
    bar->press(framework::BarButton::kSave);
    EXPECT_EQ(f.pcondflag(), framework::kBrowsing);
  }
  EXPECT_EQ(inst.column("dtg", "dtgno"), (std::vector<std::string>{"G1"}));
  EXPECT_EQ(inst.column("dtg", "dtglist"), (std::vector<std::string>{"G2,,,G5" + std::string(11, ',')}));
}

}  // namespace
}  // namespace kv::admin
