// The goods print: which goods the criteria select (whole codes, an open
// top when the "至" box is cleared, exact categories, trimmed storage
// places), the result table, the caller's goods cursor left as it was, the
// seven layouts rendered over real rows, the empty-result stop box, the
// page count left to the report output, and the window opened through the
// registry in the goods form's workspace or on its own database.
#include "reports/pgoods.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <filesystem>
#include <unistd.h>

#include "engine/big5.h"
#include "engine/dbc.h"
#include "engine/table.h"
#include "engine/table_copy.h"
#include "engine/text.h"
#include "framework/fgetkey.h"
#include "framework/pchoice.h"
#include "framework/prtseter.h"
#include "reports/reports_util.h"
#include "schema/builder.h"
#include "schema/install.h"
#include "shell/form_registry.h"
#include "shell/search_path.h"
#include "shell/settings_positions.h"
#include "shell/table_access.h"
#include "shipped_layouts.h"

namespace kv::reports {
namespace {

namespace fs = std::filesystem;
using Codes = std::vector<std::string>;

// Test literals are UTF-8 while the goods table holds Big5, so Chinese text has to pass through
// here before it is stored or used as a criterion. Plain ASCII codes such as "A1" have the same
// bytes in both, which is why the cases below pass them unconverted.
std::string b5(const std::string& s) { return kv::big5::fromUtf8(s); }

// The report output's wait text while it counts the pages.
const std::string kCounting = "C報表資料整理中,請稍後!....";

// An installation with the inventory database built and a few goods
// stored out of code order.
class GoodsPrintTest : public ::testing::Test {
 protected:
  // Builds everything a test needs in dependency order: the Qt application, a folder of its own,
  // the installation, the runtime context, the goods rows, the open database and last the report
  // output that works on the context.
  void SetUp() override {
    testing::ensureApp();
    static int serial = 0;
    const char* tmp = std::getenv("KV_TEST_TMP");
    // The process id keeps test programs running side by side apart, and the counter keeps the
    // tests of one process apart. Clearing the folder first removes what an earlier run with the
    // same id may have left.
    root_ = std::string(tmp ? tmp : "/tmp") + "/pgoods_" + std::to_string(::getpid()) + "_" + std::to_string(++serial);
    fs::remove_all(root_);
    start_ = root_ + "/inst";
    fs::create_directories(start_);
    fs::create_directories(root_ + "/tmp");
    // A fresh installation as the program lays it out on an empty folder,
    // with its shipped layouts, and the search path of its start.
    kv::Status laid = kv::schema::layOutInstallation(start_);
    ASSERT_TRUE(laid.ok()) << laid.message();
    kv::testing::layShippedFiles(start_);
    ctx_.startFolder = start_;
    ctx_.tempFolder = root_ + "/tmp";
    ctx_.messages = &messages_;
    ctx_.normaliseMarks();
    ctx_._xSyspath = std::string(kv::shell::kEmptySyspath);
    ctx_.searchPath = kv::shell::searchPathFor(ctx_, "");
    // Three different decimal settings let a printed number show which one it was formatted with:
    // quantity 12.5 prints as 12.50, price 1234.56 as 1234.6, and an amount without decimals.
    kv::shell::write(ctx_, kv::shell::mark::kQtyDecimals, "2");
    kv::shell::write(ctx_, kv::shell::mark::kPriceDecimals, "1");
    kv::shell::write(ctx_, kv::shell::mark::kAmountDecimals, "0");

    // The record number follows the order of these calls, so B20 is record 1, A100 record 2 and A1
    // record 3. The codes share beginnings on purpose (A1, A100, A12 and B2, B20) so that a
    // comparison by prefix would select too much.
    add({{"goodno", "B20"}, {"goodname", "乳液二號"}, {"kindno", "乳液"}, {"stocks", "A1"}});
    add({{"goodno", "A100"}, {"goodname", "面霜大瓶"}, {"kindno", "面霜組"}, {"stocks", "A12"}});
    add({{"goodno", "A1"},
         {"goodname", "面霜"},
         {"spec", "50ml"},
         {"unit", "瓶"},
         {"kindno", "面霜"},
         {"stocks", " A1"},
         {"quantity", "#12.5"},
         {"listprice", "#1234.56"},
         {"cost", "#800.25"},
         {"photopath", "jpg/a1.jpg"},
         {"desc2", "保濕面霜"}});
    add({{"goodno", "C3"}, {"goodname", "洗面乳"}, {"kindno", "面霜"}, {"stocks", "B7"}});
    add({{"goodno", "A12"}, {"goodname", "面霜小瓶"}, {"kindno", "面霜"}, {"stocks", "A1"}});
    add({{"goodno", "B2"}, {"goodname", "乳液"}, {"kindno", "乳液"}, {"stocks", ""}});
    add({{"goodno", ""}, {"goodname", "未編號"}, {"kindno", ""}, {"stocks", "A1"}});

    kv::Status yq = kv::shell::openRunDatabase(ctx_, env_, "yq");  // as the goods form opens it
    ASSERT_TRUE(yq.ok()) << yq.message();
    output_ = std::make_unique<kv::shell::ReportOutput>(ctx_);
    // Both hooks keep the rendered document in docs_ instead of opening a preview or reaching a
    // printer, so the tests can read the pages back.
    output_->hooks.preview = [this](const kv::report::Document& doc, const QString&) { docs_.push_back(doc); };
    output_->hooks.print = [this](const QString&, const kv::report::Document& doc, kv::report::PageRange) {
      docs_.push_back(doc);
      return kv::Status::Ok();
    };
  }

