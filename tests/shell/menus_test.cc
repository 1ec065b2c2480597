// The menus' rules over a registry of fake forms: the table of functions
// and its agreement with the shipped list, which form each position opens,
// the enabling of the items and the refusals of the picture-menu areas under
// the rights switch, the rights strings and open forms, and the exit row.
#include "shell/menus.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "menus_util.h"
#include "scratch_util.h"
#include "shell/msgbox.h"
#include "shell/settings_positions.h"

namespace kv::shell {
namespace {

using testing::addFakeForms;
using testing::Opening;

// Works on the rules without a menu bar or picture: tests call chooseItem and clickArea directly
// and compare what the fake forms noted in opened_.
class Menus : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureWidgetApp(); }
  void SetUp() override {
    ctx_.normaliseMarks();
    ctx_.messages = &messages_;
  }
  void TearDown() override { forms_.releaseAll(); }

  void rights(std::string_view pos40) { write(ctx_, mark::kRights, pos40); }
  // Puts the context in the state left by a login with one shared password, which fills no rights
  // strings.
  void singlePassword() {
    ctx_._xPassmode = "1";
    ctx_._xPasshash = "pbkdf2-sha256$1$c2FsdA==$a2V5";
  }
  // Throws on an unknown name, so a misspelt area ends the test at once. The reference stays good
  // after the loop because it points into the menus' own table.
  const PictureArea& areaOf(std::string_view name) {
    for (const PictureArea& a : pictureAreas())
      if (a.name == name) return a;
    throw std::logic_error("no area");
  }

  RuntimeContext ctx_;
  ScriptedMessages messages_;
  FormRegistry forms_;
  std::vector<Opening> opened_;
};

// Rights are looked up by pad and bar, so a shifted number would apply one function's rights to
// another. This holds the numbering fast.
TEST_F(Menus, TableHoldsEightPadsNumberedAsTheRightsRowsAre) {
  auto pads = menuPads();
  ASSERT_EQ(pads.size(), 8u);
  std::vector<std::string> captions;
  for (const MenuPad& p : pads) captions.emplace_back(p.caption);
  EXPECT_EQ(captions, (std::vector<std::string>{"客服管理", "基本資料", "客服參考檔", "客戶參考檔",
                                                "各式報表", "統計分析", "選購精靈", "系統維護"}));
  std::set<std::string> forms;
  for (const MenuPad& p : pads) {
    std::vector<int> bars;
    for (const MenuItem& i : p.items) {
      EXPECT_EQ(i.pad, p.pad);
      bars.push_back(i.bar);
      forms.emplace(i.form);
    }
    std::vector<int> expected;
    // Bars run from 1 without gaps, except that pad 8 leaves out 8, the place of the exit. Its
    // numbers therefore go one past its item count: eight items would be 1 to 7 and 9.
    for (int b = 1; b <= int(p.items.size()) + (p.pad == 8 ? 1 : 0); ++b)
      if (!(p.pad == 8 && b == 8)) expected.push_back(b);
    EXPECT_EQ(bars, expected) << "pad " << p.pad;
  }
  EXPECT_EQ(menuItems().size(), 51u);
  // A set drops repeats, so an equal count proves that no form is used twice.
  EXPECT_EQ(forms.size(), 51u) << "each function is its own form";
  EXPECT_EQ(menuItemAt(8, 8), nullptr);
  EXPECT_EQ(menuItemAt(8, 9)->form, "versview");
  EXPECT_EQ(menuItemAt(3, 4)->caption, "參考客服資料系統");

  // Every area opens the form of the menu item of its position; none is (8, 8).
  ASSERT_EQ(pictureAreas().size(), 12u);
  std::set<std::string> names;
  for (const PictureArea& a : pictureAreas()) {
    // An area holds just a position and takes its form from the menu item there, so a position
    // without an item would leave it nothing to open.
    ASSERT_NE(menuItemAt(a.pad, a.bar), nullptr) << a.name;
    names.emplace(a.name);
  }
  EXPECT_EQ(names.size(), 12u);
  EXPECT_EQ(names.count(std::string(kExitAreaName)), 0u);
  EXPECT_EQ(areaOf("Container8").item().form, "pdayqzcrm");
  EXPECT_EQ(areaOf("Container31").item().form, "ctmsource");
}

