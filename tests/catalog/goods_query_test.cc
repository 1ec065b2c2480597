/*
 * Tests the goods query end to end against a small installation: pattern matching, turning typed
 * criteria into conditions, the search behind the OK button, the query window, the pick list, the
 * supplier lookup and the browse list with its window. GoodsFixture stores the rows, opens the
 * goods tables in a workspace and is the shared state of almost every test. A search or browse
 * builds a temporary table, hands it to a callback while it is the selected cursor, and deletes it
 * afterwards, so pick lists and browse windows are built inside such callbacks. Tests that create
 * widgets call ensureApp first. Expected results are traced from the fixture's rows, so changing
 * one row can change the answer of many cases.
 */
#include "catalog/goods_query.h"

#include <QApplication>
#include <QTableView>
#include <QKeyEvent>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>

#include "catalog/catalog_util.h"
#include "catalog/goods_logic.h"
#include "catalog/goods_query_logic.h"
#include "engine/cursor.h"
#include "engine/table.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/lookup_windows.h"
#include "framework/showgrid.h"
#include "schema/catalog.h"

namespace kv::catalog {
namespace {

using testing::b5;
using testing::Installation;
using testing::utf8;
using Rows = std::vector<std::string>;

// Creates the one QApplication the window tests share; later calls find it and return.
// QApplication keeps references to argc and argv for its whole life, which is why they are static.
// The platform variable must be set before the constructor reads it, and a value already in the
// environment wins.
void ensureApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "catalog_goods_query_test";
  static char* argv[] = {name, nullptr};
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  new QApplication(argc, argv);
}

// Key presses as the user types them.
void keyPress(QWidget* w, int key, const QString& text = {}) {
  // sendEvent delivers at once and takes no ownership, so the events can live on the stack and
  // every effect of the key has happened when this function returns.
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &release);
}
// Sends one event per character with key code 0, so the box takes its input from the event's text.
// Handlers on the box therefore run after each character, as with real typing.
void typeInto(QWidget* w, const QString& text) {
  for (QChar c : text) keyPress(w, 0, QString(c));
}

// A 20-byte user-field value and a 30-byte factory number.
const std::string kUser20 = "ABCDEFGHIJKLMNOPQRST";
// 26 characters long, so its first 25 form a proper beginning; one criteria case uses that to show
// that the factory number is compared whole.
const std::string kFactory26 = "FACTORY-NUMBER-26-BYTES-XY";

// An installation with goods, suppliers and categories, its temporary files
// in a folder of their own, and the goods form's tables open in a workspace.
struct GoodsFixture {
  // The order matters: the rows are stored first, then the form's environment is opened, then
  // openGoodsTables opens the tables in ws. The tests rely on that last step having succeeded.
  GoodsFixture() : ws(&inst.env()) {
    // Temporary files get a folder that holds nothing else, so leftovers() can expect exactly zero
    // after a search or browse.
    temp = inst.folder() + "/tmp";
    std::filesystem::create_directories(temp);
    inst.ctx().tempFolder = temp;
    // S1 is the beginning of S10, and S10 sorts between S1 and S2. This tells an exact comparison
    // from a "begins with" one, and text order from numeric order.
    inst.addRow("sup", {{"supno", "S1"}, {"supname", "第一供應商"}});
    inst.addRow("sup", {{"supno", "S10"}, {"supname", "第十供應商"}});
    inst.addRow("sup", {{"supno", "S2"}, {"supname", "O'Hara & Co"}});
    inst.addRow("kind", {{"kindno", "文具"}, {"line_no", "1"}});
    inst.addRow("kind", {{"kindno", "紙類"}, {"line_no", "2"}});
    // Stored out of goods-number order on purpose.
    inst.addRow("goods", {{"goodno", "G05"}, {"goodname", "100% cotton"}, {"spec", "A4"}, {"supno", "S2"},
                          {"sgoodno", "F-5"}, {"gbarcode", "47%001"}, {"kindno", "紙類"}, {"quantity", "5"}});
    // G01 and G02 have names that differ in letter case alone, share a category and have user
    // fields with the same beginning, so a case can tell by its result which rule was applied.
    inst.addRow("goods", {{"goodno", "G01"}, {"goodname", "Red Pen"}, {"spec", "0.5mm 藍"}, {"supno", "S1"},
                          {"sgoodno", "F-1"}, {"gbarcode", "471001"}, {"kindno", "文具"}, {"udcname1", "ALPHA-1"},
                          {"udcname9", "late field"}});
    inst.addRow("goods", {{"goodno", "G02"}, {"goodname", "red pen"}, {"spec", "0.7mm"}, {"supno", "S10"},
                          {"sgoodno", "F-2"}, {"gbarcode", "471002"}, {"kindno", "文具"}, {"udcname1", "ALPHA-2"}});
    inst.addRow("goods", {{"goodno", "G03"}, {"goodname", "Pen O'Neil \"X\""}, {"spec", "a_b"}, {"supno", "S1"},
                          {"sgoodno", kFactory26}, {"gbarcode", "O'1"}, {"udcname1", kUser20}});
    inst.addRow("goods", {{"goodno", "G04"}, {"goodname", "紅色原子筆"}, {"spec", "axb"}, {"udcname1", "BETA"}});
    inst.addRow("goods", {{"goodno", "G06"}, {"goodname", "Red Pencil"}, {"spec", "HB"}, {"supno", "S1"}});
    // A deleted item that matches nearly everything.
    inst.addRow("goods", {{"goodno", "G00"}, {"goodname", "Red Pen"}, {"supno", "S1"}, {"udcname1", "ALPHA-1"}});
    // Deletes the record stored last, found by recordCount(), so this must directly follow the row
    // for G00; a goods row added in between would be deleted instead. The table is closed again
    // before the form opens it.
    auto t = kv::Table::open(inst.tablePath("goods"), kv::Table::Mode::kShared);
    // A constructor cannot use the ASSERT macros, because they return a value, so failures are
    // recorded with EXPECT and the close below is guarded by hand.
    EXPECT_TRUE(t.ok() && (*t)->setDeleted((*t)->recordCount(), true).ok());
    if (t.ok()) (void)(*t)->close();
    inst.openAsForm("yq");
    kv::Status st = openGoodsTables(ws);
    EXPECT_TRUE(st.ok()) << st.message();
  }
  // Gives the table beneath the form's cursor, not the cursor itself, so reads through it do not
  // see an edit that is still in the cursor's buffer.
  kv::Table& goods() { return *ws.cursor(kGoodsAlias)->handle().table; }
  // Files left in the temporary folder.
  size_t leftovers() const {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(temp)) n += e.is_regular_file() ? 1 : 0;
    return n;
  }
  // The goods numbers (trimmed) of the rows the criteria find.
  Rows found(const GoodsCriteria& c) {
    // Runs the two steps of a search without messages or a pick list: build the conditions, then
    // collect the matching record numbers and read each one's goods number. A failed build returns
    // "?", which equals no expected list, not even an empty one.
    kv::Result<GoodsConditions> cond = GoodsConditions::build(c, goods());
    EXPECT_TRUE(cond.ok()) << cond.status().message();
    if (!cond.ok()) return {"?"};
    kv::Result<std::vector<uint32_t>> rows = matchingGoods(goods(), *cond);
    EXPECT_TRUE(rows.ok()) << rows.status().message();
    Rows out;
    for (uint32_t r : rows.ok() ? *rows : std::vector<uint32_t>()) {
      kv::Result<kv::Value> v = goods().get(r, "goodno");
      out.push_back(v.ok() ? kv::text::trim(v->asText()) : "?");
    }
    return out;
  }
  // Must stay declared before ws: members are constructed in this order and ws is given the
  // address of inst's environment. Destruction runs the other way, so the workspace goes first.
  Installation inst;
  std::string temp;
  kv::Workspace ws;
};