  void TearDown() override {
    // The workspace was built on a pointer to env_, so it goes first. The database is closed next,
    // and only then is the folder with its files deleted.
    ws_.reset();
    env_.closeAll();
    fs::remove_all(root_);
  }

  // Field name -> value: texts UTF-8, numbers "#..."; memos as text.
  void add(const std::vector<std::pair<std::string, std::string>>& fields) {
    // Each call opens the table, appends one record to it and closes it again, so no handle from
    // the fixture stays open between rows. Fields not named keep the value of the blank record.
    auto t = kv::Table::open(start_ + "/data/goods", kv::Table::Mode::kShared);
    ASSERT_TRUE(t.ok()) << t.status().message();
    std::string rec = t.value()->blankRecord();
    for (const auto& [name, text] : fields) {
      // A misspelt field name fails here with the name in the message. The fatal check leaves only
      // this helper, so the calling test goes on without that row.
      const int f = t.value()->fieldIndex(name);
      ASSERT_GE(f, 0) << name;
      // The leading "#" picks the type: "#12.5" is stored as the decimal 12.5, while anything else
      // is stored as Big5 text. A text value can therefore not begin with "#".
      kv::Value v = text.starts_with("#") ? kv::Value::decimal(*kv::Decimal::parse(text.substr(1)))
                                          : kv::Value::text(b5(text));
      ASSERT_TRUE(t.value()->set(rec, f, v).ok()) << name;
    }
    ASSERT_TRUE(t.value()->append(rec).ok());
    ASSERT_TRUE(t.value()->close().ok());
  }

  // The goods cursor as the goods form has it: its workspace, code order.
  kv::Cursor& goods() {
    // The workspace is created on the first call and reused later, so every call within a test
    // returns the same cursor with its current order and position. Until that first call ws_ is
    // null.
    if (!ws_) {
      ws_ = std::make_unique<kv::Workspace>(&env_);
      kv::OpenOptions o;
      o.alias = "goods";
      o.order = "goodn";
      auto c = ws_->useTable("yq!goods", o);
      EXPECT_TRUE(c.ok()) << c.status().message();
      goods_ = c.ok() ? c.value() : nullptr;
    }
    return *goods_;
  }

  // Runs the selection alone, without rendering, and returns the selected codes in the order of
  // the result table. It also checks that the reported row count agrees with the rows stored.
  Codes gather(const PgoodsCriteria& c) {
    // The ".." puts the result next to the temp folder rather than in it, so it never shows up in
    // tempFiles(). The counter gives each call a new file, and lastPath_ lets a test open the
    // latest one.
    const std::string path = ctx_.tempFolder + "/../result" + std::to_string(++n_);
    auto rows = gatherPgoods(goods(), pgoodsBounds(c), path);
    EXPECT_TRUE(rows.ok()) << rows.status().message();
    if (!rows.ok()) return {};
    lastPath_ = path;
    Codes codes = testing::column(path, "goodno");
    EXPECT_EQ(codes.size(), rows.value());
    return codes;
  }

