// The menu bar and the picture menu on the program's main window under the
// offscreen platform: a click on an area and a choice from a popup open the
// fake forms, popups grey out what is open or forbidden, the areas keep
// their places on the picture at any size, the shipped picture, both exits,
// the adjustment script's hook, the start-up's piece and shut-down.
#include <gtest/gtest.h>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>

#include "menus_util.h"
#include "scratch_util.h"
#include "shell/application.h"
#include "shell/main_window.h"
#include "shell/menu_bar.h"
#include "shell/msgbox.h"
#include "shell/picture_menu.h"
#include "shell/settings_file.h"
#include "shell/settings_positions.h"

namespace kv::shell {
namespace {

namespace fs = std::filesystem;
using testing::addFakeForms;
using testing::click;
using testing::clickAt;
using testing::Opening;
using testing::waitFor;

// Each test gets its own folder, main window, form registry and message recorder. Tests register
// forms and set rights or hooks before they call install, so that the menus are built with them in
// place.
class MenuWidgets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::ensureWidgetApp(); }
  void SetUp() override {
    dir_ = testing::scratchFolder(std::string("menuw_") +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    ctx_.normaliseMarks();
    // Notices go to this recorder, so a refusal can be read back from messages_ and no box waits
    // for an answer.
    ctx_.messages = &messages_;
    ctx_.startFolder = dir_;
    ctx_._xToday = *kv::Date::fromYmd(2024, 3, 15);
    ctx_._xSysidkey = "_RUNKEY42";
    // Counts the requests to end the loop and ends nothing, so one test can use both exits in
    // turn.
    opts_.endLoop = [this] { ++ended_; };
    opts_.logParams.machineId = "PC-02#clerk";
    window_ = std::make_unique<MainWindow>();
    window_->resize(1200, 800);
  }
  // The menus are removed while their window still exists. This also runs after tests that never
  // call install, with an InstalledMenus that holds nothing.
  void TearDown() override {
    removeMenus(menus_);
    window_.reset();
  }
  // Waits until the window is really visible, because the clicks that follow are aimed at places
  // laid out on it.
  void install() {
    menus_ = installMenus(ctx_, *window_, forms_, opts_);
    window_->show();
    ASSERT_TRUE(waitFor([this] { return window_->isVisible(); }));
  }
  // Opens a pad's popup with a click on the bar, as the user does.
  QMenu* openPad(int pad) {
    QMenu* m = menus_.bar->popup(pad);
    clickAt(menus_.bar, menus_.bar->actionGeometry(m->menuAction()).center());
    EXPECT_TRUE(waitFor([m] { return m->isVisible(); })) << "popup " << pad;
    return m;
  }
  // Needs the popup to be showing, as openPad leaves it: the click is aimed at the item's place
  // inside the popup.
  void chooseInPopup(QMenu* m, QAction* a) { clickAt(m, m->actionGeometry(a).center()); }
  std::string dir_;
  RuntimeContext ctx_;
  ScriptedMessages messages_;
  FormRegistry forms_;
  MenuOptions opts_;
  std::vector<Opening> opened_;
  std::unique_ptr<MainWindow> window_;
  InstalledMenus menus_;
  int ended_ = 0;
};

// Follows one form through both menus: opened from the picture, greyed on the bar while it is
// open, and enabled again after it closes.
TEST_F(MenuWidgets, AreaClickAndMenuChoiceOpenTheirForms) {
  addFakeForms(forms_, opened_);
  install();
  ASSERT_EQ(window_->menuBar(), menus_.bar.data());

  click(menus_.picture->area("Container6"));
  ASSERT_EQ(opened_.size(), 1u);
  // A form receives its pad and bar as two texts; Container6 stands at pad 1, bar 1.
  EXPECT_EQ(opened_[0], (Opening{"registry", {"1", "1"}}));
  ASSERT_NE(forms_.reference("registry"), nullptr);
  EXPECT_TRUE(forms_.reference("registry")->isVisible());
  EXPECT_EQ(forms_.reference("registry")->parentWidget(), window_.get());

  // Items are enabled or greyed as the popup opens, so the popup has to be opened before an
  // action's state is read.
  QMenu* pad1 = openPad(1);
  EXPECT_FALSE(menus_.bar->action(1, 1)->isEnabled()) << "the open board greys its item";
  EXPECT_TRUE(menus_.bar->action(1, 2)->isEnabled());
  chooseInPopup(pad1, menus_.bar->action(1, 2));
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_EQ(opened_[1], (Opening{"qzcrm", {"1", "2"}}));
  EXPECT_TRUE(forms_.isOpen("qzcrm"));

  // The board released, its item is enabled at the next opening of the popup.
  forms_.reference("registry")->close();
  openPad(1);
  EXPECT_TRUE(menus_.bar->action(1, 1)->isEnabled());
  EXPECT_FALSE(menus_.bar->action(1, 2)->isEnabled());
  pad1->close();
}

// Runs with no form registered, so it also shows that an item without a form still has its place
// and caption but cannot be chosen.
TEST_F(MenuWidgets, PopupsHoldEveryItemWithSeparatorsAndTheExitLast) {
  install();
  QList<QAction*> pads = menus_.bar->actions();
  ASSERT_EQ(pads.size(), 8);
  for (const MenuPad& pad : menuPads()) {
    QAction* padAction = pads[pad.pad - 1];
    EXPECT_EQ(padAction->text().toStdString(), pad.caption);
    QList<QAction*> items = padAction->menu()->actions();
    // Separators stand between items, so n items take 2n - 1 entries: three items make five. Pad 8
    // ends with one more separator and the exit, hence the 2.
    const size_t expected = 2 * pad.items.size() - 1 + (pad.pad == 8 ? 2 : 0);
    ASSERT_EQ(size_t(items.size()), expected) << "pad " << pad.pad;
    for (qsizetype i = 0; i < items.size(); ++i) {
      // Items stand at even places and separators at odd ones, so entry i belongs to item i / 2.
      EXPECT_EQ(items[i]->isSeparator(), i % 2 == 1) << "pad " << pad.pad << " entry " << i;
      EXPECT_TRUE(items[i]->shortcut().isEmpty());
      // Qt reads "&" in a menu text as the mark of a shortcut letter, and these captions have
      // none.
      EXPECT_FALSE(items[i]->text().contains(QLatin1Char('&')));
      // The exit sits at an even place past the last item of pad 8. It is not in pad.items, so the
      // size test keeps it out of this comparison.
      if (i % 2 == 0 && size_t(i / 2) < pad.items.size()) {
        EXPECT_EQ(items[i]->text().toStdString(), pad.items[size_t(i / 2)].caption);
      }
    }
  }
  QAction* exit = menus_.bar->popup(8)->actions().back();
  EXPECT_EQ(exit->text().toStdString(), kExitCaption);
  // The exit is reached as (0, 0). Its place in the numbering of pad 8, bar 8, belongs to no
  // action.
  EXPECT_EQ(exit, menus_.bar->action(0, 0));
  EXPECT_EQ(menus_.bar->action(8, 8), nullptr);
  // No form registered: every item is disabled, the exit never.
  for (const MenuItem& i : menuItems())
    EXPECT_FALSE(menus_.bar->action(i.pad, i.bar)->isEnabled()) << i.form;
  EXPECT_TRUE(exit->isEnabled());
}

TEST_F(MenuWidgets, RightsGreyItemsAndAreasRefuse) {
  addFakeForms(forms_, opened_);
  write(ctx_, mark::kRights, "1");
  // The first character decides: "0111111111" closes the item in spite of the ones after it, and
  // "1000000000" leaves it open.
  ctx_.setUr(3, 4, "0111111111");
  ctx_.setUr(3, 5, "1000000000");
  ctx_.setUr(1, 1, "0000000000");
  ctx_.setUr(5, 2, "1111111111");
  install();
  QMenu* pad3 = openPad(3);
  EXPECT_FALSE(menus_.bar->action(3, 4)->isEnabled());
  EXPECT_TRUE(menus_.bar->action(3, 5)->isEnabled());
  // A position with no rights string counts as not given, so it is closed although nothing forbids
  // it by name.
  EXPECT_FALSE(menus_.bar->action(3, 6)->isEnabled()) << "no rights row for the per-user login";
  pad3->close();

  // Container6 stands at (1, 1), whose string is all zeros. An area is not greyed for rights: it
  // takes the click, tells the refusal and opens nothing.
  click(menus_.picture->area("Container6"));
  // A line is the message's letter followed by its text.
  EXPECT_EQ(messages_.lines(), (std::vector<std::string>{"S使用權限不足,不可使用此功能"}));
  EXPECT_TRUE(opened_.empty());
  click(menus_.picture->area("Container8"));
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].form, "pdayqzcrm");
}