// The users form builds each user's rights rows from the shipped list of
// functions: its positions, captions and forms must be the menu's.
TEST_F(Menus, TableAgreesWithTheShippedListOfFunctions) {
  // Reads the list's source as text, so the rows are compared as they are written there.
  std::ifstream in(std::string(KV_SOURCE_DIR) + "/src/schema/menuitem.cc");
  ASSERT_TRUE(in) << "the shipped list's source";
  std::stringstream text;
  text << in.rdbuf();
  const std::string src = text.str();
  // The groups are the two halves of the "03-04" code, the caption, pad and bar as numbers, and
  // the form. A row written in another layout would not match and would be missing from listed.
  const std::regex row(R"re(\{"(\d\d)-(\d\d)", "([^"]*)", "[^"]*", (\d+), (\d+), "(\w+)"\})re");
  std::vector<std::string> listed, ours;
  for (auto it = std::sregex_iterator(src.begin(), src.end(), row); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    // The code and the numbers state the same position twice; stoi drops the leading zero, so "03"
    // must equal 3.
    EXPECT_EQ(std::stoi(m[1]), std::stoi(m[4]));
    EXPECT_EQ(std::stoi(m[2]), std::stoi(m[5]));
    listed.push_back(m[4].str() + "," + m[5].str() + "," + m[3].str() + "," + m[6].str());
  }
  for (const MenuItem& i : menuItems())
    ours.push_back(std::to_string(i.pad) + "," + std::to_string(i.bar) + "," +
                   std::string(i.caption) + "," + std::string(i.form));
  // Order counts as well as content. Should the pattern match nothing, the empty list fails here
  // against the menu's items.
  EXPECT_EQ(listed, ours);
}

TEST_F(Menus, EveryPositionOpensItsFormWithPadAndBar) {
  addFakeForms(forms_, opened_);
  // Forms stay open as the loop goes on. This works because each item has its own form, so none is
  // greyed by an earlier one.
  for (const MenuItem& i : menuItems()) {
    ASSERT_TRUE(itemEnabled(ctx_, forms_, i)) << i.form;
    ASSERT_TRUE(chooseItem(ctx_, forms_, i)) << i.form;
    ASSERT_FALSE(opened_.empty());
    EXPECT_EQ(opened_.back(),
              (Opening{std::string(i.form), {std::to_string(i.pad), std::to_string(i.bar)}}));
    EXPECT_TRUE(forms_.isOpen(i.form));
  }
  EXPECT_EQ(opened_.size(), menuItems().size());
  opened_.clear();
  forms_.releaseAll();
  for (const PictureArea& a : pictureAreas()) {
    EXPECT_EQ(clickArea(ctx_, forms_, a), AreaClick::kOpened);
    EXPECT_EQ(opened_.back(), (Opening{std::string(a.item().form),
                                       {std::to_string(a.pad), std::to_string(a.bar)}}));
  }
  EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(Menus, FormNotBuiltKeepsItsItemAndAreaClosed) {
  // Just qzcrm is registered. The item at (1, 1) is then disabled and its area answers kNotBuilt,
  // both without a message, since the user's rights are not at fault.
  addFakeForms(forms_, opened_, {"qzcrm"});
  EXPECT_TRUE(itemEnabled(ctx_, forms_, *menuItemAt(1, 2)));
  EXPECT_FALSE(itemEnabled(ctx_, forms_, *menuItemAt(1, 1)));
  EXPECT_FALSE(chooseItem(ctx_, forms_, *menuItemAt(1, 1)));
  EXPECT_EQ(clickArea(ctx_, forms_, areaOf("Container6")), AreaClick::kNotBuilt);
  EXPECT_TRUE(opened_.empty());
  EXPECT_TRUE(messages_.shown().empty());
}

// The rights switch, the login's mode and the element of _xUr decide both
// menus; the menu bar disables only on a first "0", the picture menu
// refuses on anything but a first "1", and with the per-user login a
// position without a rights row is closed to both.
TEST_F(Menus, RightsDecideItemsAndAreas) {
  // One row gives the switch, the kind of login and the rights string, with what each menu must
  // do. An absent cell means no rights row and is kept apart from an empty string, though both
  // close the position under the per-user login.
  struct Case {
    const char* pos40;
    bool single;
    std::optional<std::string> cell;
    bool itemOn;
    bool areaOpens;
  };
  const Case cases[] = {
      {"0", false, "0000000000", true, true},  // rights off: _xUr is not looked at
      {" ", false, "0000000000", true, true},  // blank switch: not in force either
      {"2", false, std::nullopt, true, true},
      {"0", false, std::nullopt, true, true},
      {"1", false, "0111111111", false, false},  // first "0": closed, whatever follows
      {"1", false, "0000000000", false, false},
      {"1", false, "1000000000", true,
       true},  // first "1": open, the form's buttons follow the rest
      {"1", false, " 111111111", true, false},  // blank first: the bar enables, the area refuses
      {"1", false, "X", true, false},
      {"1", false, std::nullopt, false, false},  // per-user login, no rights row: not given
      {"1", false, "", false, false},
      {"1", true, std::nullopt, true, true},  // single-password login fills nothing: open
      {"1", true, "0000000000", false, false},
  };
  addFakeForms(forms_, opened_);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("pos40 '") + c.pos40 + "' cell " +
                 (c.cell ? "'" + *c.cell + "'" : "none") + (c.single ? " single-password" : ""));
    // A new context drops the password mode and rights of the case before. It also drops the link
    // to messages_, which has to be set again.
    ctx_ = RuntimeContext{};
    ctx_.normaliseMarks();
    ctx_.messages = &messages_;
    rights(c.pos40);
    if (c.single) singlePassword();
    // The same string goes to the item's position, (3, 4), and to that of Container8, (5, 2), so
    // one case tests both rules.
    ctx_.setUr(3, 4, c.cell);
    ctx_.setUr(5, 2, c.cell);
    forms_.releaseAll();
    opened_.clear();
    messages_.clear();

    // isgetright answers true when the item is to be disabled, the reverse of what its name
    // suggests.
    EXPECT_EQ(isgetright(ctx_, 3, 4), !c.itemOn);
    EXPECT_EQ(itemEnabled(ctx_, forms_, *menuItemAt(3, 4)), c.itemOn);
    EXPECT_EQ(chooseItem(ctx_, forms_, *menuItemAt(3, 4)), c.itemOn);
    EXPECT_EQ(areaRefused(ctx_, 5, 2), !c.areaOpens);
    EXPECT_EQ(clickArea(ctx_, forms_, areaOf("Container8")),
              c.areaOpens ? AreaClick::kOpened : AreaClick::kRefused);
    // The item is chosen before the area is clicked, so its form comes first when both open.
    std::vector<std::string> expectedForms;
    if (c.itemOn) expectedForms.push_back("wkway");
    if (c.areaOpens) expectedForms.push_back("pdayqzcrm");
    std::vector<std::string> got;
    for (const Opening& o : opened_) got.push_back(o.form);
    EXPECT_EQ(got, expectedForms);
    // A closed item says nothing and a refused area tells one notice, so the count follows the
    // area alone: " 111111111" opens the item's form and still gives a message.
    if (c.areaOpens) {
      EXPECT_TRUE(messages_.shown().empty());
    } else {
      ASSERT_EQ(messages_.shown().size(), 1u);
      EXPECT_EQ(messages_.shown()[0].kind, BoxKind::kInfo);
      EXPECT_EQ(messages_.shown()[0].text, "使用權限不足,不可使用此功能");
    }
  }
}