  kv::Result<PgoodsOutcome> print(const PgoodsCriteria& c, int mode, const std::string& exportScript = {}) {
    // The order in which call arguments are evaluated is not fixed, so calling goods() inside the
    // argument list could leave *ws_ dereferenced while it is still null.
    kv::Cursor& g = goods();  // opens the workspace first
    return printPgoods(ctx_, *output_, *ws_, g, c, funtot_, {.mode = mode, .exportScript = exportScript});
  }

  // The tests expect this to be empty after a print, which shows that the result table was removed
  // on success, on an empty result and on an error alike.
  std::vector<std::string> tempFiles() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root_ + "/tmp")) out.push_back(e.path().filename().string());
    return out;
  }

  static QString allText(const kv::report::Document& doc) {
    QStringList all;
    for (const kv::report::Page& p : doc.pages) all += doc.texts(p);
    return all.join(QLatin1Char('\n'));
  }

  std::string root_, start_, lastPath_;
  int n_ = 0;
  // Declared before the context that points to it, and the context before the output built on it.
  // Members are destroyed in reverse order, so each outlives its user.
  kv::shell::ScriptedMessages messages_;
  kv::shell::RuntimeContext ctx_;
  kv::Environment env_;
  std::unique_ptr<kv::Workspace> ws_;
  // Not owned here: it points to the cursor obtained from ws_ and must not be used after TearDown
  // resets that workspace.
  kv::Cursor* goods_ = nullptr;
  std::unique_ptr<kv::shell::ReportOutput> output_;
  // Grows with every output, so a test that prints more than once clears it before checking for a
  // single document.
  std::vector<kv::report::Document> docs_;
  QVariantList funtot_ = newFuntot();
};

TEST_F(GoodsPrintTest, CriteriaSelectWholeCodesExactCategoriesAndTrimmedPlaces) {
  struct Case {
    const char* what;
    PgoodsCriteria c;
    Codes expected;
  };
  // The criteria are given in the order from code, to code, category, storage place. Each expected
  // list also fixes the result order, which is by code and not by record. In the last case A to B
  // leaves A1, A100 and A12, and the category then drops A100, which is stored under 面霜組.
  const std::vector<Case> cases = {
      {"both ends cleared: every item, the one without a code first", {}, {"", "A1", "A100", "A12", "B2", "B20", "C3"}},
      {"upper bound A1 takes A1, not A100", {"A1", "A1"}, {"A1"}},
      {"bounds compare over the whole code", {"A100", "B2"}, {"A100", "A12", "B2"}},
      {"cleared to box: open top", {"B", ""}, {"B2", "B20", "C3"}},
      {"cleared from box: from the first code", {"", "A12"}, {"", "A1", "A100", "A12"}},
      {"from after to: nothing, not swapped", {"C", "A"}, {}},
      {"bounds longer than the code are cut to 20", {"A1" + std::string(18, ' ') + "ZZZ", "A1"}, {"A1"}},
      {"category exactly, not those beginning with it", {"", "", b5("面霜")}, {"A1", "A12", "C3"}},
      {"a category of blanks is no restriction", {"A", "A9", "   "}, {"A1", "A100", "A12"}},
      {"storage place A1, not A12, stored blanks trimmed", {"", "", "", "A1"}, {"", "A1", "A12", "B20"}},
      {"storage place typed with blanks around", {"", "", "", "  A12  "}, {"A100"}},
      {"every criterion together", {"A", "B", b5("面霜"), "A1"}, {"A1", "A12"}},
  };
  for (const Case& k : cases) EXPECT_EQ(gather(k.c), k.expected) << k.what;
}