// Sets the name alone and leaves the other criteria at their defaults, so a result depends on
// nothing else.
GoodsCriteria byName(const std::string& utf8Name) {
  GoodsCriteria c;
  c.goodname = b5(utf8Name);
  return c;
}

// ---- Patterns --------------------------------------------------------------------

TEST(GoodsPattern, WildcardsAreCharactersOfTheValue) {
  struct Case {
    std::string value, pattern;
    bool match;
  };
  const std::string twoByte = "\xA4\x5F";      // one character whose trail byte is '_'
  // Has the same first byte as twoByte and differs in the second. If the trail byte 0x5F were read
  // as "_", the pattern twoByte would match this value, and the case below would fail.
  const std::string otherTwoByte = "\xA4\x41";
  // Two cases need backtracking. In "aab" against "%ab", "%" first takes nothing, "a" fits but "b"
  // meets the second "a", so "%" must take one "a" and try again. In "abcabd" against "%ab_", the
  // first "ab" leaves "abd" over, so "%" must grow to "abc" before "_" takes the "d".
  const Case cases[] = {
      {"Red Pen", "%Pen%", true},
      {"Red Pen", "%pen%", false},          // letter case counts
      {"Red Pen", "R%n", true},
      {"Red Pen", "R%d", false},            // the pattern covers the whole value
      {"Red Pen", "Re_ Pen", true},
      {"Red Pen", "Re__Pen", true},
      {"Rd Pen", "R_d%", false},            // "_" takes exactly one character
      {"aab", "%ab", true},                 // "%" gives back what it took too eagerly
      {"abcabd", "%ab_", true},
      {"", "%", true},
      {"", "_", false},
      {"x" + twoByte + "y", "x_y", true},   // a two-byte character is one character
      {"x" + twoByte + "y", "x__y", false},
      {otherTwoByte, twoByte, false},       // a trail byte '_' is no wildcard
      {twoByte, twoByte, true},
      {"100% cotton", "%0% c%", true},
      {"O'Neil", "%'N%", true},
  };
  for (const Case& c : cases) EXPECT_EQ(matchesPattern(c.value, c.pattern), c.match) << c.value << " ~ " << c.pattern;
}

// ---- The criteria ------------------------------------------------------------------

TEST(GoodsQueryCriteria, EachCriterionAloneAndTogether) {
  GoodsFixture fx;
  struct Case {
    const char* what;
    GoodsCriteria c;
    Rows want;
  };
  // Lets a table row state just the criteria it sets: the lambda fills a fresh GoodsCriteria,
  // which is returned by value.
  auto with = [](auto set) {
    GoodsCriteria c;
    set(c);
    return c;
  };
  // Name and spec are found anywhere in the value and know wildcards; supplier, factory number,
  // barcode and category must be equal; user fields must begin with the text. So "a_b" as spec
  // finds both "a_b" and "axb", while "47%" as barcode finds nothing although "47%001" is stored.
  const Case cases[] = {
      {"name contains, same case only", byName("Pen"), {"G01", "G03", "G06"}},
      {"lower-case name", byName("pen"), {"G02"}},
      {"name trimmed", byName("  Pencil  "), {"G06"}},
      {"name '%' runs", byName("R%l"), {"G06"}},
      {"name '_' one character", byName("Re_ Pen"), {"G01", "G06"}},
      {"a literal '%' is found by '%' too", byName("100%"), {"G05"}},
      {"apostrophe and double quote are characters", byName("O'Neil \"X"), {"G03"}},
      {"a Chinese fragment", byName("原子"), {"G04"}},
      {"spec contains", with([](GoodsCriteria& c) { c.spec = b5("mm"); }), {"G01", "G02"}},
      {"spec '_' wildcard", with([](GoodsCriteria& c) { c.spec = "a_b"; }), {"G03", "G04"}},
      {"supplier exactly, not its longer codes", with([](GoodsCriteria& c) { c.supno = "S1"; }), {"G01", "G03", "G06"}},
      {"supplier with a quote finds nothing", with([](GoodsCriteria& c) { c.supno = "S1'"; }), {}},
      {"factory number equals", with([](GoodsCriteria& c) { c.sgoodno = "F-2"; }), {"G02"}},
      {"factory number of 26 bytes is never found by its 25",
       with([](GoodsCriteria& c) { c.sgoodno = kFactory26.substr(0, 25); }), {}},
      {"barcode equals; '%' is ordinary there", with([](GoodsCriteria& c) { c.gbarcode = "47%"; }), {}},
      {"barcode with its '%'", with([](GoodsCriteria& c) { c.gbarcode = "47%001"; }), {"G05"}},
      {"barcode with a quote", with([](GoodsCriteria& c) { c.gbarcode = "O'1"; }), {"G03"}},
      {"category", with([](GoodsCriteria& c) { c.kindno = b5("文具"); }), {"G01", "G02"}},
      {"user field begins with", with([](GoodsCriteria& c) { c.udcname[0] = "ALPHA"; }), {"G01", "G02"}},
      {"user field compared as typed", with([](GoodsCriteria& c) { c.udcname[0] = " ALPHA"; }), {}},
      {"user field longer than the field", with([](GoodsCriteria& c) { c.udcname[0] = kUser20 + "MORE"; }), {"G03"}},
      {"user field C9", with([](GoodsCriteria& c) { c.udcname[8] = "late"; }), {"G01"}},
      {"name and supplier", with([](GoodsCriteria& c) {
         // All criteria must hold together: "Pen" gives G01, G03 and G06, supplier S1 gives the
         // same three, and "mm" gives G01 and G02, which leaves G01.
         c.goodname = "Pen";
         c.supno = "S1";
         c.spec = "mm";
       }), {"G01"}},
      {"name and category exclude each other", with([](GoodsCriteria& c) {
         // The name "pen" fits G02 alone and the category fits G05 alone, so no row is left.
         c.goodname = "pen";
         c.kindno = b5("紙類");
       }), {}},
  };
  // The deleted G00 appears in no expected list, although its name, supplier and user field fit
  // several cases; those cases therefore also check that deleted rows are passed over.
  for (const Case& c : cases) EXPECT_EQ(fx.found(c.c), c.want) << c.what;
}