TEST_F(Menus, TenZerosAtTheBoardRefuseItsAreaAndOpenNothing) {
  addFakeForms(forms_, opened_);
  rights("1");
  ctx_.setUr(1, 1, "0000000000");
  EXPECT_EQ(clickArea(ctx_, forms_, areaOf("Container6")), AreaClick::kRefused);
  EXPECT_EQ(messages_.lines(), (std::vector<std::string>{"S使用權限不足,不可使用此功能"}));
  EXPECT_TRUE(opened_.empty());
  EXPECT_FALSE(forms_.isOpen("registry"));
}

TEST_F(Menus, OpenFormGreysItsItemOnlyAndAreaOpensASecondCopy) {
  addFakeForms(forms_, opened_);
  const MenuItem& latest = *menuItemAt(5, 6);
  ASSERT_TRUE(chooseItem(ctx_, forms_, latest));
  QWidget* first = forms_.reference("pwkcond10");
  ASSERT_NE(first, nullptr);
  // isnullobj is true while the form is open. It takes the part of the path before the first dot,
  // in any letter case, and ignores the rest.
  EXPECT_TRUE(isnullobj(forms_, "pwkcond10"));
  EXPECT_TRUE(isnullobj(forms_, "PWKCOND10.form1.name"));
  EXPECT_FALSE(itemEnabled(ctx_, forms_, latest));
  // chooseItem tests again by itself, so a call that does not come through a greyed menu cannot
  // open a second copy either.
  EXPECT_FALSE(chooseItem(ctx_, forms_, latest));
  EXPECT_TRUE(itemEnabled(ctx_, forms_, *menuItemAt(5, 5)));
  EXPECT_EQ(opened_.size(), 1u);

  // The area makes no open-form test; the reference moves to the new copy.
  EXPECT_EQ(clickArea(ctx_, forms_, areaOf("Container10")), AreaClick::kOpened);
  EXPECT_EQ(opened_.size(), 2u);
  // The registry keeps one reference for a form name. The later copy takes it over, and the first
  // stays on screen without one.
  QWidget* second = forms_.reference("pwkcond10");
  EXPECT_NE(second, first);
  EXPECT_TRUE(first->isVisible());

  // Released, the item is enabled at the next look.
  second->close();
  first->close();
  EXPECT_FALSE(isnullobj(forms_, "pwkcond10"));
  EXPECT_TRUE(itemEnabled(ctx_, forms_, latest));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(isnullobj(forms_, "pwkcond10"));
}