TEST_F(GoodsPrintTest, ResultHoldsEveryGoodsFieldAndTheCallersCursorStaysPut) {
  kv::Cursor& g = goods();
  // The goods form stands on B2 in name order.
  ASSERT_TRUE(g.setOrder("goodna").ok());
  // The cursor has no search here, so the rows are walked in name order. Stored codes come back
  // padded with blanks and must be trimmed before they are compared with "B2".
  ASSERT_TRUE(g.goTop().ok());
  while (!g.eof() && kv::text::trim(g.get("goodno").value().asText()) != "B2") ASSERT_TRUE(g.skip(1).ok());
  const uint32_t onB2 = g.recno();

  // gather() works through the very cursor positioned above, so a selection that changed its order
  // or row without restoring them would fail the next two checks.
  EXPECT_EQ(gather({"A1", "A1"}), Codes{"A1"});
  EXPECT_EQ(g.order(), "goodna");
  EXPECT_EQ(g.recno(), onB2);

  auto t = kv::Table::open(lastPath_, kv::Table::Mode::kShared);
  ASSERT_TRUE(t.ok());
  std::vector<std::string> names;
  // Columns of type '0' are left out. The others must match the fields of the goods cursor by name
  // and in the same sequence, compared in lower case.
  for (const auto& fi : t.value()->layout().fields)
    if (fi.type != '0') names.push_back(kv::text::lower(fi.name));
  std::vector<std::string> goodsNames;
  for (const kv::CursorField& f : g.fields()) goodsNames.push_back(kv::text::lower(f.name));
  EXPECT_EQ(names, goodsNames);
  EXPECT_EQ(testing::column(lastPath_, "desc2"), Codes{"保濕面霜"});
  EXPECT_EQ(testing::column(lastPath_, "stocks"), Codes{"A1"});
  auto rec = t.value()->readRecord(1);
  auto cost = kv::getValue(*t.value(), rec.value(), t.value()->fieldIndex("cost"));
  // 800.25 has an exact binary form, so comparing doubles for equality is sound here. It also
  // shows that the result keeps the stored value, not one rounded to the single price decimal.
  EXPECT_EQ(cost.value().asDecimal().toDouble(), 800.25);
}

TEST_F(GoodsPrintTest, EverySevenTypeRendersItsTitleThroughItsLayout) {
  struct Type {
    int option;
    const char* layout;
    const char* title;
    const char* shown;  // a value the type prints with the decimal settings
    bool picture;
  };
  // The expected numbers follow from item A1 and the decimal settings: quantity 12.5 gives 12.50,
  // list price 1234.56 gives 1234.6 and cost 800.25 gives 800.3. The 10003 of type 6 is 12.5 ×
  // 800.25 = 10003.125 shown without decimals.
  const std::vector<Type> types = {
      {1, "rpgoods", "貨品基本資料表", "12.50", false},  {2, "rpgood1", "貨品規格表", "保濕面霜", false},
      {3, "rpgood2", "貨品包裝表", "50ml", false},      {4, "rpgood3", "貨品圖片表", "1234.6", true},
      {5, "rpgood4", "貨品單價表", "1234.6", false},    {6, "rpgood5", "貨品成本表", "10003", false},
      {7, "rpgood6", "貨品成本圖片表", "800.3", true},
  };
  // A type added to the program without a row in this table fails here instead of going untested.
  ASSERT_EQ(pgoodsTypes().size(), types.size());
  // The stored picture path, relative to the installation, names a file.
  fs::create_directories(start_ + "/jpg");
  QImage photo(8, 8, QImage::Format_RGB32);
  photo.fill(Qt::green);
  ASSERT_TRUE(photo.save(QString::fromStdString(start_ + "/jpg/a1.jpg"), "JPG"));
  for (const Type& t : types) {
    SCOPED_TRACE(t.layout);
    EXPECT_STREQ(pgoodsType(t.option).layout, t.layout);
    EXPECT_STREQ(pgoodsType(t.option).title, t.title);
    docs_.clear();
    // The range takes A1, A100 and A12, hence the three rows expected below. The name 面霜小瓶 belongs
    // to A12, the last of them, so finding it shows that the rendering reached the end.
    PgoodsCriteria c{"A1", "A12"};
    c.reportType = t.option;
    auto r = print(c, 2);
    ASSERT_TRUE(r.ok()) << r.status().message();
    EXPECT_EQ(r.value().layout, t.layout);
    EXPECT_TRUE(r.value().print.printed);
    EXPECT_EQ(r.value().print.rows, 3u);
    ASSERT_EQ(docs_.size(), 1u);
    const kv::report::Document& doc = docs_[0];
    EXPECT_GT(doc.pageCount, 0);
    const QString text = allText(doc);
    EXPECT_TRUE(text.contains(QString::fromUtf8(t.title))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8(t.shown))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("面霜小瓶")));
    // The report output counted the pages: the footer shows the real total.
    EXPECT_TRUE(text.contains(QStringLiteral("共 %1 頁").arg(doc.pageCount))) << text.toStdString();
    // The item stores "jpg/a1.jpg", but the page must carry the path joined to the installation
    // folder. Types without pictures must not contain that path at all, so the flag is compared
    // both ways.
    bool picture = false;
    for (const kv::report::Page& p : doc.pages)
      for (const kv::report::PageItem& item : p.items)
        if (auto* pic = std::get_if<kv::report::PictureItem>(&item))
          picture = picture || pic->path == QString::fromStdString(start_ + "/jpg/a1.jpg");
    EXPECT_EQ(picture, t.picture);
  }
  // Each output counted its pages first, behind the wait text.
  EXPECT_EQ(messages_.lines(), std::vector<std::string>(types.size(), kCounting));
  EXPECT_TRUE(tempFiles().empty());
  // The layouts print with the decimal settings of the context, and printing must leave those
  // settings as SetUp wrote them.
  EXPECT_EQ(ctx_.cQtydec, "2");
  EXPECT_EQ(ctx_.cPridec, "1");
}

