/*
 * Drives the goods form and its side windows through their named controls, then compares what is
 * shown, what messages were given and what is stored. A test makes the application, then an
 * Installation with its rows, and only then the form, which shows a stored item as soon as it is
 * created. Presses on the command bar move the form between browsing, adding and editing; the side
 * windows work on the form's own workspace, so their changes wait in the same buffered row until
 * the form saves or undoes. Answers to questions, and actions on modal windows, are queued before
 * the press that needs them.
 */
#include "catalog/goods_form.h"

#include <QImage>
#include <QApplication>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QTableWidget>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <map>
#include <gtest/gtest.h>

#include "catalog/catalog_util.h"
#include "catalog/goods_logic.h"
#include "catalog/goods_query.h"
#include "catalog/goods_query_logic.h"
#include "engine/cursor.h"
#include "engine/dbc.h"
#include "engine/date.h"
#include "engine/decimal.h"
#include "engine/table.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/cmdmenu.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/form_state.h"
#include "framework/fhelp.h"
#include "framework/fpointer.h"
#include "shell/form_registry.h"
#include "shell/window_registry.h"

namespace kv::catalog {
namespace {

using framework::BarButton;
using testing::Installation;

// Widgets cannot be made without an application, so each test calls this first. argc, name and
// argv are static because QApplication goes on referring to them, and the one application serves
// all tests of the program.
void ensureApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "catalog_goods_form_test";
  static char* argv[] = {name, nullptr};
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  new QApplication(argc, argv);
}

// Takes one new item from New through Copy to Save. It also pins the order the copy needs: a goods
// number must stand in the key box before copyItem does anything but give a message.
TEST(GoodsForm, AddsCopiesAndSavesAnItemWithItsSourceLabel) {
  ensureApp();
  Installation inst;
  inst.addRow("goods", {{"goodno", "G1"}, {"goodname", "樣品"}, {"cost", "50"}, {"scost", "60"}});
  // These marks set the decimals of the number masks: "2" in 241 ends the quantity mask in ".99",
  // and "3" in 242 ends the price mask in ".999".
  inst.ctx().setmark(241, "2");
  inst.ctx().setmark(242, "3");
  {
    goodsform f(inst.ctx(), &inst.env());
    // copyItem gets its source number from this hook, so no window has to be answered during the
    // copy.
    f.copySource = [] { return std::string("G1"); };
    f.create({"2", "2"});
    f.show();
    EXPECT_TRUE(f.isModal());
    EXPECT_EQ(f.windowTitle(), QStringLiteral("貨品基本資料管理系統"));
    auto* safeqty = f.findChild<framework::snumbox*>("safeqty");
    auto* listprice = f.findChild<framework::snumbox*>("listprice");
    ASSERT_TRUE(safeqty && listprice);
    EXPECT_EQ(safeqty->mask(), std::string(10, '9') + ".99");
    EXPECT_EQ(listprice->mask(), std::string(10, '9') + ".999");

    auto* bar = f.findChild<framework::cmdmenu*>("Cmdmenu1");
    auto* key = f.findChild<framework::fgetkey*>("Fgetkey1")->text();
    bar->press(BarButton::kNew);
    ASSERT_EQ(f.pcondflag(), framework::kAdding);
    EXPECT_TRUE(f.copyButton()->isEnabled());

    f.copyItem();  // no goods number yet
    EXPECT_EQ(inst.messages().lines().back(), std::string(kCopyNeedsNumber));

    key->setValue("G1");  // already stored: refused at the box
    EXPECT_FALSE(key->checkOnLeave());
    EXPECT_EQ(inst.messages().lines().back(), "W此編號已存在檔內");
    key->setValue("N1");
    EXPECT_TRUE(key->checkOnLeave());
    f.copyItem();
    EXPECT_EQ(f.findChild<framework::getkey*>("Getkey1")->text()->text(), QStringLiteral("樣品"));

    // The answer is queued before the press because the question is asked while the press runs. No
    // returns the form to browsing; Yes would start another new item.
    inst.messages().answer(shell::kNo);  // "Y存檔完畢!是否繼續"
    bar->press(BarButton::kSave);
    EXPECT_EQ(f.pcondflag(), framework::kBrowsing);
    EXPECT_FALSE(f.copyButton()->isEnabled());
  }
  // Read from the table after the form is gone. The copy carried the name and the cost of 50 over
  // but not scost, which is 0 in N1 against 60 in G1. The source label stands only on N1, since G1
  // was written directly and not through the form.
  EXPECT_EQ(inst.rows("goods", {"goodno", "goodname", "cost", "scost", "dts"}),
            (std::vector<std::vector<std::string>>{{"G1", "樣品", "50", "60", ""},
                                                    {"N1", "樣品", "50", "0", std::string(kGoodsSourceLabel)}}));
}

// Checks the boxes of a new item: which ones refuse typing, how many digits each takes, and that
// the cost boxes disappear when mark 40 is "1" and _xnCostmark is 0.
TEST(GoodsForm, StockAndSourceStayReadOnlyMasksBoundDecimalsAndCostRuleHides) {
  ensureApp();
  Installation inst;
  inst.ctx().setmark(241, "2");
  inst.ctx().setmark(40, "1");
  inst.ctx()._xnCostmark = 0;
  goodsform f(inst.ctx(), &inst.env());
  f.create({"2", "2"});
  f.show();
  f.findChild<framework::cmdmenu*>("Cmdmenu1")->press(BarButton::kNew);
  ASSERT_EQ(f.pcondflag(), framework::kAdding);
  auto box = [&](const char* name) { return f.findChild<framework::stextbox*>(name); };
  EXPECT_TRUE(box("quantity")->isReadOnly());
  EXPECT_TRUE(box("dts")->isReadOnly());
  EXPECT_FALSE(box("safeqty")->isReadOnly());
  // The quantity mask on "安全庫存"; boxes without a mask of their own take
  // their field's width ("單位重量" 8.3, "折數" 10.4).
  struct Case {
    const char* box;
    const char* typed;
    bool taken;
  } cases[] = {{"safeqty", "1234567890.12", true}, {"safeqty", "1.123", false}, {"safeqty", "12345678901", false},
               {"safeqty", "-5", true},            {"gw", "1234.567", true},    {"gw", "12345", false},
               {"gw", "1.2345", false},            {"discrate", "12345.6789", true}, {"discrate", "123456", false}};
  // Only Invalid counts as refused; Intermediate is text that may still be completed, so it counts
  // as taken. A width of 8 with 3 decimals leaves 8 - 1 - 3 = 4 whole digits: "1234.567" fits and
  // "12345" does not. A width of 10 with 4 decimals leaves 5, so "12345.6789" fits and "123456"
  // does not. The quantity mask takes ten whole digits and a minus sign, but no third decimal.
  for (const Case& k : cases) {
    QString s = QString::fromLatin1(k.typed);
    int pos = s.size();
    ASSERT_NE(box(k.box)->validator(), nullptr) << k.box;
    EXPECT_EQ(box(k.box)->validator()->validate(s, pos) != QValidator::Invalid, k.taken) << k.box << " " << k.typed;
  }
  // Rights in force and the cost switch off: both cost boxes are hidden.
  EXPECT_FALSE(box("cost")->isVisibleTo(&f));
  EXPECT_FALSE(box("scost")->isVisibleTo(&f));
  EXPECT_TRUE(box("listprice")->isVisibleTo(&f));
}

// Replaces the query and browse windows with hooks that return a chosen number, and checks where
// the form stands afterwards. The last part covers a deletion at the end of the list.
TEST(GoodsForm, SearchAndBrowsePositionOnTheHandedNumberElseTheFirstItem) {
  ensureApp();
  Installation inst;
  // Stored out of order on purpose: G3 is the first record, so a form that opened in record order
  // would show G3 and not G1.
  for (const char* no : {"G3", "G1", "G2"}) inst.addRow("goods", {{"goodno", no}});
  goodsform f(inst.ctx(), &inst.env());
  // Both hooks capture this by reference, so each step below only has to change the string before
  // its press.
  std::string handed;
  f.goodsQuery = [&] { return handed; };
  f.goodsBrowse = [&] { return handed; };
  f.create({"2", "2"});
  f.show();
  auto shown = [&] { return f.findChild<framework::fgetkey*>("Fgetkey1")->text()->text().toStdString(); };
  EXPECT_EQ(shown(), "G1");  // opens on the first item in goods-number order
  auto* bar = f.findChild<framework::cmdmenu*>("Cmdmenu1");
  auto* nav = f.findChild<framework::fpointer*>("Fpointer1");
  // A blank or unknown number shows the first item.
  struct Step {
    // True presses the browse button and so asks goodsBrowse; false presses search and asks
    // goodsQuery.
    bool browse;
    const char* handed;
    const char* shown;
  } steps[] = {{false, "G2", "G2"}, {false, "               ", "G1"}, {true, "G3", "G3"},
               {true, "G9", "G1"},  {false, "G3", "G3"},              {true, "", "G1"}};
  for (const Step& s : steps) {
    handed = s.handed;
    if (s.browse) nav->press(framework::NavButton::kBrow);
    else bar->press(BarButton::kSearch);
    EXPECT_EQ(shown(), s.shown) << s.handed;
    EXPECT_EQ(f.pcondflag(), framework::kBrowsing);
  }
  // Deleting the last item shows the new last one, with nothing after it.
  nav->press(framework::NavButton::kEnd);
  ASSERT_EQ(shown(), "G3");
  // Queued for the question that the delete press asks; without a Yes the item would not be
  // expected to go.
  inst.messages().answer(shell::kYes);  // "是否確定刪除?"
  bar->press(BarButton::kDelete);
  EXPECT_EQ(shown(), "G2");
  // The navigation buttons must follow the deletion as well as the shown item: with G2 now last,
  // Next and End go dead while Top still has G1 to go to.
  EXPECT_FALSE(nav->button(framework::NavButton::kNext)->isEnabled());
  EXPECT_FALSE(nav->button(framework::NavButton::kEnd)->isEnabled());
  EXPECT_TRUE(nav->button(framework::NavButton::kTop)->isEnabled());
  EXPECT_EQ(inst.rows("goods", {"goodno"}), (std::vector<std::vector<std::string>>{{"G1"}, {"G2"}}));
}

// An item whose memo length was damaged (it runs over the next item's memo)
// cannot be read: moving onto it says so, naming the memo file and the row,
// instead of showing a blank item without a word; the items around it show
// as before.
TEST(GoodsForm, AnItemWhoseMemoCannotBeReadShowsTheDamageMessage) {
  ensureApp();
  Installation inst;
  // Every item gets a memo of its own, written in record order, so that G2's memo is followed by
  // G3's.
  for (const char* no : {"G1", "G2", "G3"})
    inst.addRow("goods", {{"goodno", no}, {"goodname", std::string("品名") + no}, {"desc1", std::string("描述 ") + no}});
  {
    // G2's memo length made to reach over G3's memo.
    auto t = kv::Table::open(inst.tablePath("goods"), kv::Table::Mode::kShared);
    ASSERT_TRUE(t.ok());
    const kv::FieldInfo& f = t.value()->layout().fields[static_cast<size_t>(t.value()->fieldIndex("desc1"))];
    // Record 2 is G2, because addRow appends and the table was empty before.
    std::string rec = t.value()->readRecord(2).value();
    uint32_t block = 0;
    // The record holds the memo's block number as four bytes, lowest first, so the loop starts at
    // the highest, byte 3. Bytes 05 01 00 00 would give 0x105, which is 261. The casts to unsigned
    // char stop a byte of 0x80 or more from being sign-extended into the higher bits.
    for (int b = 3; b >= 0; --b) block = block << 8 | static_cast<unsigned char>(rec[f.offset + static_cast<size_t>(b)]);
    const std::string fptPath = t.value()->memoPath();
    // The table is closed before its memo file is changed underneath it; the path had to be taken
    // while it was still open.
    ASSERT_TRUE(t.value()->close().ok());
    std::fstream fpt(fptPath, std::ios::in | std::ios::out | std::ios::binary);
    char head[8];
    fpt.read(head, 8);
    // The memo file's header keeps the block size in bytes 6 and 7, highest first, the opposite
    // order to the block number in the record. Bytes 00 40 would give 64.
    const uint32_t blockSize = static_cast<unsigned char>(head[6]) << 8 | static_cast<unsigned char>(head[7]);
    // A memo starts at its block number times the block size, with four bytes of type and then
    // four of length. The added 4 steps over the type, so that only the length is overwritten.
    fpt.seekp(static_cast<std::streamoff>(block) * blockSize + 4);
    // One block plus 20 bytes cannot fit in the single block that G2's short memo takes. With a
    // block size of 64 the claim would be 84 bytes, which runs into the block where G3's memo
    // starts.
    const uint32_t claimed = blockSize + 20;
    // The length is written highest byte first, as the memo file stores it.
    const char length[4] = {static_cast<char>(claimed >> 24), static_cast<char>(claimed >> 16),
                            static_cast<char>(claimed >> 8), static_cast<char>(claimed)};
    fpt.write(length, 4);
  }
  goodsform f(inst.ctx(), &inst.env());
  f.create({"2", "2"});
  f.show();
  auto shown = [&] { return f.findChild<framework::getkey*>("Getkey1")->text()->text().toStdString(); };
  auto* nav = f.findChild<framework::fpointer*>("Fpointer1");
  ASSERT_EQ(shown(), "品名G1");
  // The count is compared and not just the last line, so that a message given twice, or given
  // again on the next move, fails the test.
  const size_t before = inst.messages().lines().size();
  nav->press(framework::NavButton::kNext);
  ASSERT_EQ(inst.messages().lines().size(), before + 1) << "the move onto the damaged item says why it is blank";
  const std::string msg = inst.messages().lines().back();
  // rfind with start 0 can match only at the very beginning, so this tests the prefix of the
  // message.
  EXPECT_EQ(msg.rfind("W備註檔損壞(GOODS.FPT)", 0), 0u) << msg;
  EXPECT_NE(msg.find("goods 第 2 筆"), std::string::npos) << msg;
  // Moving on from the damaged item must work and must not repeat the message.
  nav->press(framework::NavButton::kNext);
  EXPECT_EQ(shown(), "品名G3");
  EXPECT_EQ(inst.messages().lines().size(), before + 1) << "the next item reads as before";
}

// Runs `act` on the modal window of type W that opens next.
template <class W>
void onNextModal(std::function<void(W&)> act) {
  // A zero timer fires as soon as an event loop runs, which here is the loop of the modal window
  // that the next press opens. It must therefore be queued before that press, once for each
  // opening. The action is copied into the timer's function because this call has returned by
  // then. The action also has to close the window, or the press would not come back.
  QTimer::singleShot(0, [act] {
    auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
    ASSERT_NE(w, nullptr);
    act(*w);
  });
}

// Leaves the goodsQuery and goodsBrowse hooks unset, so the presses open the real windows. Each
// window is tried twice, once with a choice and once left without one.
TEST(GoodsForm, SearchAndBrowseButtonsOpenTheGoodsQueryAndBrowseWindows) {
  ensureApp();
  Installation inst;
  for (const char* no : {"G1", "G2", "G3"}) inst.addRow("goods", {{"goodno", no}});
  goodsform f(inst.ctx(), &inst.env());
  f.create({"2", "2"});
  f.show();
  auto shown = [&] { return f.findChild<framework::fgetkey*>("Fgetkey1")->text()->text().toStdString(); };
  auto* bar = f.findChild<framework::cmdmenu*>("Cmdmenu1");
  auto* nav = f.findChild<framework::fpointer*>("Fpointer1");

  onNextModal<goodsfmt>([](goodsfmt& w) {
    w.numberField()->text()->setValue("G2");
    w.runOk();
  });
  bar->press(BarButton::kSearch);
  EXPECT_EQ(shown(), "G2");
  onNextModal<goodsfmt>([](goodsfmt& w) { w.runQuit(); });
  bar->press(BarButton::kSearch);
  EXPECT_EQ(shown(), "G1");  // a quit query shows the first item

  std::string picked;
  onNextModal<lookgoodbrs>([&](lookgoodbrs& w) {
    w.setCurrentCell(2, 0);
    // The number is taken from the window and not written into the test, so the check does not
    // depend on the order in which the browse lists the three items. The key comes padded, hence
    // rtrim.
    picked = kv::text::rtrim(w.keyAt(2));
    w.pickCurrent();
  });
  nav->press(framework::NavButton::kBrow);
  // An empty value would mean that the action did not run or that the row had no key; the
  // comparison after it would then prove little.
  EXPECT_FALSE(picked.empty());
  EXPECT_EQ(shown(), picked);
  onNextModal<lookgoodbrs>([](lookgoodbrs& w) { w.quit(); });
  nav->press(framework::NavButton::kBrow);
  EXPECT_EQ(shown(), "G1");  // nothing picked: the first item
  // The windows read through the form's workspace. The goods cursor must be the selected one again
  // once they have closed.
  EXPECT_EQ(f.workspace()->selected(), f.workspace()->cursor(kGoodsAlias));
  EXPECT_EQ(f.pcondflag(), framework::kBrowsing);
}

// Opened by name, the form is the open reference "goods" through which the
// goods print finds the form's workspace; its print button opens "pgoods".
// The goods browse opened by the form's browse button reads the goods table
// itself a window at a time, through the tag of its order or an order of
// keys and record numbers; it must show the rows, in the order, that the
// list read whole shows: more goods than the grid holds at once, equal
// names, specifications and numbers, deleted goods, unknown suppliers,
// every sort entry walked down and up by keys, 速查 typed and left, and the
// pick handing the row's number to the form.
TEST(GoodsForm, BrowseShowsWhatTheWholeListShowsAndPicksByKeys) {
  ensureApp();
  Installation inst;
  // Only S1 and S2 exist. The goods below also name S9, which gives rows whose supplier is
  // unknown, and some name no supplier at all.
  inst.addRow("sup", {{"supno", "S1"}, {"supname", "第一供應商"}});
  inst.addRow("sup", {{"supno", "S2"}, {"supname", "第二供應商"}});
  {
    // One open table takes all 1150 rows here; addRow would open and close the file for each of
    // them.
    auto t = kv::Table::open(inst.tablePath("goods"), kv::Table::Mode::kShared);
    ASSERT_TRUE(t.ok()) << t.status().message();
    kv::Table& goods = **t;
    const char* names[] = {"紅筆", "Pen", "鉛筆", "", "Pencil B"};
    const char* specs[] = {"A4", "0.5mm", "", "HB", "藍"};
    const char* sups[] = {"S1", "S2", "", "S9"};
    for (int i = 0; i < 1150; ++i) {
      char no[8];
      // 37 and 1120 have no common factor, so the first 1120 rows get 1120 different numbers in
      // scattered order. Rows 1120 to 1149 then repeat the numbers of rows 0 to 29: i = 1 and i =
      // 1121 both give P0037.
      std::snprintf(no, sizeof no, "P%04d", (i * 37) % 1120);  // a few numbers twice
      std::string rec = goods.blankRecord();
      ASSERT_TRUE(goods.set(rec, "goodno", kv::Value::text(no)).ok());
      ASSERT_TRUE(goods.set(rec, "goodname", kv::Value::text(testing::b5(names[i % 5]))).ok());
      // The remainder by 7 is folded into five entries, so remainders 5 and 6 give "A4" and
      // "0.5mm" a second time. The cycle of 7 also runs out of step with the 5 names, which mixes
      // names and specifications.
      ASSERT_TRUE(goods.set(rec, "spec", kv::Value::text(testing::b5(specs[i % 7 % 5]))).ok());
      ASSERT_TRUE(goods.set(rec, "supno", kv::Value::text(sups[i % 4])).ok());
      ASSERT_TRUE(goods.set(rec, "sgoodno", kv::Value::text("F" + std::to_string(i % 23))).ok());
      ASSERT_TRUE(goods.set(rec, "gbarcode", kv::Value::text(std::to_string(4710000 + i % 211))).ok());
      ASSERT_TRUE(goods.append(rec).ok());
    }
    // Deletes records 3, 16, 29 and so on up to 1147. That is 89 records, since 3 + 88 * 13 =
    // 1147.
    for (uint32_t r = 3; r <= 1150; r += 13) ASSERT_TRUE(goods.setDeleted(r, true).ok());
    ASSERT_TRUE(goods.close().ok());
  }
  // The whole list, as the browse read it before: every stored row copied
  // out with the supplier's name, loaded and sorted.
  const std::vector<int> shownColumns = {0, 1, 2, goodsBrowseColumnOf("supno"), goodsBrowseColumnOf("supname")};
  // The expected rows for each sort entry, in that entry's order. A row is one string of the
  // compared columns with "|" after each, so that a whole walk can be compared at once.
  std::map<std::string, std::vector<QString>> want;
  std::string wantPicked;  // the row after the first "Pencil" by name
  struct Find {
    const char* entry;
    const char* typed;  // UTF-8
    int row;            // in the whole list; -1: past its end
  };
  // The rows start at 0 and are filled in from the whole list further down. "Z" sorts after every
  // number that begins with P, so it covers a search that runs past the end.
  std::vector<Find> finds = {{"貨品代號", "P05", 0},   {"貨品代號", "P1119", 0}, {"貨品代號", "Z", 0},
                             {"貨品名稱", "鉛", 0},    {"貨品名稱", "Pen", 0},   {"規格", "HB", 0},
                             {"主供應商", "S2", 0},    {"原廠貨號", "F2", 0},    {"條碼編號", "4710200", 0}};
  {
    // A workspace of its own, in a block of its own, so that the expected list is complete and its
    // cursors are gone before the form opens.
    kv::Workspace ws(&inst.env());
    inst.openAsForm("yq");
    ASSERT_TRUE(openGoodsTables(ws).ok());
    // The function passed in runs while the browse's list is the selected cursor of ws, which is
    // why it loads from ws.selected(). It returns an empty string because nothing is picked here.
    kv::Result<std::string> got = withGoodsBrowseList(inst.ctx(), ws, [&](const std::string&) {
      GoodsBrowseList l;
      EXPECT_TRUE(l.load(inst.ctx(), *ws.selected()).ok());
      for (const GoodsSortEntry& e : goodsSortEntries()) {
        l.sortBy(e.entry);
        for (int r = 0; r < l.rowCount(); ++r) {
          QString row;
          for (int c : shownColumns) row += QString::fromUtf8(testing::utf8(kv::text::rtrim(l.cell(r, c)))) + "|";
          want[e.entry].push_back(row);
        }
      }
      for (Find& f : finds) {
        l.sortBy(f.entry);
        const int at = l.quickFind(testing::b5(f.typed));
        // A position equal to the row count means that nothing was found, which the comparison
        // below expects as "no current row".
        f.row = at < l.rowCount() ? at : -1;
      }
      l.sortBy("貨品名稱");
      // One row below the match, because the keys pressed later also go one row down from the
      // found row before they pick.
      wantPicked = kv::text::rtrim(l.keyAt(l.quickFind("Pencil") + 1));
      return std::string();
    });
    ASSERT_TRUE(got.ok()) << got.status().message();
    // 1150 rows less the 89 deleted ones leaves 1061, more than the 1000 rows that the grid may
    // hold at once.
    ASSERT_EQ(want["貨品代號"].size(), 1150u - 89u);
  }

  goodsform f(inst.ctx(), &inst.env());
  f.create({"2", "2"});
  f.show();
  auto* nav = f.findChild<framework::fpointer*>("Fpointer1");
  // sendEvent delivers at once, so the grid's current row can be read straight after a press
  // without running the event loop.
  auto press = [](QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent down(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(w, &up);
  };
  // Characters typed one by one, as a Chinese input method hands them over.
  auto type = [](QWidget* w, const QString& text) {
    for (QChar c : text) {
      QKeyEvent down(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(w, &down);
    }
  };
  std::string picked;
  // Everything up to the pick runs inside the browse window. picked is captured by reference and
  // compared after the window has closed.
  onNextModal<lookgoodbrs>([&](lookgoodbrs& w) {
    QTableWidget* g = w.grid();
    auto rowText = [&](int r) {
      QString row;
      for (int c : shownColumns) row += w.shownCell(r, c) + "|";
      return row;
    };
    // The rows from the current one on, stepped by `key`.
    auto walk = [&](int key) {
      // Collects rows until a key changes nothing. The row index alone cannot show the end: when
      // the grid slides its window of rows, the index may stay while other data moves under it, so
      // the text is compared too.
      std::vector<QString> out;
      while (g->currentRow() >= 0) {
        out.push_back(rowText(g->currentRow()));
        const int row = g->currentRow();
        press(g, key);
        if (g->currentRow() == row && rowText(row) == out.back()) break;
      }
      return out;
    };
    for (size_t i = 0; i < goodsSortEntries().size(); ++i) {
      const GoodsSortEntry& e = goodsSortEntries()[i];
      // The first pass takes the order the window opens in. Later passes step the list with the
      // Down key, so the entries are met in the order of goodsSortEntries.
      if (i > 0) press(w.sortList(), Qt::Key_Down);  // the next entry of "排序欄位"
      EXPECT_EQ(w.sortList()->currentText(), QString::fromUtf8(e.entry));
      EXPECT_TRUE(w.cellMarked(0, goodsBrowseColumnOf(e.field))) << e.entry;
      EXPECT_EQ(g->currentColumn(), goodsBrowseColumnOf(e.field)) << e.entry;
      // Checked before and after the walk: going through 1061 rows must not let the grid grow past
      // its limit.
      EXPECT_LE(g->rowCount(), 1000);
      EXPECT_EQ(walk(Qt::Key_Down), want[e.entry]) << e.entry;
      EXPECT_LE(g->rowCount(), 1000);
      // Goes to the last row of the whole list and not just of the rows the grid holds. The walk
      // up from there gives the rows in reverse, so they are turned round before the comparison.
      press(g, Qt::Key_End, Qt::ControlModifier);
      std::vector<QString> back = walk(Qt::Key_Up);
      std::reverse(back.begin(), back.end());
      EXPECT_EQ(back, want[e.entry]) << e.entry << " walked up";
      // Hands the focus back to the sort list for the next pass, whose Down key is meant for that
      // list and not for the grid.
      w.sortList()->setFocus();
    }
    for (const Find& find : finds) {
      w.sortBy(QString::fromUtf8(find.entry));
      w.quickBox()->setFocus();
      // Selects the text of the previous search so that the typed characters replace it and are
      // not added to it.
      w.quickBox()->selectAll();
      type(w.quickBox(), QString::fromUtf8(find.typed));
      press(w.quickBox(), Qt::Key_Return);
      const std::string how = std::string(find.entry) + " " + find.typed;
      // The whole list found nothing for this text, so the window must leave the grid without a
      // current row.
      if (find.row < 0) {
        EXPECT_EQ(g->currentRow(), -1) << how;
        continue;
      }
      ASSERT_GE(g->currentRow(), 0) << how;
      // Compares the row's text and not its index: the grid holds only part of the list, so its
      // row numbers are not those of the whole list.
      EXPECT_EQ(rowText(g->currentRow()), want[find.entry][static_cast<size_t>(find.row)]) << how;
    }
    // The pick: the row 速查 found, its number column, Enter.
    w.sortBy(QStringLiteral("貨品名稱"));
    w.quickBox()->setFocus();
    w.quickBox()->selectAll();
    type(w.quickBox(), QStringLiteral("Pencil"));
    press(w.quickBox(), Qt::Key_Return);
    // Moves one row below the found one, so the pick has to follow the grid's current row and not
    // the last search result.
    press(g, Qt::Key_Down);
    press(g, Qt::Key_Home);
    // Enter is pressed on column 0, the goods number, after Home has moved there from the sorted
    // column.
    ASSERT_EQ(g->currentColumn(), 0);
    picked = w.shownCell(g->currentRow(), 0).toStdString();
    press(g, Qt::Key_Return);
  });
  nav->press(framework::NavButton::kBrow);
  EXPECT_EQ(picked, wantPicked);
  EXPECT_EQ(f.findChild<framework::fgetkey*>("Fgetkey1")->text()->text().toStdString(), picked);
}

TEST(GoodsForm, CostSwitchHidesTheMoreWindowsAndTheBrowsesCostColumns) {
  // The same rule must hold in three places: the form, its MORE window and the browse. listprice
  // is checked beside the cost fields to show that only those are hidden.
  ensureApp();
  struct Case {
    const char* rights;
    int costmark;
    bool shown;
  };
  // The cost switch counts only while mark 40 is "1": there a _xnCostmark of 0 hides the costs and
  // 1 shows them. With mark 40 at "0" the costs are shown although the switch is 0.
  for (const Case& k : {Case{"1", 0, false}, Case{"1", 1, true}, Case{"0", 0, true}}) {
    SCOPED_TRACE(std::string(k.rights) + "/" + std::to_string(k.costmark));
    Installation inst;
    inst.addRow("goods", {{"goodno", "G1"}, {"cost", "50"}, {"scost", "60"}});
    inst.ctx().setmark(40, k.rights);
    inst.ctx()._xnCostmark = k.costmark;
    goodsform f(inst.ctx(), &inst.env());
    f.create({"2", "2"});
    f.show();
    EXPECT_EQ(f.findChild<framework::stextbox*>("cost")->isVisibleTo(&f), k.shown);
    {
      goodsn more(inst.ctx(), *f.workspace(), f.pcondflag(), &f);
      more.create();
      EXPECT_EQ(more.findChild<framework::stextbox*>("cost")->isVisibleTo(&more), k.shown);
      EXPECT_TRUE(more.findChild<framework::stextbox*>("listprice")->isVisibleTo(&more));
    }
    // Set inside the browse window. Without the check at the end, a browse that did not open would
    // leave its column checks unrun and the case would still pass.
    bool browsed = false;
    onNextModal<lookgoodbrs>([&](lookgoodbrs& w) {
      browsed = true;
      for (const char* field : {"cost", "scost"})
        EXPECT_EQ(w.grid()->isColumnHidden(goodsBrowseColumnOf(field)), !k.shown) << field;
      EXPECT_FALSE(w.grid()->isColumnHidden(goodsBrowseColumnOf("listprice")));
      w.quit();
    });
    f.findChild<framework::fpointer*>("Fpointer1")->press(framework::NavButton::kBrow);
    EXPECT_TRUE(browsed);
  }
}

TEST(GoodsForm, RegisteredFormOpensByNameAndItsPrintButtonOpensTheGoodsPrint) {
  // Opens the form through the registry, by name, and checks that another registered window can
  // reach the open form and its current row.
  ensureApp();
  Installation inst;
  inst.addRow("goods", {{"goodno", "G1"}});
  shell::FormRegistry forms;
  registerGoodsForms(forms, &inst.env());
  std::vector<std::string> printed;  // the item the print saw in the goods form's workspace
  // Takes the place of the goods print under its registered name. It notes the goods number it can
  // see and returns no window, so nothing has to be closed.
  forms.add("pgoods", [&](shell::RuntimeContext&, const std::vector<std::string>& args, QWidget*) -> QWidget* {
    EXPECT_TRUE(args.empty());
    // The form is found through the registry's open reference, not through an argument. If the
    // reference, its workspace or the goods cursor were missing, "?" would be noted and the
    // comparison at the end would fail.
    auto* goods = qobject_cast<framework::stdforms*>(forms.reference("goods"));
    kv::Cursor* c = goods && goods->workspace() ? goods->workspace()->cursor(kGoodsAlias) : nullptr;
    printed.push_back(c ? kv::text::rtrim(c->get("goodno")->asText()) : "?");
    return nullptr;
  });
  bool ran = false;
  // Queued before forms.open, which returns only when the form closes; the Close press in here is
  // what ends it.
  onNextModal<goodsform>([&](goodsform& f) {
    ran = true;
    EXPECT_EQ(f.pcondflag(), framework::kBrowsing);
    auto* bar = f.findChild<framework::cmdmenu*>("Cmdmenu1");
    bar->press(BarButton::kPrint);
    bar->press(BarButton::kClose);
  });
  EXPECT_TRUE(forms.open("goods", inst.ctx(), {"2", "2"}));
  EXPECT_TRUE(ran);
  EXPECT_EQ(printed, (std::vector<std::string>{"G1"}));
}

TEST(GoodsForm, MoreWindowEditsTheBufferedRowThatUndoDiscards) {
  // Follows a row that two windows share: the MORE window writes into the form's buffered row,
  // Undo throws those changes away, and a second edit saves them.
  ensureApp();
  Installation inst;
  inst.addRow("goods", {{"goodno", "G1"}, {"gw", "2"}});
  inst.ctx()._xToday = Date::fromDtos("20261227");
  goodsform f(inst.ctx(), &inst.env());
  f.create({"2", "2"});
  f.show();
  auto* bar = f.findChild<framework::cmdmenu*>("Cmdmenu1");
  {
    // A MORE window is given the form's state when it is built. This one is made while browsing
    // and is read-only; after the Edit press a new one has to be made.
    goodsn browsing(inst.ctx(), *f.workspace(), f.pcondflag(), &f);
    browsing.create();
    EXPECT_TRUE(browsing.findChild<framework::stextbox*>("gw")->isReadOnly());
  }
  bar->press(BarButton::kEdit);
  ASSERT_EQ(f.pcondflag(), framework::kEditing);
  {
    goodsn more(inst.ctx(), *f.workspace(), f.pcondflag(), &f);
    more.create();
    more.show();
    auto* gw = more.findChild<framework::stextbox*>("gw");
    ASSERT_FALSE(gw->isReadOnly());
    gw->setUserText(QStringLiteral("7"));
    more.findChild<framework::stextbox*>("kindno")->setUserText(QStringLiteral("無此類"));
    auto* date = more.findChild<framework::stextbox*>("datadate");
    // Entering the date box while the field is empty fills in today's date. The focus change needs
    // a shown window and a turn of the event loop, hence show above and processEvents below.
    date->setFocus();
    QApplication::processEvents();
    more.accept();
  }
  kv::Cursor* goods = f.workspace()->cursor(kGoodsAlias);
  // Accepting the window changes only the form's buffered row; the stored row is compared after
  // the undo.
  EXPECT_EQ(goods->get("gw")->asDecimal().toInt64(), 7);
  EXPECT_EQ(goods->get("datadate")->asDate(), inst.ctx()._xToday);
  // The form's "單位重量" is the same field.
  f.refreshForm();
  // The field has three decimals, so 7 is shown as "7.000".
  EXPECT_EQ(f.findChild<framework::stextbox*>("gw")->text(), QStringLiteral("7.000"));
  bar->press(BarButton::kAbort);
  // Undo brings back the 2 that was read from the table, and the stored row shows that neither the
  // weight nor the category was written.
  EXPECT_EQ(goods->get("gw")->asDecimal().toInt64(), 2);
  EXPECT_EQ(inst.rows("goods", {"goodno", "gw", "kindno"}),
            (std::vector<std::vector<std::string>>{{"G1", "2", ""}}));

  // Edited again, the form's save keeps what the MORE window changed, a
  // category that no row of `kind` names included.
  bar->press(BarButton::kEdit);
  {
    goodsn more(inst.ctx(), *f.workspace(), f.pcondflag(), &f);
    more.create();
    more.findChild<framework::stextbox*>("gw")->setUserText(QStringLiteral("9"));
    more.findChild<framework::stextbox*>("kindno")->setUserText(QStringLiteral("無此類"));
    more.accept();
  }
  inst.messages().answer(shell::kNo);  // "Y存檔完畢!是否繼續"
  bar->press(BarButton::kSave);
  EXPECT_EQ(inst.rows("goods", {"goodno", "gw", "kindno"}),
            (std::vector<std::vector<std::string>>{{"G1", "9", "無此類"}}));
}

TEST(GoodsForm, MoreWindowCalendarPicksTheCreationDateOnlyWhileEntering) {
  // Opens the calendar through a hook that gets the finished dialog and sets a date, so no modal
  // loop runs. The date must go into the buffered row, and only while the form is entering data.
  ensureApp();
  Installation inst;
  inst.addRow("goods", {{"goodno", "G1"}});
  inst.ctx()._xToday = Date::fromDtos("20261227");
  goodsform f(inst.ctx(), &inst.env());
  f.create({"2", "2"});
  kv::Cursor* goods = f.workspace()->cursor(kGoodsAlias);
  int opened = 0;
  auto pick = [&](const QDate& day) {
    // The day is copied because the function outlives the call to pick; the counter is taken by
    // reference so that all openings add to the same one.
    return [&opened, day](QDialog* w) {
      ++opened;
      EXPECT_EQ(w->windowTitle(), QStringLiteral("萬年曆"));
      EXPECT_TRUE(w->isModal());
      auto* cal = w->findChild<QCalendarWidget*>();
      ASSERT_NE(cal, nullptr);
      cal->setSelectedDate(day);
    };
  };
  {  // browsing: the button takes no input and opens nothing
    goodsn more(inst.ctx(), *f.workspace(), f.pcondflag(), &f);
    more.runCalendar = pick(QDate(2026, 5, 4));
    more.create();
    EXPECT_FALSE(more.findChild<framework::scmdbtn*>("Calebtn")->isEnabled());
    // Called directly although the button is disabled: the method itself must also refuse while
    // browsing, which the count of 0 shows.
    more.openCalendar();
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(goods->get("datadate")->asDate().isEmpty());
  }
  f.findChild<framework::cmdmenu*>("Cmdmenu1")->press(BarButton::kEdit);
  ASSERT_EQ(f.pcondflag(), framework::kEditing);
  goodsn more(inst.ctx(), *f.workspace(), f.pcondflag(), &f);
  more.create();
  auto* box = more.findChild<framework::stextbox*>("datadate");
  EXPECT_TRUE(more.findChild<framework::scmdbtn*>("Calebtn")->isEnabled());
  // Twice: the second opening starts on the date the first one picked.
  more.runCalendar = pick(QDate(2026, 5, 4));
  more.openCalendar();
  EXPECT_EQ(goods->get("datadate")->asDate(), Date::fromDtos("20260504"));
  // Kept so that the second pick can be seen to redraw the box. The text itself is not fixed here,
  // because its format is not what is tested.
  const QString first = box->text();
  EXPECT_FALSE(first.isEmpty());
  QDate startedOn;
  more.runCalendar = [&](QDialog* w) {
    ++opened;
    auto* cal = w->findChild<QCalendarWidget*>();
    startedOn = cal->selectedDate();
    cal->setSelectedDate(QDate(2025, 2, 28));
  };
  more.openCalendar();
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(startedOn, QDate(2026, 5, 4));
  EXPECT_EQ(goods->get("datadate")->asDate(), Date::fromDtos("20250228"));
  EXPECT_NE(box->text(), first);  // redrawn
  // Entering the box with a date in it keeps that date.
  more.show();
  // The counterpart of the MORE window test, where entering an empty date box fills in today: here
  // the picked date of 2025 must survive.
  box->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(goods->get("datadate")->asDate(), Date::fromDtos("20250228"));
}

TEST(GoodsForm, UserFieldWindowShowsSwitchedFieldsWithTheirCaptionsOverTheBufferedRow) {
  // Checks which user fields appear, under which captions, and that text typed into one reaches
  // the stored row through the form's save.
  ensureApp();
  Installation inst;
  inst.addRow("goods", {{"goodno", "G1"}, {"udcname2", "舊值"}});
  shell::RuntimeContext& ctx = inst.ctx();
  // The captions of C1 to C5 lie eight bytes apart from position 180, so C3 begins at 180 + 2 * 8
  // = 196. The switches follow at 180 + 5 * 8 = 220, one digit for each field. The first caption
  // is two characters of two bytes and four spaces, which makes eight.
  ctx.set2mark(180, testing::b5("尺寸    "));   // C1 caption
  ctx.set2mark(188, std::string(8, ' '));       // C2 blank caption
  ctx.set2mark(196, "COLOR");                   // C3 captioned but switched off
  ctx.set2mark(220, "11000");                   // C1, C2 on
  // C6 to C15 follow the same plan in mark "3", counted from 1: C15 begins at 1 + 9 * 8 = 73 and
  // the ten switches at 81. The first and last digits of "1000000001" are therefore C6 and C15.
  ctx.setNmark("3", 1, "MATERIAL");             // C6 caption (8 bytes)
  ctx.setNmark("3", 73, std::string(8, ' '));   // C15 blank caption
  ctx.setNmark("3", 81, "1000000001");          // C6, C15 on
  goodsform f(inst.ctx(), &inst.env());
  f.create({"2", "2"});
  auto label = [](framework::stdforms& w, int n) {
    // The caption belongs to the control around the text box, so the box is found by name and its
    // parent is returned, or null when there is no such box.
    auto* box = w.findChild<framework::stextbox*>(QStringLiteral("udcname%1").arg(n));
    return box ? qobject_cast<framework::getkey*>(box->parentWidget()) : nullptr;
  };
  {
    goodsusr w(inst.ctx(), *f.workspace(), f.pcondflag(), &f);
    w.create();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("貨品自定欄位基本資料"));
    EXPECT_TRUE(w.isModal());
    struct Case {
      int n;
      bool shown;
      const char* caption;
    } cases[] = {{1, true, "尺寸"}, {2, true, "自定(C2)"}, {3, false, nullptr}, {5, false, nullptr},
                 {6, true, "MATERIAL"}, {7, false, nullptr}, {15, true, "自定(C15)"}};
    // A switched-on field with a blank caption falls back to a text with its number, as C2 and C15
    // do. C3 stays hidden although it has a caption, so the switch alone decides.
    for (const Case& k : cases) {
      framework::getkey* g = label(w, k.n);
      ASSERT_NE(g, nullptr) << k.n;
      EXPECT_EQ(g->isVisibleTo(&w), k.shown) << k.n;
      if (k.caption) EXPECT_EQ(g->label()->text(), QString::fromUtf8(k.caption)) << k.n;
      EXPECT_TRUE(g->penablephrase()) << k.n;
    }
    // Browsing: shown, read-only.
    EXPECT_EQ(label(w, 2)->text()->text(), QStringLiteral("舊值"));
    EXPECT_TRUE(label(w, 2)->text()->isReadOnly());
  }
  auto* bar = f.findChild<framework::cmdmenu*>("Cmdmenu1");
  bar->press(BarButton::kEdit);
  {
    goodsusr w(inst.ctx(), *f.workspace(), f.pcondflag(), &f);
    w.create();
    ASSERT_FALSE(label(w, 6)->text()->isReadOnly());
    label(w, 6)->text()->setUserText(QStringLiteral("不鏽鋼"));
    // Closing the window keeps the typed text in the form's buffered row; the Save press below is
    // what stores it.
    w.findChild<framework::scmdbtn*>("Closebtn")->click();
    EXPECT_FALSE(w.isVisible());
  }
  inst.messages().answer(shell::kNo);
  bar->press(BarButton::kSave);
  EXPECT_EQ(inst.rows("goods", {"udcname2", "udcname6"}),
            (std::vector<std::vector<std::string>>{{"舊值", "不鏽鋼"}}));
}

// The side windows run the adjustment script of their form-set name, all
// but the picture zoom, which also keeps the plain background.
TEST(GoodsForm, SideWindowsRunTheirFormSetsScriptsButThePictureZoom) {
  // Each script writes its own name into the tooltip, so the tooltip tells which script ran on a
  // window, and an empty one that none did.
  ensureApp();
  Installation inst;
  inst.addRow("goods", {{"goodno", "G1"}});
  const std::string prg = inst.folder() + "/prg";
  std::filesystem::create_directories(prg);
  // A script named after the picture zoom is written as well. Its empty tooltip then shows that
  // the zoom skips its script, and not merely that there was no file to run.
  for (const char* name : {"Scr_goodref", "Scr_stdforms", "Scr_goodsurs", "Scr_goodspg"})
    std::ofstream(prg + "/" + name + ".js") << "ooKey.ToolTipText = '" << name << "';";
  goodsform f(inst.ctx(), &inst.env());
  f.create({"2", "2"});
  kv::Workspace& ws = *f.workspace();
  const int state = framework::kBrowsing;
  struct Case {
    std::unique_ptr<framework::stdforms> window;
    QString script;  // empty: none runs
    bool formColour;
  };
  // The script goes by the form-set name and not by the class: goodsn runs "Scr_stdforms" and
  // goodsusr runs "Scr_goodsurs".
  Case cases[] = {{std::make_unique<goodref>(inst.ctx(), ws, &f), "Scr_goodref", true},
                  {std::make_unique<goodsn>(inst.ctx(), ws, state, &f), "Scr_stdforms", true},
                  {std::make_unique<goodsusr>(inst.ctx(), ws, state, &f), "Scr_goodsurs", true},
                  {std::make_unique<goodspg>(inst.ctx(), ws, state, &f), "", false}};
  for (Case& k : cases) {
    k.window->create();
    EXPECT_EQ(k.window->toolTip(), k.script) << k.window->formSetName().toStdString();
    EXPECT_EQ(k.window->autoFillBackground(), k.formColour) << k.window->formSetName().toStdString();
  }
}

TEST(GoodsForm, AdjustButtonOpensTheFormsAdjustmentWindowAndTheHelpBarHasNoTopic) {
  // Clicks the adjust button and checks that the window registry is asked for "scr_stdadj" with
  // the form's own script name. The help button is clicked to show that it stays silent.
  ensureApp();
  Installation inst;
  inst.addRow("goods", {{"goodno", "G1"}});
  shell::WindowRegistry windows;
  std::vector<std::string> opened;
  windows.add("scr_stdadj", [&](shell::RuntimeContext&, const std::vector<std::string>& args) {
    opened.push_back(args.empty() ? "" : args.front());
    return 0;
  });
  // The context keeps only a pointer, so the registry has to outlive the form that uses it. It
  // does, because the form is declared after it and is destroyed first.
  inst.ctx().windows = &windows;
  goodsform f(inst.ctx(), &inst.env());
  f.create({"2", "2"});
  f.show();
  auto* bar = f.findChild<framework::cmdmenu*>("Cmdmenu1");
  auto* adjust = bar->button(BarButton::kShow);
  EXPECT_TRUE(adjust->isVisibleTo(&f));
  EXPECT_TRUE(adjust->isEnabled());
  adjust->click();
  EXPECT_EQ(opened, (std::vector<std::string>{"Scr_goods"}));

  auto* help = f.findChild<framework::fhelp*>("Fhelp1");
  ASSERT_NE(help, nullptr);
  const size_t before = inst.messages().lines().size();
  help->kvhelp()->click();  // no topic: nothing, not even a message
  EXPECT_EQ(inst.messages().lines().size(), before);
}

TEST(GoodsForm, KeyAndInvoiceNumberBoxesFollowTheirRules) {
  // Covers the two key boxes, whose rules are opposite: the goods number must not be stored yet,
  // while the invoice number must be one that is stored. Both accept a blank.
  ensureApp();
  Installation inst;
  inst.addRow("goods", {{"goodno", "G1"}});
  goodsform f(inst.ctx(), &inst.env());
  f.create({"2", "2"});
  f.show();
  auto* bar = f.findChild<framework::cmdmenu*>("Cmdmenu1");
  auto* key = f.findChild<framework::fgetkey*>("Fgetkey1")->text();
  auto* invoice = f.findChild<framework::fgetkey*>("Fgetkey2")->text();
  bar->press(BarButton::kEdit);
  EXPECT_EQ(key->focusPolicy(), Qt::NoFocus);  // the number is not changed by an edit
  EXPECT_NE(invoice->focusPolicy(), Qt::NoFocus);
  struct Case {
    const char* typed;
    bool accepted;
  } cases[] = {{"ZZ", false}, {"G1", true}, {"", true}};
  for (const Case& k : cases) {
    // Cleared for each case, so that the last line can come only from the check made here.
    inst.messages().clear();
    invoice->setValue(k.typed);
    EXPECT_EQ(invoice->checkOnLeave(), k.accepted) << k.typed;
    if (!k.accepted) EXPECT_EQ(inst.messages().lines().back(), "W此資料不在檔內");
  }
  bar->press(BarButton::kAbort);
  // A new item with a blank number is saved as it is; a number that another
  // user's unsaved new item has is accepted, one that a stored item has is not.
  kv::Workspace other(&inst.env());
  ASSERT_TRUE(openGoodsTables(other).ok());
  kv::Cursor* theirs = other.cursor(kGoodsAlias);
  // Appended and set but not sent, so N7 exists only in the other workspace's buffer. The form's
  // check looks at stored items and lets the same number through.
  ASSERT_TRUE(theirs->append().ok());
  ASSERT_TRUE(theirs->set("goodno", kv::Value::text("N7")).ok());
  bar->press(BarButton::kNew);
  EXPECT_NE(key->focusPolicy(), Qt::NoFocus);
  key->setValue("N7");
  EXPECT_TRUE(key->checkOnLeave());
  key->setValue("G1");
  EXPECT_FALSE(key->checkOnLeave());
  // The number finally saved is blank. N7 was only tried in the box, and the other workspace does
  // not send its row, so N7 is missing from the stored rows below.
  key->setValue("");
  EXPECT_TRUE(key->checkOnLeave());
  f.findChild<framework::getkey*>("Getkey1")->text()->setUserText(QStringLiteral("無號"));
  inst.messages().answer(shell::kNo);
  bar->press(BarButton::kSave);
  EXPECT_EQ(f.pcondflag(), framework::kBrowsing);
  EXPECT_EQ(inst.rows("goods", {"goodno", "goodname"}),
            (std::vector<std::vector<std::string>>{{"G1", ""}, {"", "無號"}}));
}

TEST(GoodsForm, PictureChoiceKeepsFiftyCharactersAndOnlyWhileEntering) {
  // Checks when the picture button asks for a file and how much of the chosen path is kept.
  ensureApp();
  Installation inst;
  inst.addRow("goods", {{"goodno", "G1"}});
  goodsform f(inst.ctx(), &inst.env());
  f.create({"2", "2"});
  auto* photo = f.findChild<framework::getimage*>("Getimage1");
  ASSERT_NE(photo, nullptr);
  // 10 + 60 + 4 = 74 characters, longer than the 50 that are stored. What remains is "/pictures/"
  // and 40 of the letters, without the ending.
  const std::string longPath = "/pictures/" + std::string(60, 'p') + ".jpg";
  int asked = 0;
  // Takes the place of the file dialog and counts how often it is asked, which shows that the
  // click while browsing does not get that far.
  photo->chooseFile = [&] { ++asked; return QString::fromStdString(longPath); };
  photo->pickButton()->click();  // browsing
  EXPECT_EQ(asked, 0);
  auto* bar = f.findChild<framework::cmdmenu*>("Cmdmenu1");
  bar->press(BarButton::kEdit);
  photo->pickButton()->click();
  EXPECT_EQ(asked, 1);
  inst.messages().answer(shell::kNo);
  bar->press(BarButton::kSave);
  EXPECT_EQ(inst.rows("goods", {"photopath"}), (std::vector<std::vector<std::string>>{{longPath.substr(0, 50)}}));
  // The zoom of an item whose path names no picture shows nothing.
  goodspg zoom(inst.ctx(), *f.workspace(), f.pcondflag(), &f);
  zoom.create();
  const QLabel* image = zoom.findChild<QLabel*>("Image1");
  // The shortened path leads to no file, so the zoom must come up with an empty picture instead of
  // failing.
  EXPECT_TRUE(image->pixmap().isNull());
}

// A stored picture path as the program stores it, with backslashes or as a
// bare name of the installation's jpg/ folder, shows in the form and in the
// zoom; a path whose file is gone is named in the picture box.
TEST(GoodsForm, StoredPicturePathsAreFoundAndAMissingOneIsNamed) {
  ensureApp();
  struct Case {
    const char* stored;
    bool shown;
  } cases[] = {{"jpg\\b.jpg", true}, {"b.jpg", true}, {"jpg/b.jpg", true}, {"gone.jpg", false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.stored);
    Installation inst;
    std::filesystem::create_directories(inst.folder() + "/jpg");
    // A real picture is needed because the labels are checked for a loaded pixmap. save returns
    // false when Qt cannot write the format, which would otherwise look like a path that was not
    // found.
    QImage picture(12, 8, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(QString::fromStdString(inst.folder() + "/jpg/b.jpg"), "JPG"));
    inst.addRow("goods", {{"goodno", "G1"}, {"photopath", k.stored}});
    goodsform f(inst.ctx(), &inst.env());
    f.create({"2", "2"});
    const QLabel* small = f.findChild<framework::getimage*>("Getimage1")->image();
    EXPECT_EQ(!small->pixmap().isNull(), k.shown);
    // The text is empty when the picture is found. For a missing one it names the path just as it
    // is stored, not the places that were searched.
    EXPECT_EQ(small->text(), k.shown ? QString() : QStringLiteral("找不到圖片檔:") + QString::fromLatin1(k.stored));
    goodspg zoom(inst.ctx(), *f.workspace(), f.pcondflag(), &f);
    zoom.create();
    EXPECT_EQ(!zoom.findChild<QLabel*>("Image1")->pixmap().isNull(), k.shown);
  }
}

TEST(GoodsForm, CopySourceWindowRefusesUnknownNumbersAndPadsItsResult) {
  // Tries the window that asks for the item to copy from: an unknown number keeps it open, while a
  // known or a blank one closes it with a result.
  ensureApp();
  Installation inst;
  inst.addRow("goods", {{"goodno", "G1"}, {"goodname", "樣品"}});
  goodsform f(inst.ctx(), &inst.env());
  f.create({"2", "2"});
  struct Case {
    const char* typed;
    bool closes;
    std::string result;
  } cases[] = {{"ZZ", false, ""}, {"G1", true, "G1" + std::string(18, ' ')}, {"", true, std::string(20, ' ')}};
  // An accepted number is padded to 20 characters: "G1" gets 18 spaces, and a blank number gives
  // 20. A result of length 0 is thus left for a window that was refused or quit, and can be told
  // from a blank choice.
  for (const Case& k : cases) {
    goodref w(inst.ctx(), *f.workspace(), &f);
    w.create();
    w.show();
    auto* box = w.findChild<framework::fgetkey*>("Fgetkey1")->text();
    box->setValue(k.typed);
    w.ok();
    EXPECT_EQ(w.isVisible(), !k.closes) << k.typed;
    EXPECT_EQ(w.result(), k.result) << k.typed;
    if (!k.closes) {
      EXPECT_EQ(inst.messages().lines().back(), "W此資料不在檔內");
      w.quit();
      EXPECT_EQ(w.result(), "");
    }
  }
  // The window's box is no field of the goods row.
  EXPECT_FALSE(f.workspace()->cursor(kGoodsAlias)->hasChanges());
  EXPECT_EQ(f.findChild<framework::fgetkey*>("Fgetkey1")->text()->text(), QStringLiteral("G1"));
  EXPECT_EQ(inst.rows("goods", {"goodno"}), (std::vector<std::vector<std::string>>{{"G1"}}));
}

TEST(GoodsForm, SaveQuestionYesStartsAnotherItemWithCopyEnabledUndoDisablesIt) {
  // Follows the copy button through the states: it is enabled while adding, also for the second
  // new item that a Yes starts, and disabled after the undo.
  ensureApp();
  Installation inst;
  goodsform f(inst.ctx(), &inst.env());
  f.create({"2", "2"});
  f.show();
  auto* bar = f.findChild<framework::cmdmenu*>("Cmdmenu1");
  auto* key = f.findChild<framework::fgetkey*>("Fgetkey1")->text();
  bar->press(BarButton::kNew);
  key->setValue("A1");
  inst.messages().answer(shell::kYes);  // "Y存檔完畢!是否繼續": another new item
  bar->press(BarButton::kSave);
  EXPECT_EQ(f.pcondflag(), framework::kAdding);
  EXPECT_TRUE(f.copyButton()->isEnabled());
  // Undoes only the second, still empty item. A1 was stored by the save before it and is what the
  // form returns to.
  bar->press(BarButton::kAbort);
  EXPECT_FALSE(f.copyButton()->isEnabled());
  EXPECT_EQ(key->text(), QStringLiteral("A1"));  // the last item is shown after an undone add
  bar->press(BarButton::kEdit);
  ASSERT_EQ(f.pcondflag(), framework::kEditing);
  f.findChild<framework::getkey*>("Getkey1")->text()->setUserText(QStringLiteral("改名"));
  inst.messages().answer(shell::kNo);
  bar->press(BarButton::kSave);
  EXPECT_EQ(f.pcondflag(), framework::kBrowsing);
  // An edit keeps the source label the add gave.
  EXPECT_EQ(inst.rows("goods", {"goodno", "goodname", "dts"}),
            (std::vector<std::vector<std::string>>{{"A1", "改名", std::string(kGoodsSourceLabel)}}));
}

TEST(GoodsForm, PictureZoomKeepsProportionsOnlyWhenItsSwitchIsZeroOrBlank) {
  // Checks both sides of the switch in mark 153: the zoom's own answer and the way its picture
  // label is set up.
  ensureApp();
  Installation inst;
  goodsform f(inst.ctx(), &inst.env());
  f.create({"2", "2"});
  struct Case {
    const char* mark;
    bool keeps;
  } cases[] = {{"0", true}, {" ", true}, {"1", false}};
  for (const Case& k : cases) {
    inst.ctx().set2mark(153, k.mark);
    goodspg zoom(inst.ctx(), *f.workspace(), framework::kBrowsing, &f);
    zoom.create();
    EXPECT_EQ(zoom.keepsProportions(), k.keeps) << k.mark;
    auto* image = zoom.findChild<QLabel*>("Image1");
    ASSERT_NE(image, nullptr);
    // A QLabel with scaled contents stretches the picture to its own size without regard to
    // proportions, so the setting must be the reverse of keepsProportions.
    EXPECT_EQ(image->hasScaledContents(), !k.keeps) << k.mark;
    // Browsing: the choose button takes no input.
    EXPECT_FALSE(zoom.findChild<framework::scmdbtn*>("Scmdbtn1")->isEnabled());
  }
}

TEST(GoodsForm, SaveOverAnotherUsersChangeFailsWithTheBarsCode) {
  // The order matters: the form begins its edit and changes the name, the other workspace then
  // stores a different name, and only after that does the form save. The form's save must fail and
  // leave the other name standing.
  ensureApp();
  Installation inst;
  inst.addRow("goods", {{"goodno", "G1"}, {"goodname", "原名"}});
  goodsform f(inst.ctx(), &inst.env());
  f.create({"2", "2"});
  f.show();
  auto* bar = f.findChild<framework::cmdmenu*>("Cmdmenu1");
  bar->press(BarButton::kEdit);
  ASSERT_EQ(f.pcondflag(), framework::kEditing);
  f.findChild<framework::getkey*>("Getkey1")->text()->setUserText(QStringLiteral("我的"));
  {  // another user saves the same item meanwhile
    // A second workspace has its own cursor and buffer over the same stored table, which is how
    // another user's change is made here. send writes its current row at once.
    kv::Workspace other(&inst.env());
    ASSERT_TRUE(openGoodsTables(other).ok());
    kv::Cursor* c = other.cursor(kGoodsAlias);
    ASSERT_TRUE(c->set("goodname", kv::Value::text(testing::b5("別人"))).ok());
    ASSERT_TRUE(c->send(kv::Scope::kCurrentRow, false).ok());
  }
  bar->press(BarButton::kSave);
  // The code in the message is a 0 followed by ten 1s, "(01111111111)"; the whole line is
  // compared, so any other code fails.
  EXPECT_EQ(inst.messages().lines().back(), "S存檔不成功!請檢查及重新輸入!(0" + std::string(10, '1') + ")");
  EXPECT_EQ(inst.rows("goods", {"goodname"}), (std::vector<std::vector<std::string>>{{"別人"}}));
}

// The program hands every form one run-wide environment in which nothing
// is open at first: the goods form opens the inventory database there.
TEST(GoodsForm, OpensTheInventoryDatabaseInTheRunsEnvironment) {
  ensureApp();
  Installation inst;
  inst.addRow("goods", {{"goodno", "G1"}});
  // Used in place of the installation's own environment, so nothing can have been opened in it
  // beforehand. It is declared before the form and so outlives it.
  kv::Environment run;
  goodsform f(inst.ctx(), &run);
  f.create({"2", "2"});
  // Checked first, since a database that could not be opened might show up here as a message
  // before the later checks fail.
  EXPECT_EQ(inst.messages().lines(), std::vector<std::string>{});
  ASSERT_NE(run.database("YQ"), nullptr);
  EXPECT_EQ(f.findChild<framework::fgetkey*>("Fgetkey1")->text()->text().toStdString(), "G1");
}

}  // namespace
}  // namespace kv::catalog