TEST(GoodsQueryCriteria, BlankBoxesAreNoCriteria) {
  GoodsFixture fx;
  // Takes one box of each kind: contains, equal and begins with. Blanks alone count as nothing
  // typed even in a user field, where a leading blank before text does count, as the " ALPHA" case
  // shows.
  GoodsCriteria c;
  c.goodname = "   ";
  c.supno = " ";
  c.udcname[4] = "  ";
  kv::Result<GoodsConditions> cond = GoodsConditions::build(c, fx.goods());
  ASSERT_TRUE(cond.ok());
  EXPECT_TRUE(cond->empty());
}

// ---- The OK button -----------------------------------------------------------------

TEST(GoodsQuerySearch, NoneOneAndManyMatches) {
  GoodsFixture fx;
  int picks = 0;
  Rows offered;
  std::string resultPath;
  // Stands in for the pick list window, so this test needs no QApplication. It keeps the path of
  // the result table because the file can be checked for deletion only after the search has
  // returned.
  auto pick = [&](kv::Cursor& result) {
    ++picks;
    resultPath = result.handle().table->path();
    // The pick list stands on the first row of the result, every goods field there.
    EXPECT_GE(result.fieldIndex("udcname15"), 0);
    for (kv::Status st = result.goTop(); st.ok() && !result.eof(); st = result.skip())
      offered.push_back(kv::text::trim(result.get("goodno")->asText()));
    // G03 is the second row of the result, so an answer of G03 can come only from this callback
    // and not from a fallback to the first row.
    return kv::text::pad("G03", 20);
  };
  // Drops whatever the setup may have reported, because the checks below compare the complete list
  // of messages.
  fx.inst.messages().clear();

  // No match still closes the window. The answer is 20 blanks, the full width of a goods number,
  // and one message is shown.
  kv::Result<GoodsQueryAnswer> none = runGoodsSearch(fx.inst.ctx(), fx.ws, byName("nothing like it"), pick);
  ASSERT_TRUE(none.ok()) << none.status().message();
  EXPECT_TRUE(none->closes);
  EXPECT_EQ(none->cGoodno, std::string(20, ' '));
  EXPECT_EQ(fx.inst.messages().lines(), Rows{"W查無此資料"});

  // A single match is answered directly: picks is still 0 here after two searches.
  kv::Result<GoodsQueryAnswer> one = runGoodsSearch(fx.inst.ctx(), fx.ws, byName("Pencil"), pick);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->cGoodno, kv::text::pad("G06", 20));
  EXPECT_EQ(picks, 0);

  kv::Result<GoodsQueryAnswer> many = runGoodsSearch(fx.inst.ctx(), fx.ws, byName("Pen"), pick);
  ASSERT_TRUE(many.ok());
  EXPECT_EQ(picks, 1);
  EXPECT_EQ(offered, (Rows{"G01", "G03", "G06"}));  // goods-number order
  EXPECT_EQ(many->cGoodno, kv::text::pad("G03", 20));
  // The result table lives no longer than the search: its file is gone, and the count below shows
  // that no other file stayed behind.
  EXPECT_FALSE(std::filesystem::exists(resultPath));
  EXPECT_EQ(fx.leftovers(), 0u);
  // The goods form's cursor is current again.
  ASSERT_TRUE(fx.ws.selected());
  EXPECT_EQ(fx.ws.selected()->alias(), kGoodsAlias);

  // Quitting the pick list answers ten blanks, unlike the 20 blanks of a search without a match,
  // so a caller can tell the two apart by length.
  kv::Result<GoodsQueryAnswer> quit = runGoodsSearch(fx.inst.ctx(), fx.ws, byName("Pen"), [](kv::Cursor&) {
    return std::string(kGoodsPickQuit);
  });
  ASSERT_TRUE(quit.ok());
  EXPECT_EQ(quit->cGoodno, std::string(10, ' '));
  // The one line is still the message of the first search; a single match, a pick and a quit are
  // silent.
  EXPECT_EQ(fx.inst.messages().lines().size(), 1u);
}

TEST(GoodsQuerySearch, ANumberIsTheAnswerAndNoCriteriaKeepsTheWindowOpen) {
  GoodsFixture fx;
  // Returns a string to fit the callback's type, but being called at all fails the test.
  auto never = [](kv::Cursor&) -> std::string {
    ADD_FAILURE() << "no pick list expected";
    return {};
  };
  // The name would match three items and open the pick list, and G04 is not one of them. Getting
  // G04 without a pick shows that the number alone decides.
  GoodsCriteria c = byName("Pen");
  c.goodno = "G04";  // the other criteria are not applied
  kv::Result<GoodsQueryAnswer> number = runGoodsSearch(fx.inst.ctx(), fx.ws, c, never);
  ASSERT_TRUE(number.ok());
  EXPECT_TRUE(number->closes);
  EXPECT_EQ(number->cGoodno, kv::text::pad("G04", 20));

  fx.inst.messages().clear();
  // With nothing typed the call succeeds but closes stays false, so a caller has to look at closes
  // as well as at the status.
  kv::Result<GoodsQueryAnswer> empty = runGoodsSearch(fx.inst.ctx(), fx.ws, GoodsCriteria(), never);
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty->closes);
  EXPECT_EQ(fx.inst.messages().lines(), Rows{"S未輸入任何條件"});
}