TEST_F(GoodsPrintTest, EmptyResultIsAStopBoxForEveryButtonAndLeavesNothing) {
  PgoodsCriteria c{"", "", b5("無此類別")};
  // The stop box has to be the only message for each mode. The page counting text is absent as
  // well, so an empty result ends the print before any counting starts.
  for (int mode : {1, 2, 3, 6}) {
    messages_.clear();
    auto r = print(c, mode, "ex_pgoods");
    ASSERT_TRUE(r.ok()) << mode << ": " << r.status().message();
    EXPECT_FALSE(r.value().print.printed);
    EXPECT_EQ(r.value().print.rows, 0u);
    EXPECT_EQ(messages_.lines(), std::vector<std::string>{"W無此資料"}) << mode;
    EXPECT_TRUE(tempFiles().empty()) << mode;
  }
  EXPECT_TRUE(docs_.empty());
}

// A goods row whose stored quantity is no number cannot be read: the print
// stops with the read's message, renders nothing, leaves no result table and
// leaves the goods form's cursor on its row.
TEST_F(GoodsPrintTest, ADamagedStoredNumberStopsThePrintWithItsMessage) {
  // A fatal failure inside a helper only returns from that helper. This wrapper stops the test
  // too, so it cannot go on with an undamaged table.
  ASSERT_NO_FATAL_FAILURE(
      testing::damageNumber(start_ + "/data/goods", "goodno", "A1", "quantity"));
  kv::Cursor& g = goods();
  // Record 2 is A100, while the damaged A1 is record 3, so the cursor stands on a readable row and
  // any movement during the failed read can be seen below.
  ASSERT_TRUE(g.gotoRecord(2).ok());
  auto r = print(PgoodsCriteria{}, 2);
  EXPECT_FALSE(r.ok());
  const std::vector<std::string> lines = messages_.lines();
  ASSERT_EQ(lines.size(), 1u);
  // Searching from position 0 makes this a test for the beginning of the line, so the message may
  // continue with further text.
  EXPECT_EQ(lines[0].rfind(testing::damagedNumberMessage("quantity"), 0), 0u) << lines[0];
  EXPECT_TRUE(docs_.empty());
  EXPECT_TRUE(tempFiles().empty());
  EXPECT_EQ(g.recno(), 2u);
  EXPECT_EQ(g.order(), "goodn");
}