TEST_F(Menus, ReferencesAreByFormFileName) {
  // advmark's form set is named setmark: opening it leaves the settings
  // form's item alone.
  addFakeForms(forms_, opened_);
  ASSERT_TRUE(chooseItem(ctx_, forms_, *menuItemAt(7, 1)));
  EXPECT_FALSE(itemEnabled(ctx_, forms_, *menuItemAt(7, 1)));
  EXPECT_TRUE(itemEnabled(ctx_, forms_, *menuItemAt(8, 4)));
  // None of these names an open form: no name at all, nothing before the dot, the form set's inner
  // name, an unknown form, and a name that merely begins with an open one.
  for (std::string_view path : {"", ".advmark", "setmark", "nosuchform.x", "advmarkx"})
    EXPECT_FALSE(isnullobj(forms_, path)) << path;
  EXPECT_TRUE(isnullobj(forms_, "advmark.Form1"));
}

TEST_F(Menus, ModalFormRunsUntilClosedAndIsReleasedAfter) {
  bool sawOpen = false;
  forms_.add("phrase", [&](RuntimeContext&, const std::vector<std::string>&, QWidget* parent) {
    auto* d = new QDialog(parent);
    d->setModal(true);
    // chooseItem does not return while a modal form runs, so the check is queued to run inside the
    // form's own loop. Without accept() there the test would never end.
    QTimer::singleShot(0, d, [&, d] {
      sawOpen = forms_.isOpen("phrase") && d->isVisible();
      d->accept();
    });
    return d;
  });
  ASSERT_TRUE(chooseItem(ctx_, forms_, *menuItemAt(8, 2)));
  EXPECT_TRUE(sawOpen) << "the item's reference refers to the modal form while it runs";
  EXPECT_FALSE(forms_.isOpen("phrase"));
  EXPECT_TRUE(itemEnabled(ctx_, forms_, *menuItemAt(8, 2)));
}