TEST(GoodsQuerySearch, FindsStoredRowsNotTheFormsBufferedEdit) {
  GoodsFixture fx;
  kv::Cursor& goods = *fx.ws.cursor(kGoodsAlias);
  // The first row is G01 although G05 was stored first: the form's cursor goes in goods-number
  // order.
  ASSERT_TRUE(goods.goTop().ok());
  ASSERT_EQ(kv::text::trim(goods.get("goodno")->asText()), "G01");
  // The new name stays in the cursor's buffer and is not written, so a search must neither find it
  // nor lose G01 under its stored name.
  ASSERT_TRUE(goods.set("goodname", kv::Value::text("Buffered only")).ok());
  EXPECT_EQ(fx.found(byName("Buffered")), Rows{});
  EXPECT_EQ(fx.found(byName("Red Pen")), (Rows{"G01", "G06"}));  // G01 by its stored name
  // Another user's item, stored after the form opened, is found.
  fx.inst.addRow("goods", {{"goodno", "G07"}, {"goodname", "Blue Pen"}});
  EXPECT_EQ(fx.found(byName("Blue")), Rows{"G07"});
}

// ---- The window --------------------------------------------------------------------

struct QueryWindow {
  // The window is created before it is shown, so its boxes exist when a test reaches for them. The
  // tests declare it after the fixture, which makes it go away before the workspace it works on.
  explicit QueryWindow(GoodsFixture& fx) : w(fx.inst.ctx(), fx.ws) {
    w.create();
    w.show();
  }
  ~QueryWindow() { w.hide(); }
  static void type(QLineEdit* e, const QString& s) { typeInto(e, s); }
  // Empties the box through the keyboard: with everything selected, one Backspace is enough, and
  // the box sees a user's edit rather than a call to clear().
  static void erase(QLineEdit* e) {
    e->selectAll();
    keyPress(e, Qt::Key_Backspace);
  }
  goodsfmt w;
};

TEST(GoodsQueryWindow, MutualDisabling) {
  ensureApp();
  GoodsFixture fx;
  QueryWindow qw(fx);
  goodsfmt& w = qw.w;
  EXPECT_EQ(w.windowTitle(), QStringLiteral("貨品資料查詢選擇"));
  const std::vector<QWidget*> others = {w.supplierBox(), w.nameBox(), w.specBox(), w.factoryBox(), w.barcodeBox(),
                                        w.kindList(),    w.userBox(1), w.userBox(15)};
  // Returns a count instead of a yes or no, so that a failure shows whether some or all of the
  // boxes are in the wrong state.
  auto othersEnabled = [&] {
    int on = 0;
    for (QWidget* o : others) on += o->isEnabled() ? 1 : 0;
    return on;
  };
  const int all = static_cast<int>(others.size());

  // "G0" is no stored number: the first text in the number box disables the others, whether or not
  // an item has that number.
  QueryWindow::type(w.numberBox(), QStringLiteral("G0"));
  EXPECT_EQ(othersEnabled(), 0);
  QueryWindow::erase(w.numberBox());
  EXPECT_EQ(othersEnabled(), all);

  QueryWindow::type(w.nameBox(), QStringLiteral("Pen"));
  EXPECT_FALSE(w.numberBox()->isEnabled());
  // Emptying one box frees the number box even though another still holds text, which is how a
  // number and other criteria can both be filled in later in this test.
  QueryWindow::type(w.specBox(), QStringLiteral("mm"));
  QueryWindow::erase(w.nameBox());  // the 規格 box still holds text
  EXPECT_TRUE(w.numberBox()->isEnabled());
  EXPECT_EQ(othersEnabled(), all);

  // Entry 0 of the category list stands for no choice: selecting it frees the number box again,
  // while entry 1 disables it.
  w.kindList()->setCurrentIndex(1);
  EXPECT_FALSE(w.numberBox()->isEnabled());
  w.kindList()->setCurrentIndex(0);
  EXPECT_TRUE(w.numberBox()->isEnabled());

  // A number typed while other criteria hold text is returned alone.
  QueryWindow::type(w.numberBox(), QStringLiteral("G04"));
  EXPECT_EQ(othersEnabled(), 0);
  w.pickList = [](kv::Cursor&) -> std::string {
    ADD_FAILURE() << "no pick list expected";
    return {};
  };
  w.runOk();
  EXPECT_TRUE(w.released());
  EXPECT_FALSE(w.cancelled());
  EXPECT_EQ(w.cGoodno(), kv::text::pad("G04", 20));
}

TEST(GoodsQueryWindow, APickFromTheLookupWindowsCountsAsTyped) {
  ensureApp();
  GoodsFixture fx;
  QueryWindow qw(fx);
  std::string openedWith;
  // Replaces the opener of the box, so no lookup window runs: the lambda notes which form was
  // asked for and returns the key padded to 20 characters. The key is captured by value because
  // the opener remains in the box after pickFrom returns.
  auto pickFrom = [&](framework::fgetkey* f, const std::string& key) {
    f->text()->opener = [&openedWith, key](const std::string& form, const std::string&, int, int) {
      openedWith = form;
      return kv::text::pad(key, 20);
    };
    f->text()->openLookup(true);
  };
  pickFrom(qw.w.supplierField(), "S2");
  EXPECT_EQ(openedWith, "seeksup");
  EXPECT_FALSE(qw.w.numberBox()->isEnabled());
  // clear() empties the box without any key press, and the number box must be freed all the same.
  qw.w.supplierBox()->clear();
  EXPECT_TRUE(qw.w.numberBox()->isEnabled());
  pickFrom(qw.w.numberField(), "G05");
  EXPECT_EQ(openedWith, "seekgood");
  EXPECT_FALSE(qw.w.nameBox()->isEnabled());
  qw.w.runOk();
  EXPECT_TRUE(qw.w.released());
  EXPECT_EQ(qw.w.cGoodno(), kv::text::pad("G05", 20));
}

TEST(GoodsQueryWindow, UnknownNumberOrSupplierIsStoppedAtItsBox) {
  ensureApp();
  GoodsFixture fx;
  struct Case {
    bool numberBox;
    const char* typed;
  };
  // Each pass builds its own window, so the second case starts with empty boxes and unreleased.
  // The messages are cleared too, since the whole list is compared.
  for (const Case c : {Case{true, "G99"}, Case{false, "S3"}}) {
    QueryWindow qw(fx);
    fx.inst.messages().clear();
    QueryWindow::type(c.numberBox ? qw.w.numberBox() : qw.w.supplierBox(), QString::fromLatin1(c.typed));
    qw.w.runOk();
    EXPECT_FALSE(qw.w.released()) << c.typed;
    EXPECT_EQ(fx.inst.messages().lines(), Rows{"W此資料不在檔內"}) << c.typed;
  }
  // A stored supplier is accepted and searched by.
  QueryWindow qw(fx);
  // S2 supplies G05 alone, so OK answers at once and no pick list has to be provided.
  QueryWindow::type(qw.w.supplierBox(), QStringLiteral("S2"));
  qw.w.runOk();
  EXPECT_TRUE(qw.w.released());
  EXPECT_EQ(qw.w.cGoodno(), kv::text::pad("G05", 20));
}

