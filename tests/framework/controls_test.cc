// The basic controls over a real table: the entry rule in every state, the
// bindings of each kind of control, phrase picking and the picture field.
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QRadioButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "framework/controls.h"
#include "framework/spare_controls.h"
#include "framework/stdforms.h"
#include "framework_util.h"

namespace kvfw {
namespace {

using namespace kv::framework;

// A window over one row of a table with a field of each kind.
class AllControls : public stdforms {
 public:
  AllControls(kv::shell::RuntimeContext& ctx, kv::Environment* env) : stdforms(ctx, QStringLiteral("tall")), env_(env) {}
  getkey* key = nullptr;
  stextbox* box = nullptr;
  textget* memo = nullptr;
  spin* count = nullptr;
  combo* kind = nullptr;
  chkbox* flag = nullptr;
  opkey* choice = nullptr;
  getimage* photo = nullptr;
  stdpage* pages = nullptr;

 protected:
  void createControls() override {
    kv::Workspace& ws = usePrivateWorkspace(env_);
    kv::OpenOptions o;
    o.buffering = kv::Buffering::kOptimisticRow;
    EXPECT_TRUE(ws.useTable("qz!all", o).ok());
    (void)ws.select("all");
    auto* col = new QVBoxLayout(this);
    pages = new stdpage(this, QStringLiteral("Stdpage1"));
    col->addWidget(pages);
    QWidget* p1 = pages->page(1);
    auto* pcol = new QVBoxLayout(p1);
    key = new getkey(p1, QStringLiteral("Getkey1"));
    key->bind("all", "name");
    box = new stextbox(p1, QStringLiteral("Stextbox1"));
    box->bind("all", "name");
    memo = new textget(p1, QStringLiteral("Textget1"));
    memo->bind("all", "memo");
    count = new spin(p1, QStringLiteral("Spin1"));
    count->bind("all", "qty");
    kind = new combo(p1, QStringLiteral("Combo1"));
    kind->addEntry(QStringLiteral("甲"), "A");
    kind->addEntry(QStringLiteral("乙"), "B");
    kind->bind("all", "kind");
    flag = new chkbox(p1, QStringLiteral("Chkbox1"));
    flag->bind("all", "flag");
    choice = new opkey(p1, QStringLiteral("Opkey1"), 3);
    choice->bind("all", "choice");
    photo = new getimage(p1, QStringLiteral("Getimage1"));
    photo->bind("all", "photo");
    for (QWidget* w : std::initializer_list<QWidget*>{key, box, memo, count, kind, flag, choice, photo}) pcol->addWidget(w);
  }