// Leaving by the picture and by the bar must have the same effect: one call to end the loop and
// one row carrying the run key from the context.
TEST_F(MenuWidgets, BothExitsWriteTheSameLeavingRowAndEndTheLoop) {
  write(ctx_, mark::kLog, "1");
  install();
  click(menus_.picture->area(kExitAreaName));
  EXPECT_EQ(ended_, 1);
  QMenu* pad8 = openPad(8);
  chooseInPopup(pad8, menus_.bar->action(0, 0));
  EXPECT_EQ(ended_, 2);
  EXPECT_EQ(testing::logRows(dir_),
            (std::vector<std::string>{"離開系統|_RUNKEY42|QZJEX|", "離開系統|_RUNKEY42|QZJEX|"}));
}

TEST_F(MenuWidgets, AreasKeepTheirPlaceOnThePictureAtAnySize) {
  addFakeForms(forms_, opened_);
  install();
  PictureMenu* pm = menus_.picture;
  EXPECT_EQ(pm->picture().size(), kDesignSize);
  // A panel wide for the picture is limited by its height and a tall one by its width, so both
  // ways of fitting are tried.
  for (QSize s : {QSize(1000, 640), QSize(1600, 700), QSize(640, 900)}) {
    pm->resize(s);
    const QRect pic = pm->pictureRect();
    EXPECT_TRUE(pm->rect().contains(pic));
    EXPECT_TRUE(pic.width() == s.width() || pic.height() == s.height()) << "fits one side";
    // The scale is taken from the width but used for the top edges as well, so the check fails if
    // the picture is stretched out of proportion.
    const double k = double(pic.width()) / kDesignSize.width();
    for (const PictureArea& a : pictureAreas()) {
      const QRect d = designRect(a.name);
      const QRect g = pm->area(a.name)->geometry();
      // One pixel is allowed because scaled places are rounded to whole pixels.
      EXPECT_NEAR(g.left(), pic.left() + d.left() * k, 1.0) << a.name;
      EXPECT_NEAR(g.top(), pic.top() + d.top() * k, 1.0) << a.name;
      EXPECT_NEAR(g.width(), d.width() * k, 1.0) << a.name;
    }
  }
  // The whole form lies over the main window's central area, below the bar.
  EXPECT_EQ(pm->parentWidget(), window_->centralWidget());
}