TEST(GoodsQueryWindow, NoCriteriaStaysOpenAndQuitChangesNothing) {
  ensureApp();
  GoodsFixture fx;
  QueryWindow qw(fx);
  fx.inst.messages().clear();
  // Enter in a box runs no search.
  keyPress(qw.w.nameBox(), Qt::Key_Return);
  QueryWindow::type(qw.w.specBox(), QStringLiteral("mm"));
  keyPress(qw.w.specBox(), Qt::Key_Enter);
  EXPECT_FALSE(qw.w.released());
  EXPECT_TRUE(fx.inst.messages().lines().empty());
  QueryWindow::erase(qw.w.specBox());
  qw.w.runOk();
  EXPECT_FALSE(qw.w.released());
  EXPECT_EQ(fx.inst.messages().lines(), Rows{"S未輸入任何條件"});
  // After quitting, the window reports itself cancelled and its number is still the start value,
  // which a caller must not take for a search result.
  qw.w.runQuit();
  EXPECT_TRUE(qw.w.cancelled());
  EXPECT_EQ(qw.w.cGoodno(), std::string(kGoodsQueryStart));
}

// The switches and captions of the user fields in settings strings 2 and 3.
void switchOn(shell::RuntimeContext& ctx, int n, const std::string& caption = {}) {
  // Fields 1 to 5 use string 2: captions of 8 characters from position 180, switches at 220 to
  // 224. Field 5 has its caption at 180 + 8 * 4 = 212 to 219, right before the first switch. An
  // empty caption argument leaves the stored caption alone.
  if (n <= 5) {
    ctx.set2mark(219 + n, "1");
    if (!caption.empty()) ctx.set2mark(180 + 8 * (n - 1), kv::text::pad(b5(caption), 8));
  } else {
    // Fields 6 to 15 use string 3: captions from position 1, switches at 81 to 90. Field 15 has
    // its caption at 1 + 8 * 9 = 73 to 80 and its switch at 75 + 15 = 90.
    ctx.setNmark("3", 75 + n, "1");
    if (!caption.empty()) ctx.setNmark("3", 1 + 8 * (n - 6), kv::text::pad(b5(caption), 8));
  }
}

TEST(GoodsQueryWindow, UserFieldsAndTheThreeWidths) {
  ensureApp();
  GoodsFixture fx;
  struct Case {
    std::vector<int> on;
    GoodsQueryWidth width;
  };
  // The highest field switched on decides the width: none is narrow, up to 8 is middle, from 9 on
  // is wide. The order of the cases matters too, because the wide ones are compared with the pixel
  // width noted by the middle ones before them.
  const Case cases[] = {{{}, GoodsQueryWidth::kNarrow},
                        {{3}, GoodsQueryWidth::kMiddle},
                        {{1, 8}, GoodsQueryWidth::kMiddle},
                        {{9}, GoodsQueryWidth::kWide},
                        {{2, 15}, GoodsQueryWidth::kWide}};
  int narrowPixels = 0, middlePixels = 0;
  for (const Case& c : cases) {
    // The cases share one fixture and thus its settings, so all switches are turned off first;
    // otherwise the fields of earlier cases would still be shown.
    for (int n = 1; n <= kGoodsUserFields; ++n) {
      if (n <= 5) fx.inst.ctx().set2mark(219 + n, "0");
      else fx.inst.ctx().setNmark("3", 75 + n, "0");
    }
    for (int n : c.on) switchOn(fx.inst.ctx(), n);
    EXPECT_EQ(goodsQueryWidth(goodsUserFields(fx.inst.ctx())), c.width);
    QueryWindow qw(fx);
    EXPECT_EQ(qw.w.widthKind(), c.width);
    for (int n = 1; n <= kGoodsUserFields; ++n) {
      // isHidden() tells the box's own state and does not depend on whether its parents are
      // visible.
      const bool shown = std::find(c.on.begin(), c.on.end(), n) != c.on.end();
      EXPECT_EQ(!qw.w.userBox(n)->isHidden(), shown) << n;
    }
    if (c.width == GoodsQueryWidth::kNarrow) narrowPixels = qw.w.width();
    if (c.width == GoodsQueryWidth::kMiddle) middlePixels = qw.w.width();
    if (c.width == GoodsQueryWidth::kWide) {
      EXPECT_GT(qw.w.width(), middlePixels);
    }
  }
  EXPECT_GT(middlePixels, narrowPixels);
}

TEST(GoodsQueryWindow, UserFieldCaptionsAndTheirSearch) {
  ensureApp();
  GoodsFixture fx;
  switchOn(fx.inst.ctx(), 1, "顏色");
  switchOn(fx.inst.ctx(), 9, " ");  // a blank caption keeps the field's own label
  switchOn(fx.inst.ctx(), 10);       // a new installation's caption: eight zeros
  QueryWindow qw(fx);
  EXPECT_EQ(qw.w.userLabel(1)->text(), QStringLiteral("顏色"));
  EXPECT_EQ(qw.w.userLabel(9)->text(), QStringLiteral("自定(C9)"));
  EXPECT_EQ(qw.w.userLabel(10)->text(), QStringLiteral("00000000"));
  // "ALPHA" begins the first user field of G01 and of G02, so OK has to go through the pick list.
  QueryWindow::type(qw.w.userBox(1), QStringLiteral("ALPHA"));
  EXPECT_FALSE(qw.w.numberBox()->isEnabled());
  std::string picked;
  // Takes the row the result already stands on and does not move first, which checks that the
  // cursor is handed over on its first row.
  qw.w.pickList = [&](kv::Cursor& result) {
    picked = kv::text::trim(result.get("goodno")->asText());
    return result.get("goodno")->asText();
  };
  qw.w.runOk();
  EXPECT_EQ(picked, "G01");  // the first of G01 and G02
  EXPECT_EQ(qw.w.cGoodno(), kv::text::pad("G01", 20));
}

// ---- The pick list -----------------------------------------------------------------