 private:
  kv::Environment* env_;
};

class ControlsTest : public FrameworkTest {
 protected:
  void SetUp() override {
    ensureApp();
    FrameworkTest::SetUp();
    kvtest::makeTable(qz + "/ALL",
                      {{"name", 'C', 10}, {"memo", 'M'}, {"qty", 'N', 5}, {"kind", 'C', 1}, {"flag", 'L'},
                       {"choice", 'N', 1}, {"photo", 'C', 80}},
                      {});
    addRows(table("ALL"), {{{"name", T("ab")}, {"qty", N(3)}, {"kind", T("B")}, {"choice", N(2)}}});
    form = std::make_unique<AllControls>(ctx, &env);
    form->create();
    ASSERT_TRUE(showActive(form.get()));
    cursor = form->workspace()->cursor("all");
  }
  void setState(int s) {
    form->state().pcondflag = s;
    form->refreshForm();
  }
  std::unique_ptr<AllControls> form;
  kv::Cursor* cursor = nullptr;
};

TEST_F(ControlsTest, ShowTheFieldsOfTheRow) {
  EXPECT_EQ(form->key->text()->text(), "ab");
  EXPECT_EQ(form->box->text(), "ab");
  EXPECT_EQ(form->count->value(), 3);
  EXPECT_EQ(form->kind->currentText(), QStringLiteral("乙"));
  EXPECT_FALSE(form->flag->isChecked());
  EXPECT_EQ(form->choice->value(), 2);
  EXPECT_EQ(form->key->label()->text(), QStringLiteral("欄位說明"));
  EXPECT_EQ(form->flag->text(), QStringLiteral("說明"));
  EXPECT_EQ(form->choice->option(1)->text(), "Option1");
  EXPECT_EQ(form->pages->tabText(1), "Page2");
  EXPECT_EQ(form->pages->page(1)->palette().color(QPalette::Window), formColor(ctx));
  EXPECT_EQ(formColor(ctx), QColor(236, 233, 216));
}

TEST_F(ControlsTest, NoEntryControlTakesInputWhileBrowsingOrDeletingOrAfterUndo) {
  for (int state : {2, 4, 7}) {
    setState(state);
    form->box->setFocus();
    keyClicks(form->box, "x");
    form->memo->setFocus();
    keyClicks(form->memo, "x");
    mouseClickAt(form->flag, QPointF(6, form->flag->height() / 2.0));
    mouseClickAt(form->choice->option(3), QPointF(6, form->choice->option(3)->height() / 2.0));
    keyClick(form->count, Qt::Key_Up);
    mouseClick(form->photo->pickButton());
    EXPECT_EQ(txt(cursor, "name"), "ab") << state;
    EXPECT_EQ(txt(cursor, "memo"), "") << state;
    EXPECT_EQ(txt(cursor, "flag"), cursor->get("flag").value().toString()) << state;
    EXPECT_FALSE(cursor->get("flag").value().asBool()) << state;
    EXPECT_EQ(form->choice->value(), 2) << state;
    EXPECT_EQ(form->count->value(), 3) << state;
    EXPECT_FALSE(form->box->hasFocus()) << state;
    EXPECT_FALSE(form->memo->hasFocus()) << state;
    EXPECT_FALSE(form->photo->pickButton()->isEnabled()) << state;
    EXPECT_FALSE(cursor->hasChanges()) << state;
  }
}

TEST_F(ControlsTest, EditsReachTheFieldsWhileAddingOrEditing) {
  setState(3);
  form->box->setFocus();
  ASSERT_TRUE(form->box->hasFocus());
  keyClicks(form->box, "c");
  form->memo->setFocus();
  keyClicks(form->memo, QStringLiteral("備註"));
  mouseClickAt(form->flag, QPointF(6, form->flag->height() / 2.0));
  mouseClickAt(form->choice->option(3), QPointF(6, form->choice->option(3)->height() / 2.0));
  form->count->setFocus();
  keyClick(form->count, Qt::Key_Up);
  form->kind->setCurrentIndex(0);
  emit form->kind->activated(0);
  EXPECT_EQ(txt(cursor, "name"), "abc");
  EXPECT_EQ(kv::big5::toUtf8(cursor->get("memo").value().asText()), "備註");
  EXPECT_TRUE(cursor->get("flag").value().asBool());
  EXPECT_EQ(txt(cursor, "choice"), "3");
  EXPECT_EQ(txt(cursor, "qty"), "4");
  EXPECT_EQ(txt(cursor, "kind"), "A");
  // The other box on the same field shows the change at the next refresh.
  form->refreshForm();
  EXPECT_EQ(form->key->text()->text(), "abc");
  ASSERT_TRUE(cursor->revert(kv::Scope::kCurrentRow).ok());
}

TEST(PhraseAppend, TrimsTheTextAndKeepsOrTrimsThePhrase) {
  struct {
    const char* current;
    const char* picked;
    bool trim;
    const char* want;
  } cases[] = {
      {"", "phrase    ", true, "phrase"},          // into an empty field: the whole text
      {"abc   ", "def  ", true, "abcdef"},         // blanks dropped, getkey trims the phrase
      {"abc   ", "def  ", false, "abcdef  "},      // stextbox and textget keep its blanks
      {"abcdef  ", "gh  ", false, "abcdefgh  "},   // the next pick trims first: no piling up
      {"abc", "NOSHOW", false, "abc"},             // the picker quit
  };
  for (const auto& c : cases) EXPECT_EQ(appendPhrase(c.current, c.picked, c.trim), c.want) << c.current << "+" << c.picked;
}

TEST_F(ControlsTest, DoubleClickPicksAPhraseOnlyWhenSwitchedOnAndEntering) {
  std::vector<std::string> asked;
  form->phrasePicker = [&](const std::string& text, int row, int col) {
    asked.push_back(text + "@" + std::to_string(row) + "," + std::to_string(col));
    return std::string("xy  ");
  };
  setState(3);
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form->key->text(), &dbl);
  EXPECT_TRUE(asked.empty());  // penablephrase is off
  form->key->setPenablephrase(true);
  form->memo->penablephrase = true;
  QApplication::sendEvent(form->key->text(), &dbl);
  EXPECT_EQ(txt(cursor, "name"), "abxy");
  QApplication::sendEvent(form->memo->viewport(), &dbl);
  EXPECT_EQ(cursor->get("memo").value().asText(), "xy  ");
  EXPECT_EQ(asked, (std::vector<std::string>{"ab@5,20", "@5,20"}));
  setState(2);
  form->refreshForm();
  QApplication::sendEvent(form->key->text(), &dbl);
  EXPECT_EQ(asked.size(), 2u);  // browsing: no pick
}

TEST_F(ControlsTest, PictureFieldShowsTheChosenFileAndStoresItsPath) {
  EXPECT_TRUE(form->photo->image()->pixmap().isNull());  // a blank path shows nothing
  const std::string jpg = root + "/p.jpg";
  QImage img(8, 6, QImage::Format_RGB32);
  img.fill(Qt::red);
  ASSERT_TRUE(img.save(QString::fromStdString(jpg), "JPG"));
  form->photo->chooseFile = [&] { return QString::fromStdString(jpg); };
  setState(1);
  mouseClick(form->photo->pickButton());
  EXPECT_EQ(txt(cursor, "photo"), jpg);
  EXPECT_FALSE(form->photo->image()->pixmap().isNull());
  // A path naming no file shows no picture.
  form->photo->takePath(QString::fromStdString(root + "/none.jpg"));
  EXPECT_TRUE(form->photo->image()->pixmap().isNull());
  ASSERT_TRUE(cursor->revert(kv::Scope::kCurrentRow).ok());
}

}  // namespace
}  // namespace kvfw