// Our own picture draws a tile under every area: the middle of each area is
// neither the plain background nor the same as the point just outside it.
TEST_F(MenuWidgets, OwnPictureShowsATileUnderEveryArea) {
  const QImage img = ownPicture();
  ASSERT_EQ(img.size(), kDesignSize);
  // The background colour is read near the lower left corner, away from the tiles.
  const QRgb background = img.pixel(5, img.height() - 5);
  std::vector<std::string_view> names;
  for (const PictureArea& a : pictureAreas()) names.push_back(a.name);
  // The exit is not among pictureAreas, so it has to be added for its tile to be checked.
  names.push_back(kExitAreaName);
  std::vector<QRect> rects;
  for (std::string_view n : names) {
    const QRect r = designRect(n);
    ASSERT_FALSE(r.isEmpty()) << n;
    EXPECT_TRUE(QRect(QPoint(0, 0), kDesignSize).contains(r)) << n;
    // Looks six pixels to either side of the tile's left edge, at half its height: inside must
    // differ from the background, and outside must equal it. A tile drawn out of place fails one
    // of the two.
    EXPECT_NE(img.pixel(r.left() + 6, r.center().y()), background) << n;
    EXPECT_EQ(img.pixel(r.left() - 6, r.center().y()), background) << n;
    // Compares with the rectangles gathered so far, which covers each pair once. Overlapping areas
    // would leave it unclear which form a click opens.
    for (const QRect& other : rects) EXPECT_FALSE(other.intersects(r)) << n;
    rects.push_back(r);
  }
  // The exit tile is coloured apart from the function tiles.
  EXPECT_NE(img.pixel(designRect("Shape2").center()), img.pixel(designRect("Container6").center()));
}