TEST(GoodsPickList, PicksByNumberOrNameAndQuitGivesTenBlanks) {
  ensureApp();
  GoodsFixture fx;
  struct Case {
    const char* what;
    std::function<void(framework::showgrid&)> act;
    std::string want;
  };
  // The name "Pen" lists G01, G03 and G06 as rows 0 to 2, so row 1 is G03 and row 2 is G06, and OK
  // takes row 0, where the list opens. Only columns 0 and 1 pick; a click elsewhere leaves the
  // same ten blanks as quitting.
  const Case cases[] = {
      {"Enter in the number column", [](framework::showgrid& g) { g.pickCell(1, 0, false); }, kv::text::pad("G03", 20)},
      {"double-click in the name column", [](framework::showgrid& g) { g.pickCell(2, 1, true); },
       kv::text::pad("G06", 20)},
      {"OK on the current row", [](framework::showgrid& g) { g.pressOk(); }, kv::text::pad("G01", 20)},
      {"a click in the 規格 column picks nothing", [](framework::showgrid& g) { g.pickCell(0, 2, true); },
       std::string(10, ' ')},
      {"quit", [](framework::showgrid& g) { g.pressQuit(); }, std::string(10, ' ')},
  };
  for (const Case& c : cases) {
    std::string got;
    kv::Result<GoodsQueryAnswer> a = runGoodsSearch(fx.inst.ctx(), fx.ws, byName("Pen"), [&](kv::Cursor&) {
      // The list is given no cursor, just the workspace, so it has to be built inside the
      // callback, while the result table is open there. start() comes before any use of the grid.
      lookgood list(fx.inst.ctx(), fx.ws);
      kv::Status st = list.start();
      // The callback returns a string, so the ASSERT macros cannot be used in it; a failure is
      // recorded and the list goes on.
      EXPECT_TRUE(st.ok()) << st.message();
      EXPECT_EQ(list.windowTitle(), QStringLiteral("貨品資料瀏覽視窗"));
      EXPECT_EQ(list.grid()->grid()->model()->columnCount(), 6);
      EXPECT_EQ(list.grid()->grid()->model()->headerData(3, Qt::Horizontal).toString(), QStringLiteral("主供應商"));
      EXPECT_EQ(list.grid()->grid()->model()->rowCount(), 3);
      c.act(*list.grid());
      got = list.goodsResult();
      return got;
    });
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a->cGoodno, c.want) << c.what;
  }
}

// ---- The supplier lookup -------------------------------------------------------------

TEST(GoodsSupplierLookup, ListsFromTheTypedCodeInCodeOrder) {
  GoodsFixture fx;
  // The lookup finds its view by name through this function, which tries one catalog and then the
  // other. It is a setting of the framework and not of the fixture, so it is reset at the end of
  // the test.
  framework::setLookupViews([](std::string_view name) -> const kv::ViewSpec* {
    if (const kv::ViewSpec* v = schema::findView(schema::qzCatalog(), name)) return v;
    return schema::findView(schema::yqCatalog(), name);
  });
  const framework::LookupWindowSpec* spec = framework::lookupWindowSpec("seeksup");
  ASSERT_TRUE(spec);
  struct Case {
    std::string start;
    Rows listed;
  };
  // The typed code is a starting point and not a filter: "S10" also lists S2, which does not begin
  // with it. "T" lies after every code, so nothing is listed.
  for (const Case& c : {Case{"", {"S1", "S10", "S2"}}, Case{"S10", {"S10", "S2"}}, Case{"T", {}}}) {
    framework::LookupList list(fx.inst.ctx(), fx.ws, *spec);
    kv::Status st = list.open(c.start);
    ASSERT_TRUE(st.ok()) << st.message();
    // Reads the list to its end before the rows are counted, so that the comparison covers all of
    // them.
    list.fetchAll();
    Rows listed;
    for (int r = 0; r < list.rowCount(); ++r) listed.push_back(kv::text::trim(list.cell(r, 0)));
    EXPECT_EQ(listed, c.listed) << c.start;
    if (list.rowCount() > 0) {
      EXPECT_EQ(utf8(kv::text::trim(list.cell(0, 1))), c.start == "S10" ? "第十供應商" : "第一供應商");
      ASSERT_TRUE(list.pick(0));
      EXPECT_EQ(kv::text::trim(list.pkeyvalue()), listed.front());
    } else {
      // With no row to pick, leaving the list gives the fixed text "NOSHOW" in place of a code, so
      // it must not be used as a supplier number.
      list.quit();
      EXPECT_EQ(list.pkeyvalue(), "NOSHOW");
    }
    list.close();
    // After the list is closed the goods cursor must be the selected one again, as code that works
    // on the current cursor depends on it.
    ASSERT_TRUE(fx.ws.selected());
    EXPECT_EQ(fx.ws.selected()->alias(), kGoodsAlias);
  }
  framework::setLookupViews({});
}

// ---- The browse --------------------------------------------------------------------

// The browse list's rows as (goodno, supplier name), UTF-8 and trimmed.
TEST(GoodsBrowse, TheListHoldsEveryItemWithItsSupplierName) {
  GoodsFixture fx;
  // No supplier row has S9, so this item shows whether the list keeps goods whose supplier is not
  // found.
  fx.inst.addRow("goods", {{"goodno", "G08"}, {"supno", "S9"}});  // a supplier no row names
  std::vector<Rows> rows;
  int fields = 0;
  std::string path;
  // Whatever the callback returns becomes the result of the call, here "done". The list is the
  // selected cursor while the callback runs, and its rows must be read there because the file is
  // deleted afterwards.
  kv::Result<std::string> got = withGoodsBrowseList(fx.inst.ctx(), fx.ws, [&](const std::string& cTfilebrs) {
    path = cTfilebrs;
    kv::Cursor* list = fx.ws.selected();
    EXPECT_TRUE(list && list->alias() != kGoodsAlias);
    if (!list) return std::string();
    fields = static_cast<int>(list->fields().size());
    for (kv::Status st = list->goTop(); st.ok() && !list->eof(); st = list->skip())
      rows.push_back({kv::text::trim(list->get("goodno")->asText()), utf8(kv::text::trim(list->get("supname")->asText())),
                      kv::text::trim(list->get("udcname1")->asText())});
    return std::string("done");
  });
  ASSERT_TRUE(got.ok()) << got.status().message();
  EXPECT_EQ(*got, "done");
  // The list has the fields of the goods table and one more, the supplier's name.
  EXPECT_EQ(static_cast<size_t>(fields), fx.goods().layout().fields.size() + 1);
  // G05 takes its place by number although it was stored first, and the deleted G00 is missing.
  // G04, without a supplier, and G08, with an unknown one, both stay with a blank name.
  EXPECT_EQ(rows, (std::vector<Rows>{{"G01", "第一供應商", "ALPHA-1"},
                                     {"G02", "第十供應商", "ALPHA-2"},
                                     {"G03", "第一供應商", kUser20},
                                     {"G04", "", "BETA"},
                                     {"G05", "O'Hara & Co", ""},
                                     {"G06", "第一供應商", ""},
                                     {"G08", "", ""}}));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(fx.leftovers(), 0u);
  EXPECT_EQ(fx.ws.selected()->alias(), kGoodsAlias);
}