namespace kvfw {
namespace {

TEST_F(ControlsTest, SpareClassesAtTheirSmallSize) {
  auto* two = new kv::framework::dbgetkey(form.get(), QStringLiteral("Dbgetkey1"));
  auto* three = new kv::framework::db3getkey(form.get(), QStringLiteral("Db3getkey1"));
  EXPECT_NE(two->box(2), nullptr);
  EXPECT_EQ(two->box(3), nullptr);
  EXPECT_NE(three->box(3), nullptr);
  EXPECT_EQ(three->label(3)->text(), QStringLiteral("說明"));

  auto* chooser = new kv::framework::pchoice_p(form.get(), QStringLiteral("Pchoice_p1"));
  EXPECT_EQ(chooser->choice()->title(), QStringLiteral("輸出方式"));
  EXPECT_EQ(chooser->choice()->value(), 2);

  auto* slider = new kv::framework::getslider(form.get(), QStringLiteral("Getslider1"));
  EXPECT_EQ(slider->box()->label()->text(), QStringLiteral("目前刻度"));
  setState(2);
  slider->slider()->setValue(7);
  EXPECT_EQ(slider->box()->text()->text(), "");  // browsing: the box keeps its value
  setState(3);
  slider->slider()->setValue(9);
  EXPECT_EQ(slider->box()->text()->text(), "9");
}

}  // namespace
}  // namespace kvfw
