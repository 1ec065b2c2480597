// The basic controls over a real table: the entry rule in every state, the
// bindings of each kind of control, phrase picking and the picture field.
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QFile>
#include <QImage>
#include <QRadioButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "engine/big5.h"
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
  // Only keeps the environment; the table is opened and the controls are made later, in
  // createControls, when create() runs on the finished object.
  AllControls(kv::shell::RuntimeContext& ctx, kv::Environment* env) : stdforms(ctx, QStringLiteral("tall")), env_(env) {}
  // This and the pointers below stay null until createControls. The widgets belong to their Qt
  // parents and are not deleted here.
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
    // The table is opened before any control is made, because each bind names the alias "all".
    kv::Workspace& ws = usePrivateWorkspace(env_);
    kv::OpenOptions o;
    // Edits wait in the row's buffer, so the tests can look at them through the cursor and drop
    // them with revert.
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
    // The same field as the control above, so a test can see one box pick up what was typed in the
    // other.
    box->bind("all", "name");
    memo = new textget(p1, QStringLiteral("Textget1"));
    memo->bind("all", "memo");
    count = new spin(p1, QStringLiteral("Spin1"));
    count->bind("all", "qty");
    kind = new combo(p1, QStringLiteral("Combo1"));
    // The first text is what the user sees, the second what the field stores: a stored B shows as
    // 乙.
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
  // Not owned; it must outlive the form, whose workspace works on it.
  kv::Environment* env_;
};

// Shows a form over a table with one row. The tests act on the widgets as a user would and read
// the result through the cursor of the form's own workspace, where unsaved edits are visible.
class ControlsTest : public FrameworkTest {
 protected:
  void SetUp() override {
    // Qt needs its application object before the first widget is made.
    ensureApp();
    FrameworkTest::SetUp();
    // The table must exist before create(), which opens it.
    kvtest::makeTable(qz + "/ALL",
                      {{"name", 'C', 10}, {"memo", 'M'}, {"qty", 'N', 5}, {"kind", 'C', 1}, {"flag", 'L'},
                       {"choice", 'N', 1}, {"photo", 'C', 80}, {"day", 'D', 8}},
                      {});
    // The fields left out stay blank: memo, flag, photo and day start empty, and the tests count
    // on that.
    addRows(table("ALL"), {{{"name", T("ab")}, {"qty", N(3)}, {"kind", T("B")}, {"choice", N(2)}}});
    form = std::make_unique<AllControls>(ctx, &env);
    form->create();
    // Keyboard focus is given only within an active window, and most tests type into the controls.
    ASSERT_TRUE(showActive(form.get()));
    // Belongs to the form's workspace and is of use only while the form lives.
    cursor = form->workspace()->cursor("all");
  }
  // Writing the flag alone changes no control; the refresh makes them take on the new state.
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
  // tabText counts tabs from 0 while page() and option() count from 1, so index 1 is the second
  // page.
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
    // Aims near the left edge at half height, where the check mark is drawn, so the click does not
    // land on an empty part of a wide control.
    mouseClickAt(form->flag, QPointF(6, form->flag->height() / 2.0));
    mouseClickAt(form->choice->option(3), QPointF(6, form->choice->option(3)->height() / 2.0));
    // An accepted key would turn the 3 into 4.
    keyClick(form->count, Qt::Key_Up);
    mouseClick(form->photo->pickButton());
    EXPECT_EQ(txt(cursor, "name"), "ab") << state;
    EXPECT_EQ(txt(cursor, "memo"), "") << state;
    EXPECT_EQ(txt(cursor, "flag"), cursor->get("flag").value().toString()) << state;
    EXPECT_FALSE(cursor->get("flag").value().asBool()) << state;
    EXPECT_EQ(form->choice->value(), 2) << state;
    EXPECT_EQ(form->count->value(), 3) << state;
    // The boxes refuse the focus itself and not just the typing.
    EXPECT_FALSE(form->box->hasFocus()) << state;
    EXPECT_FALSE(form->memo->hasFocus()) << state;
    EXPECT_FALSE(form->photo->pickButton()->isEnabled()) << state;
    // Also catches a write that puts back an equal value, which the comparisons above cannot see.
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
  // Qt sends activated only when the user picks an entry, not when the index is set by code, so
  // the signal is sent by hand.
  emit form->kind->activated(0);
  EXPECT_EQ(txt(cursor, "name"), "abc");
  // The field holds Big5 bytes, so they are turned into UTF-8 to compare with the source text.
  EXPECT_EQ(kv::big5::toUtf8(cursor->get("memo").value().asText()), "備註");
  EXPECT_TRUE(cursor->get("flag").value().asBool());
  EXPECT_EQ(txt(cursor, "choice"), "3");
  EXPECT_EQ(txt(cursor, "qty"), "4");
  EXPECT_EQ(txt(cursor, "kind"), "A");
  // The other box on the same field shows the change at the next refresh.
  form->refreshForm();
  EXPECT_EQ(form->key->text()->text(), "abc");
  // Drops the edits still waiting in the buffer, so the form closes with nothing pending.
  ASSERT_TRUE(cursor->revert(kv::Scope::kCurrentRow).ok());
}