TEST_F(GoodsPrintTest, ExportSeesNtotpageMinusOneAndTheVariables) {
  QFile js(QString::fromStdString(start_ + "/prg/ex_pgoods.js"));
  ASSERT_TRUE(js.open(QIODevice::WriteOnly));
  // The script writes the variables it sees as one line joined by "|". The brackets around the two
  // codes make their trailing blanks visible in the comparison.
  js.write("if (file.choose('g.txt')) file.write([vars.nTotpage, vars.cPtype, rows.count, vars.cQtydec,"
           " '[' + vars.cEgoodno + ']', '[' + vars.cKindno + ']', vars.lnOpkey1, vars.nFuntot.length].join('|'));");
  js.close();
  const std::string target = root_ + "/g.txt";
  // Answers the script's file request with a fixed path, so no dialog opens. The target lies
  // outside the temp folder and does not disturb the check for leftovers.
  output_->hooks.askSaveFile = [&](const std::string&) { return std::optional<std::string>(target); };
  // From B upwards in category 乳液 leaves B2 and B20, the row count 2 in the expected line. The
  // cleared upper bound arrives as 20 blanks, and the category as 10 bytes: 4 for the two Big5
  // characters and 6 blanks.
  PgoodsCriteria c{"B", "", b5("乳液")};
  c.reportType = 6;
  goods();
  auto r = print(c, 6, "ex_pgoods");
  ASSERT_TRUE(r.ok()) << r.status().message();
  EXPECT_EQ(r.value().print.totalPages, -1);
  QFile written(QString::fromStdString(target));
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(written.readAll()),
            QStringLiteral("-1|貨品成本表|2|2|[%1]|[乳液      ]|6|8").arg(QString(20, QLatin1Char(' '))));
  // The counting text does not appear for an export, which fits the page total of -1: no pages are
  // counted.
  EXPECT_TRUE(messages_.lines().empty());
  EXPECT_TRUE(tempFiles().empty());
}

TEST_F(GoodsPrintTest, PrintedPagesMatchTheCountTheOutputMade) {
  // Adds D100 to D159, which lie above all the fixture's codes. The range from "D" with an open
  // top therefore prints just these 60 rows, enough for a second page.
  for (int i = 0; i < 60; ++i) add({{"goodno", "D" + std::to_string(100 + i)}, {"goodname", "試用品"}});
  goods();
  auto r = print({"D", ""}, 1);
  ASSERT_TRUE(r.ok()) << r.status().message();
  ASSERT_EQ(docs_.size(), 1u);
  EXPECT_GE(docs_[0].pageCount, 2);
  EXPECT_EQ(r.value().print.totalPages, docs_[0].pageCount);
  EXPECT_TRUE(allText(docs_[0]).contains(QStringLiteral("第 2 頁 / 共 %1 頁").arg(docs_[0].pageCount)));
}

// ---- The window -------------------------------------------------------------------

// Types `text` into `box` key by key, as the user does.
void type(QLineEdit* box, const QString& text) {
  for (QChar ch : text) {
    // The key code is 0 because the line edit inserts the text carried by the event. Sending
    // events instead of calling setText puts each character through the box's handling of typed
    // input.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(box, &press);
  }
}

