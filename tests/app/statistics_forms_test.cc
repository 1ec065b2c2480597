// The statistics pad's report forms on a fresh installation, each chosen
// from its menu item (6, 1) to (6, 8) as the menus open it, printed with
// "印表列印" to a PDF file whose text is read back with pdftotext; the sales
// ranking also in each of its eleven chart kinds, drawn from the chart
// templates the installation ships.
#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

#include "app/app_util.h"
#include "engine/big5.h"
#include "engine/date.h"
#include "engine/decimal.h"
#include "engine/table.h"
#include "engine/text.h"
#include "framework/controls.h"
#include "framework/prtseter.h"
#include "reportkit/chart.h"
#include "reportkit/painter.h"
#include "reports/list_report_form.h"
#include "reports/reports.h"
#include "shell/menus.h"
#include "shell/report_output.h"
#include "shell/settings_positions.h"
#include "shipped_layouts.h"

namespace kv {
namespace {

// For Chinese literals: table text is kept in Big5 while the source is UTF-8. Plain ASCII keys go
// through Value::text directly.
Value text(const char* s) { return Value::text(big5::fromUtf8(s)); }
// The parse result is dereferenced unchecked, so `digits` must be a valid decimal literal.
Value num(const char* digits) { return Value::decimal(*Decimal::parse(digits)); }

// Waits up to 30 seconds. A tool that is absent or too slow gives a test failure, and the caller
// still receives whatever standard output there was; error output is not returned.
QString run(const char* program, const QStringList& args) {
  QProcess p;
  p.start(QString::fromLatin1(program), args);
  EXPECT_TRUE(p.waitForFinished(30000));
  return QString::fromUtf8(p.readAllStandardOutput());
}
// -layout keeps the columns of the page in place, and the closing "-" sends the text to standard
// output, where run() reads it.
QString pdfText(const std::string& pdf) {
  return run("pdftotext", {QStringLiteral("-layout"), QString::fromStdString(pdf), QStringLiteral("-")});
}
// The pictures of a PDF file (pdfimages lists two heading lines first).
int pdfPictures(const std::string& pdf) {
  // Three lines of output mean one picture. When the tool prints nothing the difference is -2,
  // which max turns into 0.
  return std::max(0, static_cast<int>(run("pdfimages", {QStringLiteral("-list"), QString::fromStdString(pdf)})
                                          .split('\n', Qt::SkipEmptyParts)
                                          .size()) -
                         2);
}

// A fresh installation with a few customers, tickets, goods lines,
// deliveries and orders, all of the working date.
struct Installation {
  // The rows hang together by their keys: ticket T0001 names customer C001, salesman S01, source
  // W1 and order O1. A changed key must be changed in each table that uses it, or the names the
  // tests look for no longer join. Some tables are reached through append and others through
  // inventoryTable, so a new row has to go to the right one.
  explicit Installation(const std::string& name) : fresh(name) {
    const Value today = Value::date(fresh.ctx._xToday);
    kv::testing::layShippedFiles(fresh.start());
    fresh.append("QZCTM", {{"ctmno", Value::text("C001")}, {"ctmname", text("王小明")}, {"csno", Value::text("W1")},
                           {"salesno", Value::text("S01")}, {"datadate", today}, {"skno", Value::text("K1")},
                           {"gradeno", Value::text("A")}, {"cout", num("1")}});
    fresh.append("CTMSOURCE", {{"csno", Value::text("W1")}, {"csname", text("電話行銷")}});
    apptest::appendRow(fresh.inventoryTable("SALES"), {{"salesno", Value::text("S01")}, {"salesname", text("張處理")}});
    fresh.append("QZCRM", {{"tradeno", Value::text("T0001")}, {"tradedate", today}, {"ctmno", Value::text("C001")},
                           {"salesno", Value::text("S01")}, {"csno", Value::text("W1")}, {"salcno", Value::text("O1")},
                           {"tamount", num("700")}, {"fixtime", num("12")}, {"skno", Value::text("K1")},
                           {"gtypename", text("明顯改善")}, {"closemk", num("1")}, {"bkindno", text("皮膚保養")},
                           {"mkindno", text("乾燥")}, {"skindno", text("脫皮")}});
    fresh.append("QZCITEM", {{"tradeno", Value::text("T0001")}, {"ctmno", Value::text("C001")}, {"line_no", num("1")},
                             {"tradedate", today}, {"goodno", Value::text("G100")}, {"tradeqty", num("2")},
                             {"saleprice", num("350")}, {"salcno", Value::text("O1")}});
    apptest::appendRow(fresh.inventoryTable("GOODS"), {{"goodno", Value::text("G100")}, {"goodname", text("乳液")}});
    apptest::appendRow(fresh.inventoryTable("OUTP"), {{"tradeno", Value::text("D1")}, {"tradedate", today},
                                                      {"salesno", Value::text("S01")}, {"taxmark", num("2")}});
    // The one delivery comes to 2 x 525 = 1050, the figure behind the 1000 without tax that the
    // sales ranking is expected to print.
    apptest::appendRow(fresh.inventoryTable("OPITEM"), {{"tradeno", Value::text("D1")}, {"tradedate", today},
                                                        {"tradeqty", num("2")}, {"saleprice", num("525")}});
    apptest::appendRow(fresh.inventoryTable("CTM"), {{"ctmno", Value::text("C001")}});
    // The amount 1234 is looked for in the per-customer analysis and is also the first line in the
    // test of its total.
    apptest::appendRow(fresh.inventoryTable("SALC"), {{"salcno", Value::text("O1")}, {"datadate", today},
                                                      {"ctmno", Value::text("C001")}, {"amount", num("1234")},
                                                      {"salesno", Value::text("S01")}});
    apptest::appendRow(fresh.inventoryTable("SITEM"), {{"salcno", Value::text("O1")}, {"datadate", today},
                                                       {"ctmno", Value::text("C001")}});
  }
  apptest::FreshRun fresh;
};

// Opens the form of menu item (6, bar), sets its options, prints it to a
// PDF file and answers the file's text ("" when nothing printed).
struct Printed {
  QString text;
  int pictures = 0;
};
// Can be called repeatedly on one installation, since each call registers the forms afresh, opens
// one and closes it again. `set` may be empty, which leaves the form's defaults. The expectations
// here do not stop the caller, so after a failure it goes on with an empty result.
Printed printFromMenu(Installation& inst, int bar, const char* caption, const std::function<void(QWidget*)>& set) {
  apptest::FreshRun& run = inst.fresh;
  shell::ReportOutput output(run.ctx);
  const std::string pdf = run.start() + "/stat" + std::to_string(bar) + ".pdf";
  // The name depends on the menu position alone, so the chart test writes the same file for each
  // kind; removing it first keeps an earlier print from being read as this one's.
  std::filesystem::remove(pdf);
  int printed = 0;
  // Takes the place of the printer: the finished document goes to the PDF file and the call is
  // counted, so that a print that never happened and one that happened twice both show.
  output.hooks.print = [&](const QString&, const report::Document& doc, report::PageRange range) {
    ++printed;
    return report::printToPdf(QString::fromStdString(pdf), doc, range);
  };
  // Repeated on each call because `output`, with its hook on this call's locals, ends with the
  // call; the forms must be bound to the current one.
  reports::registerReportForms(run.forms, output, &run.env);
  const shell::MenuItem* item = shell::menuItemAt(6, bar);
  EXPECT_NE(item, nullptr);
  if (!item) return {};
  EXPECT_TRUE(shell::itemEnabled(run.ctx, run.forms, *item));
  EXPECT_TRUE(shell::chooseItem(run.ctx, run.forms, *item));
  apptest::settle();
  auto* form = dynamic_cast<reports::ListReportForm*>(run.forms.reference(std::string(item->form)));
  EXPECT_NE(form, nullptr);
  if (!form) return {};
  EXPECT_EQ(form->windowTitle(), QString::fromUtf8(caption));
  EXPECT_TRUE(form->lastStatus().ok()) << form->lastStatus().message();
  if (set) set(form);
  // From here on only what the printing itself says is recorded, so callers can compare the whole
  // list of messages after the return.
  run.messages.clear();
  form->printBar()->findChild<QPushButton*>(QStringLiteral("prtbtn"))->click();
  apptest::settle();
  EXPECT_TRUE(form->lastStatus().ok()) << form->lastStatus().message();
  EXPECT_EQ(printed, 1) << caption;
  Printed out;
  // The file is read only after exactly one print; otherwise the text stays empty and the picture
  // count 0.
  if (printed == 1) {
    out.text = pdfText(pdf);
    out.pictures = pdfPictures(pdf);
  }
  // Closes the form while `output` still exists, and leaves the next call to open a new one from
  // the menu.
  form->findChild<QPushButton*>(QStringLiteral("exitbtn"))->click();
  apptest::settle();
  return out;
}

// Clicks the option's own button, as a user would, instead of setting the group's value. Options
// are counted from 1. A missing group ends only this helper; the caller's print still goes ahead
// with the default choice.
void choose(QWidget* form, const char* group, int option) {
  auto* box = form->findChild<framework::opkey*>(QString::fromLatin1(group));
  ASSERT_NE(box, nullptr) << group;
  apptest::click(box->option(option));
}

TEST(StatisticsForms, EachPrintsFromItsMenuItemToPdf) {
  apptest::app("app_statistics_forms_test");
  // One print: the menu position, the window title expected, the options to set, and pieces of
  // text that must all occur somewhere in the PDF, in whatever order.
  struct Case {
    int bar;
    const char* caption;
    std::function<void(QWidget*)> set;
    std::vector<const char*> printed;
  };
  // Position 3 comes three times because its Opkey2 option selects one of three reports, each with
  // a heading of its own that differs from the window title. With a single ticket or goods line
  // stored, one group holds everything, hence the shares of 100.00.
  const std::vector<Case> cases = {
      {1, "期間客戶來源統計表", {}, {"期間客戶來源統計表", "W1", "電話行銷", "合計"}},
      {2, "期間通話次數統計表", {}, {"期間通話次數統計表", "S01", "是", "12"}},
      {3, "期間膚質改善統計表", {}, {"期間膚質統計表", "K1", "100.00"}},
      {3, "期間膚質改善統計表", [](QWidget* f) { choose(f, "Opkey2", 2); }, {"期間改善狀況統計表", "明顯改善", "100.00"}},
      {3, "期間膚質改善統計表", [](QWidget* f) { choose(f, "Opkey2", 3); }, {"交叉分析表", "K1", "明顯改善", "100.00"}},
      {4, "客戶年齡等級統計分析表", {}, {"客戶年齡等級統計分析表", "0 ~ 15", "81 以上"}},
      // 2 x 525 with the tax taken out is 1,000.
      {5, "業務業績排名列印", {}, {"業務業績排名列印", "S01", "張處理", "1000"}},
      {6, "期間廠商問題統計排名表", {}, {"期間廠商問題統計排名表", "皮膚保養", "脫皮", "100.00"}},
      {7, "期間客戶貨品成交統計表", {}, {"期間客戶貨品成交統計表", "G100", "乳液", "100.00"}},
      {8, "個別戶銷售狀況分析表", {}, {"個別戶銷售狀況分析表", "C001", "王小明", "1234", "張處理"}},
  };
  // Each case gets its own installation, so no option or row is left over from the case before.
  // Printing with data present must raise no message at all.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.caption);
    Installation inst(std::string("stat_") + std::to_string(k.bar));
    const Printed got = printFromMenu(inst, k.bar, k.caption, k.set);
    for (const char* s : k.printed) EXPECT_TRUE(got.text.contains(QString::fromUtf8(s))) << s << "\n" << got.text.toStdString();
    EXPECT_EQ(inst.fresh.messages.lines(), std::vector<std::string>{});
  }
}

// Every chart kind, from the templates a fresh installation ships: the row
// of the chosen kind prints its caption and its chart as a picture.
TEST(StatisticsForms, SalesChartOfEachKind) {
  apptest::app("app_statistics_forms_test");
  Installation inst("stat_chart");
  // The template table is checked first, so that a wrong or missing row is reported as such and
  // not as a failed chart later.
  auto graphxy = Table::open(inst.fresh.start() + "/lib/graphxy", Table::Mode::kShared);
  ASSERT_TRUE(graphxy.ok()) << graphxy.status().message();
  ASSERT_EQ(graphxy.value()->recordCount(), static_cast<uint32_t>(report::kChartKinds));
  // The record number is the chart kind, so the order of the rows matters as well as their
  // content. Fields are padded to their width, hence the trimming; only the caption needs
  // converting from Big5.
  for (int kind = 1; kind <= report::kChartKinds; ++kind) {
    const auto k = report::ChartKind(kind);
    EXPECT_EQ(text::rtrim(graphxy.value()->get(kind, "charttype").value().asText()), report::chartTypeName(k).toStdString());
    EXPECT_EQ(text::rtrim(big5::toUtf8(graphxy.value()->get(kind, "caption").value().asText())),
              report::chartCaption(k).toStdString());
  }
  ASSERT_TRUE(graphxy.value()->close().ok());
  // All kinds run on the same installation, one after the other, which also shows that a chart can
  // be printed again after another kind was chosen.
  for (int kind = 1; kind <= report::kChartKinds; ++kind) {
    const QString caption = report::chartCaption(report::ChartKind(kind));
    SCOPED_TRACE(caption.toStdString());
    const Printed got = printFromMenu(inst, 5, "業務業績排名列印", [kind](QWidget* f) { choose(f, "Opkey2", kind); });
    EXPECT_TRUE(got.text.contains(QStringLiteral("業務業績排名統計圖表"))) << got.text.toStdString();
    EXPECT_TRUE(got.text.contains(QStringLiteral("圖表: ") + caption)) << got.text.toStdString();
    EXPECT_EQ(got.pictures, 1);
    // The two notices must come once each and in this order; printFromMenu cleared the list just
    // before the print, so nothing from the previous kind is in it.
    EXPECT_EQ(inst.fresh.messages.lines(), (std::vector<std::string>{"C圖表整理中,請稍後", "C圖表整理完成"}));
  }
}

// The per-customer analysis with amounts shown without decimals: its 合計
// is the sum of the 累計金額 its lines print, not of the amounts unrounded.
TEST(StatisticsForms, TheCustomerAnalysisTotalIsTheSumOfItsPrintedLines) {
  apptest::app("app_statistics_forms_test");
  Installation inst("stat_octot_total");
  apptest::FreshRun& run = inst.fresh;
  // Set before the form is opened, so that the report is built with whole amounts.
  shell::write(run.ctx, shell::mark::kAmountDecimals, "0");
  const Value today = Value::date(run.ctx._xToday);
  // Chosen so that the two ways of adding differ. Rounded first, 100 + 200 + 300 with the
  // installation's own 1234 gives 1834; added first, 601.2 + 1234 = 1835.2 would print as 1835.
  const char* amounts[] = {"100.4", "200.4", "300.4"};
  for (int i = 0; i < 3; ++i) {
    // Makes customers C100 to C102 with orders O100 to O102, one order each, so each amount
    // becomes a line of its own beside C001.
    const std::string ctm = "C10" + std::to_string(i), order = "O10" + std::to_string(i);
    apptest::appendRow(run.inventoryTable("CTM"), {{"ctmno", Value::text(ctm)}});
    apptest::appendRow(run.inventoryTable("SALC"), {{"salcno", Value::text(order)}, {"datadate", today},
                                                    {"ctmno", Value::text(ctm)}, {"amount", num(amounts[i])},
                                                    {"salesno", Value::text("S01")}});
    apptest::appendRow(run.inventoryTable("SITEM"), {{"salcno", Value::text(order)}, {"datadate", today},
                                                     {"ctmno", Value::text(ctm)}});
  }
  shell::ReportOutput output(run.ctx);
  std::vector<report::TextItem> column;  // the 累計金額 column, top to bottom
  // Nothing is written to a file here: the hook picks the column out of the document itself, by
  // the right edge at 254 that its heading, lines and total share. A layout that moves this column
  // needs the number changed too, or nothing is collected.
  output.hooks.print = [&](const QString&, const report::Document& doc, report::PageRange) {
    for (const report::Page& p : doc.pages)
      for (const report::PageItem& item : p.items)
        if (const auto* t = std::get_if<report::TextItem>(&item); t && std::abs(t->rect.right() - 254) < 0.01)
          column.push_back(*t);
    return Status::Ok();
  };
  reports::registerReportForms(run.forms, output, &run.env);
  QWidget* form = apptest::openMenuForm(run, 6, 8);
  ASSERT_NE(form, nullptr);
  apptest::pressAccessKey(form, Qt::Key_W);  // 印表列印
  // The least that makes sense is heading, one line and total; the first and last elements are
  // used below without further checks.
  ASSERT_GE(column.size(), 3u);
  EXPECT_EQ(column.front().text, QStringLiteral("累計金額"));
  QStringList lines;
  int64_t sum = 0;
  // Leaves out the heading at the start and the total at the end. The texts must be plain whole
  // numbers: toLongLong gives 0 for one with a decimal point or a thousands separator, and the sum
  // would then be wrong.
  for (size_t i = 1; i + 1 < column.size(); ++i) {
    lines << column[i].text;
    sum += column[i].text.toLongLong();
  }
  // Largest first, although the three orders were stored in rising order: this pins the sorting as
  // well as the rounding.
  EXPECT_EQ(lines, (QStringList{"1234", "300", "200", "100"}));
  // The first check ties the total to the lines as printed, the second to the number worked out by
  // hand, so an error shared by lines and total is still noticed.
  EXPECT_EQ(column.back().text, QString::number(sum));
  EXPECT_EQ(column.back().text, QStringLiteral("1834"));
  form->findChild<QPushButton*>(QStringLiteral("exitbtn"))->click();
  apptest::settle();
}

// No delivery in the period: the sales ranking's own stop box.
TEST(StatisticsForms, SalesRankingWithoutRowsStops) {
  // The installation does hold a delivery of the working date; the ranking comes out empty because
  // -1 is typed into Getkey1. The test then expects the message and no print.
  apptest::app("app_statistics_forms_test");
  Installation inst("stat_empty");
  apptest::FreshRun& run = inst.fresh;
  shell::ReportOutput output(run.ctx);
  int printed = 0;
  // Only counts: the hook must not be reached when there are no rows.
  output.hooks.print = [&](const QString&, const report::Document&, report::PageRange) {
    ++printed;
    return Status::Ok();
  };
  reports::registerReportForms(run.forms, output, &run.env);
  const shell::MenuItem* item = shell::menuItemAt(6, 5);
  ASSERT_TRUE(item && shell::chooseItem(run.ctx, run.forms, *item));
  apptest::settle();
  auto* form = dynamic_cast<reports::ListReportForm*>(run.forms.reference("psaltot"));
  ASSERT_NE(form, nullptr);
  auto* places = form->findChild<framework::getkey*>(QStringLiteral("Getkey1"));
  ASSERT_NE(places, nullptr);
  // The field already has focus and its whole text selected when typing starts, so -1 replaces the
  // value standing there instead of being added to it.
  places->text()->setFocus();
  places->text()->selectAll();
  apptest::typeKeys(places->text(), QStringLiteral("-1"));
  // Drops anything said while the form opened or the field was filled, so the one message left
  // must come from the print button.
  run.messages.clear();
  form->printBar()->findChild<QPushButton*>(QStringLiteral("prtbtn"))->click();
  apptest::settle();
  EXPECT_EQ(printed, 0);
  EXPECT_EQ(run.messages.lines(), std::vector<std::string>{"W查無資料"});
  form->findChild<QPushButton*>(QStringLiteral("exitbtn"))->click();
  apptest::settle();
}

}  // namespace
}  // namespace kv