TEST_F(Menus, FormThatCannotBeMadeOpensNothing) {
  // The two ways a form can fail: a maker that returns null is taken to have told the user
  // already, while the text of an exception is shown as a warning. Both give kFailed and leave no
  // reference behind.
  forms_.add("goods", [](RuntimeContext&, const std::vector<std::string>&, QWidget*) -> QWidget* {
    return nullptr;
  });
  forms_.add("sales", [](RuntimeContext&, const std::vector<std::string>&, QWidget*) -> QWidget* {
    throw std::runtime_error("找不到貨品資料表");
  });
  EXPECT_EQ(clickArea(ctx_, forms_, areaOf("Container5")), AreaClick::kFailed);
  EXPECT_TRUE(messages_.shown().empty()) << "a form that gives nothing has told its own fault";
  EXPECT_EQ(clickArea(ctx_, forms_, areaOf("Container3")), AreaClick::kFailed);
  EXPECT_EQ(messages_.lines(), (std::vector<std::string>{"W找不到貨品資料表"}));
  EXPECT_FALSE(forms_.isOpen("goods"));
  EXPECT_FALSE(forms_.isOpen("sales"));
}

TEST_F(Menus, ReleaseAllDeletesEveryOpenForm) {
  addFakeForms(forms_, opened_);
  ASSERT_TRUE(chooseItem(ctx_, forms_, *menuItemAt(1, 2)));
  // The area opens a second copy of qzcrm, and the reference now points to that one.
  ASSERT_EQ(clickArea(ctx_, forms_, areaOf("Container7")), AreaClick::kOpened);
  QPointer<QWidget> a = forms_.reference("qzcrm");
  forms_.releaseAll();
  EXPECT_TRUE(a.isNull());
  // The first copy has no reference left to test, so it is looked for by name among the top-level
  // windows.
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_NE(w->objectName(), QStringLiteral("qzcrm"));
  EXPECT_FALSE(forms_.isOpen("qzcrm"));
}

// Adds a folder for the log, a fixed day and a run key, so the leaving row can be compared as a
// whole.
class MenuExit : public Menus {
 protected:
  void SetUp() override {
    // The base step comes first: it prepares the marks that the tests then write to and connects
    // the messages.
    Menus::SetUp();
    dir_ = testing::scratchFolder(std::string("menus_") +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ctx_.startFolder = dir_;
    ctx_._xToday = *kv::Date::fromYmd(2024, 3, 15);
    ctx_._xSysidkey = "_RUNKEY77";
    params_.machineId = "PC-01#clerk";
  }
  std::string dir_;
  ActivityLogParams params_;
};

TEST_F(MenuExit, WritesTheLeavingRowOnlyWithLoggingOn) {
  for (const char* pos104 : {"1", "0", " ", "2"}) {
    SCOPED_TRACE(pos104);
    // Starts each round with an empty folder; the row written for "1" would otherwise still be
    // there for the marks that must write none.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    write(ctx_, mark::kLog, pos104);
    int ended = 0;
    mmenu_exit(
        ctx_, [&] { ++ended; }, params_);
    // The loop ends once whatever the mark is; the mark decides just about the row, and of the
    // four values tried "1" alone writes it.
    EXPECT_EQ(ended, 1);
    if (std::string_view(pos104) == "1")
      EXPECT_EQ(testing::logRows(dir_), (std::vector<std::string>{"離開系統|_RUNKEY77|QZJEX|"}));
    else
      EXPECT_TRUE(testing::logRows(dir_).empty());
    EXPECT_TRUE(messages_.shown().empty());
  }
}

TEST_F(MenuExit, RowThatCannotBeWrittenIsToldAndTheLoopStillEnds) {
  write(ctx_, mark::kLog, "1");
  // The folder does not exist, so the row cannot be written. The failure is told as one warning
  // and must not keep the user from leaving.
  ctx_.startFolder = dir_ + "/no/such/folder";
  int ended = 0;
  mmenu_exit(
      ctx_, [&] { ++ended; }, params_);
  EXPECT_EQ(ended, 1);
  ASSERT_EQ(messages_.shown().size(), 1u);
  EXPECT_EQ(messages_.shown()[0].letter, 'W');
}

}  // namespace
}  // namespace kv::shell