TEST_F(MenuWidgets, FreshInstallationGetsOurPictureAndACompanysOwnIsKept) {
  ASSERT_FALSE(fs::exists(dir_ + "/jpg"));
  // ensurePicture makes the missing jpg folder as well as the file, and returns the path of the
  // picture.
  std::string path = ensurePicture(dir_);
  ASSERT_EQ(path, dir_ + "/jpg/qzcrm.jpg");
  QImage written(QString::fromStdString(path));
  EXPECT_EQ(written.size(), kDesignSize);
  EXPECT_EQ(ensurePicture(dir_), path) << "a second run keeps it";

  // A company's picture, in another letter case, is shown and never replaced.
  fs::remove(path);
  // The size differs from the design size, so the size of the picture shown tells which file was
  // loaded.
  QImage own(320, 200, QImage::Format_RGB32);
  own.fill(Qt::darkGreen);
  ASSERT_TRUE(own.save(QString::fromStdString(dir_ + "/jpg/QZCRM.JPG"), "JPG"));
  const auto before = fs::last_write_time(dir_ + "/jpg/QZCRM.JPG");
  install();
  EXPECT_EQ(menus_.picture->picture().size(), QSize(320, 200));
  // The name is matched without regard to letter case. Otherwise a second file would appear beside
  // the company's own and be shown in its place.
  EXPECT_FALSE(fs::exists(dir_ + "/jpg/qzcrm.jpg"));
  EXPECT_EQ(fs::last_write_time(dir_ + "/jpg/QZCRM.JPG"), before);
}

// A file that cannot be read as a picture is left as it is; just the display falls back to the
// built-in picture.
TEST_F(MenuWidgets, UnreadablePictureFallsBackToOurs) {
  fs::create_directories(dir_ + "/jpg");
  testing::writeAll(dir_ + "/jpg/qzcrm.jpg", "not a picture");
  install();
  EXPECT_EQ(menus_.picture->picture().size(), kDesignSize);
  EXPECT_EQ(testing::readAll(dir_ + "/jpg/qzcrm.jpg"), "not a picture");
}

TEST_F(MenuWidgets, AdjustmentScriptPlacesAreasOnThePicture) {
  addFakeForms(forms_, opened_);
  std::string seen;
  // The hook runs while the form has its design size, so a script places areas in pixels of the
  // design. Those places are then scaled like the built-in ones.
  opts_.adjust = [&](QWidget* form, const std::string& script) {
    seen = script;
    EXPECT_EQ(form->size(), kDesignSize);
    form->findChild<QWidget*>(QStringLiteral("Container7"))->setGeometry(300, 560, 100, 50);
  };
  install();
  EXPECT_EQ(seen, "Scr_funiomeb");
  PictureMenu* pm = menus_.picture;
  pm->resize(2000, 1280);
  // At twice the design size each number doubles: 300, 560, 100, 50 become 600, 1120, 200, 100.
  EXPECT_EQ(pm->area("Container7")->geometry(), QRect(600, 1120, 200, 100));
  // The middle of the moved area, 600 + 100 and 1120 + 50.
  clickAt(pm, QPoint(700, 1170));
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].form, "qzcrm");
}