// Runs `check` on a browse list loaded from the goods of `fx`.
void withBrowseList(GoodsFixture& fx, const std::function<void(GoodsBrowseList&)>& check) {
  // The check runs inside the callback because the list table exists only that long. The returned
  // string is not used; just the status counts.
  kv::Result<std::string> got = withGoodsBrowseList(fx.inst.ctx(), fx.ws, [&](const std::string&) {
    GoodsBrowseList list;
    kv::Status st = list.load(fx.inst.ctx(), *fx.ws.selected());
    EXPECT_TRUE(st.ok()) << st.message();
    check(list);
    return std::string();
  });
  ASSERT_TRUE(got.ok()) << got.status().message();
}

// Lists the numbers in the order the rows are shown at the moment, so it reflects the last sort.
Rows numbers(const GoodsBrowseList& l) {
  Rows out;
  for (int r = 0; r < l.rowCount(); ++r) out.push_back(kv::text::trim(l.goodnoAt(r)));
  return out;
}

TEST(GoodsBrowse, SortEntriesOrderTheListAndMarkTheirColumn) {
  GoodsFixture fx;
  withBrowseList(fx, [](GoodsBrowseList& l) {
    EXPECT_EQ(goodsBrowseColumns().size(), 19u);
    EXPECT_EQ(l.markedColumn(), 0);
    EXPECT_EQ(numbers(l), (Rows{"G01", "G02", "G03", "G04", "G05", "G06"}));
    struct Case {
      const char* entry;
      Rows order;
      const char* field;
    };
    // Keys compare by bytes: blanks first, then digits, capitals and small letters, with Chinese
    // text last. "F-5" comes before "FACTORY" because '-' is less than 'A'. Equal keys fall back
    // to goods-number order and not to the previous order: the spec sort puts G06 before G04, yet
    // the barcode sort after it lists the two blank ones as G04, G06.
    const Case cases[] = {
        // Equal (blank) suppliers stay in goods-number order.
        {"主供應商", {"G04", "G01", "G03", "G06", "G02", "G05"}, "supno"},
        {"貨品名稱", {"G05", "G03", "G01", "G06", "G02", "G04"}, "goodname"},
        {"規格", {"G01", "G02", "G05", "G06", "G03", "G04"}, "spec"},
        {"條碼編號", {"G04", "G06", "G05", "G01", "G02", "G03"}, "gbarcode"},  // '%' sorts before '1'
        {"原廠貨號", {"G04", "G06", "G01", "G02", "G05", "G03"}, "sgoodno"},
        {"貨品代號", {"G01", "G02", "G03", "G04", "G05", "G06"}, "goodno"},
    };
    for (const Case& c : cases) {
      EXPECT_TRUE(l.sortBy(c.entry));
      EXPECT_EQ(numbers(l), c.order) << c.entry;
      EXPECT_EQ(l.markedColumn(), goodsBrowseColumnOf(c.field)) << c.entry;
    }
    // A text that is no entry keeps the order and marks nothing.
    ASSERT_TRUE(l.sortBy("規格"));
    EXPECT_FALSE(l.sortBy("規"));
    EXPECT_EQ(l.markedColumn(), -1);
    EXPECT_EQ(l.orderColumn(), goodsBrowseColumnOf("spec"));
    EXPECT_EQ(numbers(l), (Rows{"G01", "G02", "G05", "G06", "G03", "G04"}));
  });
}

TEST(GoodsBrowse, QuickFindStandsOnTheFirstKeyNotLessThanTheText) {
  GoodsFixture fx;
  withBrowseList(fx, [](GoodsBrowseList& l) {
    ASSERT_TRUE(l.sortBy("規格"));  // 0.5mm 藍, 0.7mm, A4, HB, a_b, axb
    struct Case {
      std::string text;
      int row;
    };
    // The search uses the column the list is sorted by. "B" lies between "A4" and "HB" and so
    // stands on row 3; "a_c" lies after "a_b" but before "axb", since '_' is less than 'x', and
    // stands on row 5.
    const Case cases[] = {
        {"", 0},       {"   ", 0},   // blank: the first row
        {"0.7", 1},                  // a beginning
        {"0.7mm", 1},                // the whole key
        {"  A4 ", 2},                // trimmed
        {"B", 3},                    // none begins with it: the next larger key
        {"a", 4},      {"a_c", 5},   // '_' is an ordinary character here
        {"zzz", 6},                  // every key smaller: past the last row
    };
    for (const Case& c : cases) EXPECT_EQ(l.quickFind(c.text), c.row) << c.text;
    // Row 6 is one past the six rows, and goodnoAt() answers it with 20 blanks, so a result of
    // quickFind can be passed on without a range check.
    EXPECT_EQ(l.goodnoAt(l.quickFind("zzz")), std::string(20, ' '));
  });
}

struct BrowseWindow {
  // Opens the browse over the list in `fx`'s workspace and runs `act`.
  static std::string run(GoodsFixture& fx, const std::function<void(lookgoodbrs&)>& act) {
    // The window writes its pick into this string, so it has to outlive the window. It starts as
    // 20 blanks, which is what remains when the user quits.
    std::string cGoodno(20, ' ');
    kv::Result<std::string> got = withGoodsBrowseList(fx.inst.ctx(), fx.ws, [&](const std::string& path) {
      // Built inside the callback because the list at this path is deleted as soon as the callback
      // returns.
      lookgoodbrs w(fx.inst.ctx(), fx.ws, path, cGoodno);
      w.create();
      w.show();
      EXPECT_EQ(w.cTfilebrs(), path);
      act(w);
      return cGoodno;
    });
    EXPECT_TRUE(got.ok()) << got.status().message();
    return cGoodno;
  }
};