TEST_F(GoodsPrintTest, WindowInTheGoodsFormsWorkspace) {
  kv::Cursor& g = goods();
  ASSERT_TRUE(g.goTop().ok());
  // In code order the item without a code comes first, then A1, then A100. Standing on neither end
  // makes it visible if looking up the lowest and highest code moved the cursor.
  ASSERT_TRUE(g.skip(2).ok());  // the goods form shows A100
  const uint32_t shown = g.recno();
  PgoodsForm form(ctx_, ws_.get(), nullptr, *output_);
  form.create();
  ASSERT_TRUE(form.lastStatus().ok()) << form.lastStatus().message();
  EXPECT_EQ(form.windowTitle(), QStringLiteral("貨品基本資料列印"));
  EXPECT_TRUE(form.isModal());
  EXPECT_EQ(form.pcondflag(), 3);
  EXPECT_EQ(form.workspace(), ws_.get());
  EXPECT_EQ(form.layoutTotals().size(), 8);
  for (const char* n : {"Pchoice_w1", "Getkey1", "Getkey2", "Slabel1", "Opkey1", "Prtseter1"})
    EXPECT_NE(form.findChild<QWidget*>(QString::fromLatin1(n)), nullptr) << n;
  EXPECT_EQ(g.recno(), shown) << "the defaults leave the goods form on its item";

  // Defaults: the lowest and the highest code, the first type.
  PgoodsCriteria c = form.readCriteria();
  EXPECT_EQ(kv::text::trim(c.bgoodno), "");
  EXPECT_EQ(kv::text::trim(c.egoodno), "C3");
  EXPECT_EQ(c.reportType, 1);
  auto* opkey = form.findChild<kv::framework::opkey*>(QStringLiteral("Opkey1"));
  ASSERT_EQ(opkey->buttonCount(), 7);
  EXPECT_EQ(opkey->option(7)->text(), QStringLiteral("圖片表(含成本)"));

  // Clearing the to box leaves the top open; the preview shows every item
  // from the from box on.
  form.codeRange()->xbeginno()->setValue("B");
  form.codeRange()->xendno()->setValue("");
  opkey->setValue(5);
  // click() runs the connected handlers before it returns, so the status and outcome can be read
  // on the next lines without an event loop.
  form.printBar()->findChild<QPushButton*>(QStringLiteral("prvbtn"))->click();
  ASSERT_TRUE(form.lastStatus().ok()) << form.lastStatus().message();
  EXPECT_EQ(form.lastOutcome().layout, "rpgood4");
  EXPECT_EQ(form.lastOutcome().print.rows, 3u);
  ASSERT_EQ(docs_.size(), 1u);
  EXPECT_TRUE(allText(docs_[0]).contains(QStringLiteral("洗面乳")));
  EXPECT_EQ(g.recno(), shown);

  // Typing stops at the field widths, counted in stored bytes.
  struct Typed {
    QLineEdit* box;
    const char* typed;
    const char* kept;
  };
  auto* kind = form.findChild<kv::framework::getkey*>(QStringLiteral("Getkey1"))->text();
  // The category box holds 10 bytes: twelve letters are cut to ten, and six Chinese characters, 12
  // bytes in Big5, are cut to five. The code box holds 20, so 25 typed characters leave the first
  // 20.
  const std::vector<Typed> typing = {
      {kind, "ABCDEFGHIJKL", "ABCDEFGHIJ"},
      {kind, "面霜面霜面霜", "面霜面霜面"},
      {form.codeRange()->xendno(), "X123456789012345678901234", "X1234567890123456789"},
  };
  for (const Typed& t : typing) {
    t.box->clear();
    type(t.box, QString::fromUtf8(t.typed));
    EXPECT_EQ(t.box->text(), QString::fromUtf8(t.kept)) << t.typed;
  }
  // The typed category and upper bound are removed so that the storage place set below is the only
  // new restriction that can empty the result.
  kind->clear();
  form.codeRange()->xendno()->setValue("");

  // A place nothing has: the stop box.
  messages_.clear();
  form.findChild<kv::framework::getkey*>(QStringLiteral("Getkey2"))->text()->setText(QStringLiteral("Z9"));
  form.printBar()->findChild<QPushButton*>(QStringLiteral("prvbtn"))->click();
  EXPECT_EQ(messages_.lines(), std::vector<std::string>{"W無此資料"});
  // Still the one document of the first preview: the empty result rendered nothing.
  EXPECT_EQ(docs_.size(), 1u);
}