TEST_F(MenuWidgets, AreasOfFormsNotBuiltAreDisabled) {
  // The list limits the fakes to "goods", the form of Container5; the forms of the other areas
  // count as not built.
  addFakeForms(forms_, opened_, {"goods"});
  install();
  EXPECT_TRUE(menus_.picture->area("Container5")->isEnabled());
  EXPECT_FALSE(menus_.picture->area("Container6")->isEnabled());
  EXPECT_TRUE(menus_.picture->area(kExitAreaName)->isEnabled());
  // A disabled area takes no click, so there is no message either, unlike an area refused for
  // rights.
  click(menus_.picture->area("Container6"));
  EXPECT_TRUE(opened_.empty());
  EXPECT_TRUE(messages_.shown().empty());
}

TEST_F(MenuWidgets, StartupPieceInstallsOnTheMainWindowAndShutdownRemovesAll) {
  addFakeForms(forms_, opened_);
  StartupPieces pieces;
  bool closed = false;
  // Set before useMenus, which puts its own closing step in front of this one. Called in the other
  // order, the assignment would overwrite that step and the forms would still be open here.
  pieces.closeData = [&](RuntimeContext&) {
    closed = true;
    EXPECT_FALSE(forms_.isOpen("qzctm")) << "forms are released before the tables close";
  };
  useMenus(pieces, forms_, opts_);
  window_->show();
  // The piece is given the context alone and has to find the main window by itself.
  pieces.installMenus(ctx_);
  auto* bar = dynamic_cast<MenuBar*>(window_->menuBar());
  ASSERT_NE(bar, nullptr);
  auto* pm = window_->centralWidget()->findChild<PictureMenu*>();
  ASSERT_NE(pm, nullptr);
  click(pm->area("Container4"));
  QPointer<QWidget> form = forms_.reference("qzctm");
  ASSERT_FALSE(form.isNull());

  // A QPointer turns null when its object is deleted, so the checks below tell deleted menus from
  // hidden ones.
  QPointer<QWidget> barGone(bar), pmGone(pm);
  pieces.closeData(ctx_);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(form.isNull());
  EXPECT_TRUE(barGone.isNull());
  EXPECT_TRUE(pmGone.isNull());
}