TEST(GoodsBrowseWindow, OpensOnTheNumberColumnAndPicks) {
  ensureApp();
  GoodsFixture fx;
  struct Case {
    const char* what;
    std::function<void(lookgoodbrs&)> act;
    std::string want;
  };
  // The list opens in goods-number order, so rows 0 to 5 are G01 to G06: row 2 is G03 and row 4 is
  // G05. Sorted by spec, "HB" stands on row 3, which is G06. A quick find past the last key leaves
  // no current row, and OK then gives blanks.
  const Case cases[] = {
      {"Enter in the number column",
       [](lookgoodbrs& w) {
         w.grid()->setCurrentCell(2, 0);
         keyPress(w.grid(), Qt::Key_Return);
       },
       kv::text::pad("G03", 20)},
      {"Enter in another column picks nothing",
       [](lookgoodbrs& w) {
         w.grid()->setCurrentCell(2, 3);
         keyPress(w.grid(), Qt::Key_Return);
         EXPECT_FALSE(w.released());
         w.quit();
       },
       std::string(20, ' ')},
      {"double-click in the name column",
       [](lookgoodbrs& w) { emit w.grid()->doubleClicked(w.grid()->model()->index(4, 1)); }, kv::text::pad("G05", 20)},
      {"OK after a sort and a quick find",
       [](lookgoodbrs& w) {
         w.sortBy(QStringLiteral("規格"));
         EXPECT_EQ(w.grid()->currentColumn(), goodsBrowseColumnOf("spec"));
         w.quickBox()->setText(QStringLiteral("HB"));
         w.quickFindLeft();
         EXPECT_EQ(w.grid()->currentRow(), 3);
         w.pickCurrent();
       },
       kv::text::pad("G06", 20)},
      {"a quick find past every key picks a blank number",
       [](lookgoodbrs& w) {
         w.quickBox()->setText(QStringLiteral("ZZZ"));
         w.quickFindLeft();
         EXPECT_EQ(w.grid()->currentRow(), -1);
         w.pickCurrent();
       },
       std::string(20, ' ')},
      {"quit", [](lookgoodbrs& w) { w.quit(); }, std::string(20, ' ')},
  };
  // One fixture serves all cases: they change no goods, and each run builds its list and window
  // anew. The checks before act confirm that every window opens on the first row and column.
  for (const Case& c : cases) {
    std::string got = BrowseWindow::run(fx, [&](lookgoodbrs& w) {
      EXPECT_EQ(w.windowTitle(), QStringLiteral("貨品基本資料瀏覽"));
      EXPECT_EQ(w.grid()->model()->columnCount(), 19);
      EXPECT_EQ(w.grid()->currentRow(), 0);
      EXPECT_EQ(w.grid()->currentColumn(), 0);
      EXPECT_EQ(w.shownCell(0, goodsBrowseColumnOf("supname")), QStringLiteral("第一供應商"));
      c.act(w);
    });
    EXPECT_EQ(got, c.want) << c.what;
  }
}

TEST(GoodsBrowseWindow, TheSortColumnIsMarkedAndAnUnknownEntryUnmarksAll) {
  ensureApp();
  GoodsFixture fx;
  BrowseWindow::run(fx, [](lookgoodbrs& w) {
    // A column counts as marked when both row 0 and row 3 are, which tells a marked column from a
    // single marked cell.
    auto marked = [&w] {
      std::vector<int> out;
      for (int c = 0; c < 19; ++c)
        if (w.cellMarked(0, c) && w.cellMarked(3, c)) out.push_back(c);
      return out;
    };
    EXPECT_EQ(marked(), std::vector<int>{0});
    w.sortBy(QStringLiteral("條碼編號"));
    EXPECT_EQ(marked(), std::vector<int>{goodsBrowseColumnOf("gbarcode")});
    EXPECT_EQ(w.shownCell(0, 0), QStringLiteral("G04"));
    // A typed text that is no entry, applied by Enter in the drop-down.
    w.grid()->setCurrentCell(3, 0);
    w.sortList()->lineEdit()->setText(QStringLiteral("nothing"));
    keyPress(w.sortList()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(w.sortList()->count(), 6);  // never added to the entries
    EXPECT_EQ(marked(), std::vector<int>{});
    EXPECT_EQ(w.shownCell(0, 0), QStringLiteral("G04"));  // order kept
    EXPECT_EQ(w.grid()->currentRow(), 0);
    // A blank quick find only returns to the first row.
    w.grid()->setCurrentCell(4, 0);
    w.quickBox()->setText(QStringLiteral("  "));
    w.quickFindLeft();
    EXPECT_EQ(w.grid()->currentRow(), 0);
    w.quit();
  });
}

TEST(GoodsEntryPoints, QueryAndBrowseRunModallyOverTheFormsWorkspace) {
  ensureApp();
  GoodsFixture fx;
  // The query: a name with one match.
  QTimer::singleShot(0, [] {
    auto* w = qobject_cast<goodsfmt*>(QApplication::activeModalWidget());
    ASSERT_TRUE(w);
    typeInto(w->nameBox(), QStringLiteral("Pencil"));
    w->runOk();
  });
  // Starts as true so that the check for false below proves that the call has written it.
  bool cancelled = true;
  EXPECT_EQ(runGoodsQuery(fx.inst.ctx(), fx.ws, nullptr, &cancelled), kv::text::pad("G06", 20));
  EXPECT_FALSE(cancelled);
  // Quit.
  QTimer::singleShot(0, [] { qobject_cast<goodsfmt*>(QApplication::activeModalWidget())->runQuit(); });
  EXPECT_EQ(runGoodsQuery(fx.inst.ctx(), fx.ws, nullptr, &cancelled), std::string(kGoodsQueryStart));
  EXPECT_TRUE(cancelled);
  // The browse: pick the row that a quick find by number stands on.
  QTimer::singleShot(0, [] {
    auto* w = qobject_cast<lookgoodbrs*>(QApplication::activeModalWidget());
    ASSERT_TRUE(w);
    w->quickBox()->setText(QStringLiteral("G04"));
    w->quickFindLeft();
    w->pickCurrent();
  });
  EXPECT_EQ(runGoodsBrowse(fx.inst.ctx(), fx.ws, nullptr), kv::text::pad("G04", 20));
  // Quitting the browse gives 20 blanks, whereas quitting the query gives its start value.
  QTimer::singleShot(0, [] { qobject_cast<lookgoodbrs*>(QApplication::activeModalWidget())->quit(); });
  EXPECT_EQ(runGoodsBrowse(fx.inst.ctx(), fx.ws, nullptr), std::string(20, ' '));
  // After two queries and two browses no temporary file is left and the goods cursor is selected,
  // so the form can go on working where it was.
  EXPECT_EQ(fx.leftovers(), 0u);
  EXPECT_EQ(fx.ws.selected()->alias(), kGoodsAlias);
}

}  // namespace
}  // namespace kv::catalog