// A button of the system never becomes a window's default by itself, Enter
// presses the one that has the focus, and a caption of no words leaves the
// button named by its tooltip.
TEST(CommandButton, NoAutomaticDefaultEnterPressesTheFocusedOneAndPicturesAreNamed) {
  // This test has no fixture, so it makes the application itself.
  ensureApp();
  struct Case {
    const char* caption;  // UTF-8; with an access key letter after "&"
    bool picture;
    const char* name;     // the accessible name the button ends with
  } cases[] = {
      {"", true, "插入一行"}, {"...", false, "插入一行"}, {"✔", false, "插入一行"},
      {"&T", false, "插入一行"}, {"存檔&S", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    QDialog window;
    auto* box = new QLineEdit(&window);
    scmdbtn* b = c.picture ? pictureButton(&window, QStringLiteral("Scmdbtn1"), QIcon(), QStringLiteral("插入一行"))
                           : new scmdbtn(&window, QStringLiteral("Scmdbtn1"));
    // pictureButton is given the tooltip as an argument; a plain button gets its caption and
    // tooltip by setters, and its name must follow from both.
    if (!c.picture) {
      b->setText(QString::fromUtf8(c.caption));
      b->setToolTip(QStringLiteral("插入一行"));
    }
    int pressed = 0;
    QObject::connect(b, &QPushButton::clicked, [&] { ++pressed; });
    auto* lay = new QVBoxLayout(&window);
    lay->addWidget(box);
    lay->addWidget(b);
    ASSERT_TRUE(showActive(&window));
    // Dots, a check mark or a lone access key such as "&T" do not count as words, so the tooltip
    // becomes the name. A caption with words leaves the name empty, and Qt then reads out the
    // caption itself.
    EXPECT_EQ(b->accessibleName(), QString::fromUtf8(c.name));
    box->setFocus();
    // In a QDialog, Enter in a line edit presses an auto-default button, which push buttons are by
    // default; a count of 0 shows that this is switched off.
    keyClick(box, Qt::Key_Return);
    EXPECT_EQ(pressed, 0) << "Enter in the box pressed the button beside it";
    EXPECT_FALSE(b->isDefault());
    b->setFocus();
    keyClick(b, Qt::Key_Return);
    EXPECT_EQ(pressed, 1) << "Enter on the focused button";
  }
}

TEST(EntryRefusal, CharactersBig5CannotHoldAndTextsWiderThanTheBox) {
  using Kind = EntryRefusal::Kind;
  struct Case {
    const char* text;
    // The width in Big5 bytes; -1 means no limit.
    int bytes;
    Kind kind;
    // The character refused, or 0 when the refusal, if there is one, is not about a character.
    char32_t character;
  } cases[] = {
      {"abc", 3, Kind::kNone, 0},          {"中文", 4, Kind::kNone, 0},    {"中文", 3, Kind::kTooWide, 0},
      {"中a", 3, Kind::kNone, 0},          {"中ab", 3, Kind::kTooWide, 0}, {"", 0, Kind::kNone, 0},
      {"中文字", -1, Kind::kNone, 0},      {"简体", -1, Kind::kNotBig5, U'简'}, {"a😀", 10, Kind::kNotBig5, U'😀'},
      {"café", 10, Kind::kNotBig5, U'é'},  {"中文简", 2, Kind::kNotBig5, U'简'},
  };
  for (const Case& c : cases) {
    // A Chinese character takes two bytes: "中a" is 3 and fits in 3, "中ab" is 4 and does not. Big5
    // is checked before the width, so "中文简" in 2 bytes is refused for 简, though it is too wide as
    // well. A character outside the basic plane, such as 😀, is reported whole and not as half of
    // its pair.
    const EntryRefusal r = entryRefusal(QString::fromUtf8(c.text), c.bytes);
    EXPECT_EQ(r.kind, c.kind) << c.text << " in " << c.bytes;
    EXPECT_EQ(r.character, c.character) << c.text;
  }
  // The stored bytes of a user-defined character and of an unmapped code
  // come back as characters the box takes.
  for (const char* stored : {"\xFA\x40", "\x80"})
    EXPECT_EQ(entryRefusal(QString::fromStdString(kv::big5::toUtf8(stored)), 2).kind, Kind::kNone);
  EXPECT_EQ(notBig5Message(U'简'), "W「简」(U+7B80)不在Big5字集內,資料檔存不下這個字,請改用其他字");
}

// Typed into the box of a character field, an unbound box and the memo box:
// the field's width in bytes (a Chinese character that would pass it is
// refused whole, without a message), and no character Big5 cannot hold.
TEST_F(ControlsTest, BoxesTakeTheWidthInBig5BytesAndOnlyCharactersBig5Holds) {
  setState(3);
  auto* loose = new stextbox(form->pages->page(1), QStringLiteral("Stextbox9"));
  // No field gives this box a width, so it is set by hand.
  loose->setFieldWidth(4);
  // The new box was made after setState, so the form is refreshed once more to include it.
  form->refreshForm();
  form->box->setFocus();
  // Typing then replaces the "ab" of the row and does not add to it.
  form->box->selectAll();
  keyClicks(form->box, QStringLiteral("中中中中a"));
  keyClicks(form->box, QStringLiteral("中"));
  // Four characters of two bytes and the "a" make 9 of 10. One more Chinese character would need
  // 11, so it is refused whole and the last byte stays a blank, which the "b" below can still
  // take.
  EXPECT_EQ(kv::big5::toUtf8(cursor->get("name").value().asText()), "中中中中a ");
  keyClicks(form->box, QStringLiteral("b"));
  EXPECT_EQ(kv::big5::toUtf8(cursor->get("name").value().asText()), "中中中中ab");
  EXPECT_EQ(messages.lines(), std::vector<std::string>{});

  keyClicks(loose, QStringLiteral("中a中"));
  EXPECT_EQ(loose->text(), QStringLiteral("中a"));
  // "中a" is 3 bytes, so the stored form is filled up with a blank to the width of 4.
  EXPECT_EQ(loose->storedText(), kv::big5::fromUtf8("中a "));
  loose->setStoredText(kv::big5::fromUtf8("字  "));
  // The way back drops the blanks at the end, so the user sees only the text.
  EXPECT_EQ(loose->text(), QStringLiteral("字"));

  for (QWidget* w : std::initializer_list<QWidget*>{form->key->text(), loose, form->memo}) {
    SCOPED_TRACE(w->objectName().toStdString());
    // Cleared for each box, so each must give exactly its own two messages.
    messages.clear();
    w->setFocus();
    keyClicks(w, QStringLiteral("简"));
    keyClicks(w, QStringLiteral("é"));
    // The box on the name field is already full with 10 bytes, yet it still names the character,
    // because a character outside Big5 is refused with a message and one too many bytes without.
    EXPECT_EQ(messages.lines(), (std::vector<std::string>{notBig5Message(U'简'), notBig5Message(U'é')}));
  }
  EXPECT_EQ(kv::big5::toUtf8(cursor->get("name").value().asText()), "中中中中ab");
  EXPECT_EQ(loose->text(), QStringLiteral("字"));
  EXPECT_EQ(form->memo->toPlainText(), QString());
  ASSERT_TRUE(cursor->revert(kv::Scope::kCurrentRow).ok());
}

// A box of a date field in each date order: its digits alone or its text
// give the field the date; a text that is no date leaves the field as it
// was, is refused with its message, and stays in the box through a refresh
// until the state changes.
TEST_F(ControlsTest, DateBoxTakesDatesInTheOrderAndRefusesOtherText) {
  auto* day = new stextbox(form->pages->page(1), QStringLiteral("Stextbox9"));
  day->bind("all", "day");
  // A child added to a window already on screen stays hidden until it is shown, and a hidden box
  // cannot take the focus.
  day->show();
  setState(3);
  const kv::Date christmas = *kv::Date::fromYmd(2026, 12, 25);
  struct Case {
    const char* pos31;
    const char* typed;
    const char* shown;
  } cases[] = {{"0", "20261225", "2026.12.25"}, {"1", "12252026", "12/25/2026"}, {"2", "20261225", "2026/12/25"},
               {"3", "25122026", "25/12/2026"}, {"3", "25/12/2026", "25/12/2026"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The mark picks the order of the parts and the separator: under "1" the digits 12252026 mean
    // month 12, day 25, year 2026.
    ctx.setmark(31, c.pos31);
    // Empties the field for each case, so the date of the case before cannot make this one pass.
    ASSERT_TRUE(cursor->set("day", kv::Value::date(kv::Date())).ok());
    form->refreshForm();
    day->setFocus();
    day->selectAll();
    keyClicks(day, QString::fromLatin1(c.typed));
    // The field has the date as soon as the last digit is typed, before the entry is accepted.
    EXPECT_EQ(cursor->get("day").value().asDate(), christmas);
    EXPECT_TRUE(day->acceptEntry());
    // Accepting the entry rewrites bare digits with separators: 25122026 becomes 25/12/2026.
    EXPECT_EQ(day->text(), QString::fromLatin1(c.shown));
  }
  EXPECT_TRUE(day->isDateBox());
  EXPECT_FALSE(form->box->isDateBox());
  day->selectAll();
  keyClicks(day, QStringLiteral("2512"));
  // Four digits are no date, so the field keeps the last good one while the box shows the typed
  // text.
  EXPECT_EQ(cursor->get("day").value().asDate(), christmas);
  EXPECT_FALSE(day->acceptEntry());
  // The order is still day first, left over from the last case of the loop, and the message names
  // that order.
  EXPECT_EQ(messages.lines(), std::vector<std::string>{unreadableDateMessage(QStringLiteral("2512"), kv::shell::DateOrder::kDmy)});
  form->refreshForm();
  EXPECT_EQ(day->text(), QStringLiteral("2512"));
  ASSERT_TRUE(day->hasFocus());
  // The form can ask whichever box has the focus whether its text may stand; here the refused
  // "2512" says no.
  EXPECT_FALSE(focusedEntryAccepts(form.get()));
  // Blank is the empty date.
  day->selectAll();
  keyClicks(day, QStringLiteral(" "));
  EXPECT_TRUE(day->acceptEntry());
  EXPECT_TRUE(cursor->get("day").value().asDate().isEmpty());
  day->selectAll();
  keyClicks(day, QStringLiteral("x"));
  // Leaving the entry states throws the unreadable "x" away, and the box shows the field again,
  // which is the empty date in the current order.
  setState(2);
  EXPECT_EQ(day->text(), QStringLiteral("  /  /    "));
  EXPECT_TRUE(day->acceptEntry());
  ASSERT_TRUE(cursor->revert(kv::Scope::kCurrentRow).ok());
}

TEST(PhraseAppend, TrimsTheTextAndKeepsOrTrimsThePhrase) {
  // current is the field's text, picked what the picker returned, and trim tells whether the
  // phrase loses the blanks at its end; the current text loses its own either way.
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
  // With "abcdef  " and "gh  " the first is cut to "abcdef" and the phrase added as it is, giving
  // "abcdefgh  ". NOSHOW is what the picker returns when the user quits, and it leaves the text
  // alone.
  for (const auto& c : cases) EXPECT_EQ(appendPhrase(c.current, c.picked, c.trim), c.want) << c.current << "+" << c.picked;
}

TEST_F(ControlsTest, DoubleClickPicksAPhraseOnlyWhenSwitchedOnAndEntering) {
  std::vector<std::string> asked;
  // Takes the place of the picker window: it notes the text and position it was called with and
  // returns a phrase with blanks at its end, so that trimming can be seen.
  form->phrasePicker = [&](const std::string& text, int row, int col) {
    asked.push_back(text + "@" + std::to_string(row) + "," + std::to_string(col));
    return std::string("xy  ");
  };
  setState(3);
  // sendEvent delivers at once and does not take the event over, so one object on the stack serves
  // for all the double clicks.
  QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form->key->text(), &dbl);
  EXPECT_TRUE(asked.empty());  // penablephrase is off
  form->key->setPenablephrase(true);
  form->memo->penablephrase = true;
  QApplication::sendEvent(form->key->text(), &dbl);
  EXPECT_EQ(txt(cursor, "name"), "abxy");
  // A text edit scrolls its contents, and mouse events reach it through its viewport, not the
  // widget itself.
  QApplication::sendEvent(form->memo->viewport(), &dbl);
  // The memo keeps the blanks of the phrase, where the key box above ended as "abxy".
  EXPECT_EQ(cursor->get("memo").value().asText(), "xy  ");
  // The picker is handed the text of the box as it was before the pick: "ab" for the key and
  // nothing for the memo.
  EXPECT_EQ(asked, (std::vector<std::string>{"ab@5,20", "@5,20"}));
  setState(2);
  form->refreshForm();
  QApplication::sendEvent(form->key->text(), &dbl);
  EXPECT_EQ(asked.size(), 2u);  // browsing: no pick
}

TEST_F(ControlsTest, PictureFieldShowsTheChosenFileAndStoresItsPath) {
  EXPECT_TRUE(form->photo->image()->pixmap().isNull());  // a blank path shows nothing
  const std::string jpg = root + "/p.jpg";
  // A real picture has to be on disk, because the control loads the file to show it.
  QImage img(8, 6, QImage::Format_RGB32);
  img.fill(Qt::red);
  ASSERT_TRUE(img.save(QString::fromStdString(jpg), "JPG"));
  // Takes the place of the file dialog, which would wait for a user.
  form->photo->chooseFile = [&] { return QString::fromStdString(jpg); };
  setState(1);
  mouseClick(form->photo->pickButton());
  // The field holds the path and not the picture, so the file has to stay where it is.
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
  // Boxes count from 1, and asking for one past the last gives null: dbgetkey ends at 2, db3getkey
  // at 3.
  EXPECT_NE(two->box(2), nullptr);
  EXPECT_EQ(two->box(3), nullptr);
  EXPECT_NE(three->box(3), nullptr);
  EXPECT_EQ(three->label(3)->text(), QStringLiteral("說明"));

  auto* chooser = new kv::framework::pchoice_p(form.get(), QStringLiteral("Pchoice_p1"));
  EXPECT_EQ(chooser->choice()->title(), QStringLiteral("輸出方式"));
  // The chooser starts with its second option chosen.
  EXPECT_EQ(chooser->choice()->value(), 2);

  auto* slider = new kv::framework::getslider(form.get(), QStringLiteral("Getslider1"));
  EXPECT_EQ(slider->box()->label()->text(), QStringLiteral("目前刻度"));
  setState(2);
  // The slider itself can still move while browsing, so the entry rule has to hold back the value
  // on its way to the box.
  slider->slider()->setValue(7);
  EXPECT_EQ(slider->box()->text()->text(), "");  // browsing: the box keeps its value
  setState(3);
  // A value other than 7, because a Qt slider sends no change signal when it is set to the value
  // it already has.
  slider->slider()->setValue(9);
  EXPECT_EQ(slider->box()->text()->text(), "9");
}

}  // namespace
}  // namespace kvfw