// The program's own run: start-up installs the menus after the login, a
// click on an area and a choice from the bar open the forms, and the exit
// area ends the run with the leaving row of the run key of the entry row.
TEST_F(MenuWidgets, TheProgramRunsWithTheMenusInstalled) {
  ::setenv("TMPDIR", (dir_ + "-tmp").c_str(), 1);
  fs::create_directories(dir_ + "-tmp");
  {
    // The run reads its settings from this file. The log mark must be on, or neither the entry row
    // nor the leaving row checked at the end would be written.
    SettingsFile f(dir_ + "/sysinit.ovl");
    SavedSettings s;
    (void)f.restore(s);
    s.normaliseMarks();
    write(s, mark::kReorganised, "!");
    write(s, mark::kLog, "1");
    ASSERT_TRUE(f.save(s).ok());
  }
  window_.reset();  // the run makes its own main window
  addFakeForms(forms_, opened_);
  QString unexpected;
  QTimer guard;  // a box shown by mistake would wait for ever
  QObject::connect(&guard, &QTimer::timeout, [&] {
    // The box's text is kept and the box dismissed, so the run goes on and the test fails at the
    // end with that text.
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      unexpected = box->text();
      box->reject();
    }
  });
  guard.start(50);
  bool drove = false;
  std::function<void()> drive = [&] {
    // Whatever happens here, the run ends.
    struct Leave {
      // A failed ASSERT returns from drive alone, which would leave the event loop running. The
      // destructor runs on each way out and queues the call that ends the loop.
      ~Leave() {
        QTimer::singleShot(0, [] { leave(); });
      }
    } leaveAnyway;
    MainWindow* main = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* m = dynamic_cast<MainWindow*>(w)) main = m;
    ASSERT_NE(main, nullptr);
    auto* bar = dynamic_cast<MenuBar*>(main->menuBar());
    auto* pm = main->findChild<PictureMenu*>();
    ASSERT_TRUE(bar && pm);
    click(pm->area("Container11"));
    QMenu* pad2 = bar->popup(2);
    clickAt(bar, bar->actionGeometry(pad2->menuAction()).center());
    ASSERT_TRUE(waitFor([pad2] { return pad2->isVisible(); }));
    clickAt(pad2, pad2->actionGeometry(bar->action(2, 4)).center());
    // Set before the exit click, so a true value means that no ASSERT above cut the clicks short.
    drove = true;
    click(pm->area(kExitAreaName));
  };
  const int code =
      runApplication(dir_, [&](RuntimeContext&, WindowRegistry&, StartupPieces& pieces) {
        pieces.today = [] { return *kv::Date::fromYmd(2024, 3, 15); };
        MenuOptions opts;
        opts.logParams.machineId = "PC-03#clerk";
        useMenus(pieces, forms_, opts);
        // The user's clicks, once the event loop runs.
        auto install = pieces.installMenus;
        pieces.installMenus = [&, install](RuntimeContext& ctx) {
          install(ctx);
          QTimer::singleShot(0, drive);
        };
      });

  EXPECT_EQ(code, 0);
  EXPECT_TRUE(drove);
  EXPECT_EQ(unexpected, QString());
  EXPECT_EQ(opened_, (std::vector<Opening>{{"pgoodord", {"6", "7"}}, {"kind", {"2", "4"}}}));
  EXPECT_FALSE(forms_.isOpen("pgoodord")) << "shut-down released the forms";
  const std::vector<std::string> rows = testing::logRows(dir_);
  ASSERT_EQ(rows.size(), 2u);
  // The run key is made by the run and not known here, so the rest of the entry row after its
  // first "|" is taken and the leaving row must carry the same.
  const std::string key = rows[0].substr(rows[0].find('|') + 1);
  EXPECT_EQ(rows[0], "進入系統|" + key);
  EXPECT_EQ(rows[1], "離開系統|" + key);
}

// The path names child widgets from the form inwards and ends in a property. The value comes back
// in its own type, and false stands for a path that leads nowhere.
TEST_F(MenuWidgets, IsSenabledReadsThePathOnTheActiveForm) {
  QDialog form;
  form.setProperty("pcondflag", 3);
  auto* page = new QWidget(&form);
  page->setObjectName(QStringLiteral("Pageframe1"));
  auto* box = new QWidget(page);
  box->setObjectName(QStringLiteral("Text1"));
  box->setEnabled(false);
  box->setProperty("pvalue", QStringLiteral("A"));
  struct Case {
    const char* path;
    QVariant expected;
  };
  // Names match in any letter case. Text1 lies inside Pageframe1 and is also found without naming
  // it, but a wrong name anywhere in the path, as in Missing.Text1, gives false.
  const Case cases[] = {
      {"pcondflag", 3},
      {"PCONDFLAG", 3},
      {"nosuch", false},
      {"Pageframe1.visible", page->isVisible()},
      {"pageframe1.text1.enabled", false},
      {"Pageframe1.Text1.pvalue", QStringLiteral("A")},
      {"Pageframe1.Text2.enabled", false},
      {"Missing.Text1.enabled", false},
      {"Text1.pvalue", QStringLiteral("A")},
  };
  for (const Case& c : cases) EXPECT_EQ(isSenabled(&form, c.path), c.expected) << c.path;
  box->setEnabled(true);
  EXPECT_EQ(isSenabled(&form, "Pageframe1.Text1.enabled"), QVariant(true));
  EXPECT_EQ(isSenabled(nullptr, "pcondflag"), QVariant(false));
}

}  // namespace
}  // namespace kv::shell