TEST_F(GoodsPrintTest, CostTypesAreNotOfferedNorPrintedWhileTheUserMayNotSeeCosts) {
  struct Case {
    const char* rights;
    int costmark;
    bool offered;
  };
  // Of the three combinations only "1" with a cost mark of 0 withholds the cost types. Changing
  // either value alone offers them again.
  for (const Case& k : {Case{"1", 0, false}, Case{"1", 1, true}, Case{"0", 0, true}}) {
    SCOPED_TRACE(std::string(k.rights) + "/" + std::to_string(k.costmark));
    ctx_.setmark(40, k.rights);
    ctx_._xnCostmark = k.costmark;
    // No call to goods() comes before this, so ws_ is still null and the form is created without a
    // workspace from outside.
    PgoodsForm form(ctx_, ws_.get(), nullptr, *output_);
    form.create();
    auto* opkey = form.findChild<kv::framework::opkey*>(QStringLiteral("Opkey1"));
    // The form is never shown, so isVisible() would be false for every button. isHidden() tells
    // whether the button itself was hidden. Options 1 to 5 must stay available in each case, and 6
    // and 7 follow the right to see costs.
    for (int option = 1; option <= 7; ++option)
      EXPECT_EQ(!opkey->option(option)->isHidden(), option < 6 || k.offered) << option;
    // Asked for all the same (the option set by a script), the first type prints.
    docs_.clear();
    // Setting the value directly goes past the hidden button, so this checks the print's own test
    // of the right and not only the window's. Option 6 then yields rpgood5 if allowed and rpgoods
    // if not.
    opkey->setValue(6);
    form.printBar()->findChild<QPushButton*>(QStringLiteral("prvbtn"))->click();
    ASSERT_TRUE(form.lastStatus().ok()) << form.lastStatus().message();
    EXPECT_EQ(form.lastOutcome().layout, k.offered ? "rpgood5" : "rpgoods");
    ASSERT_EQ(docs_.size(), 1u);
    EXPECT_EQ(allText(docs_[0]).contains(QStringLiteral("貨品成本表")), k.offered);
  }
}

// The registry's factory: in the workspace of the open goods form, else on
// a database of its own.
class GoodsStandIn : public kv::framework::stdforms {
 public:
  GoodsStandIn(kv::shell::RuntimeContext& ctx, kv::Workspace* ws) : stdforms(ctx, QStringLiteral("goods")) {
    setWorkspace(ws);
  }
};

TEST_F(GoodsPrintTest, RegistryOpensInTheGoodsFormsWorkspaceOrOnItsOwn) {
  kv::shell::FormRegistry forms;
  registerPgoods(forms, *output_);
  // ws_ is read when the form is opened, not when the factory is registered, so goods() must have
  // created the workspace before "goods" is opened.
  forms.add("goods", [this](kv::shell::RuntimeContext& ctx, const std::vector<std::string>&, QWidget*) -> QWidget* {
    auto* f = new GoodsStandIn(ctx, ws_.get());
    f->create();
    return f;
  });
  struct Seen {
    kv::Workspace* ws = nullptr;
    bool goodsOpen = false;
    std::string to;
    bool modal = false;
  };
  auto openAndLook = [&] {
    Seen seen;
    // The window is modal, so forms.open() does not return until it is closed. The timer is set
    // beforehand and fires inside the window's event loop, where it notes what the window holds
    // and presses its exit button.
    QTimer::singleShot(0, [&] {
      auto* f = qobject_cast<PgoodsForm*>(QApplication::activeModalWidget());
      if (!f) return;
      // The values are copied into seen while the window is alive, so the checks after open() do
      // not depend on the form still existing. If no print window is active, seen keeps its
      // defaults and the modal check fails.
      seen.ws = f->workspace();
      seen.goodsOpen = f->workspace() && f->workspace()->cursor("goods") != nullptr;
      seen.to = kv::text::trim(f->readCriteria().egoodno);
      seen.modal = true;
      f->findChild<QPushButton*>(QStringLiteral("exitbtn"))->click();
    });
    EXPECT_TRUE(forms.open("pgoods", ctx_));
    return seen;
  };

  // No goods form: the window opens data/YQ of the start folder itself.
  Seen alone = openAndLook();
  EXPECT_TRUE(alone.modal);
  EXPECT_NE(alone.ws, nullptr);
  EXPECT_NE(alone.ws, ws_.get());
  EXPECT_TRUE(alone.goodsOpen);
  EXPECT_EQ(alone.to, "C3");

  goods();
  ASSERT_TRUE(forms.open("goods", ctx_));
  Seen inGoods = openAndLook();
  EXPECT_TRUE(inGoods.modal);
  EXPECT_EQ(inGoods.ws, ws_.get());
  EXPECT_EQ(inGoods.to, "C3");
  // The goods form still refers to the workspace in ws_, so it is released here, before TearDown
  // resets that workspace.
  forms.releaseAll();
}

}  // namespace
}  // namespace kv::reports
