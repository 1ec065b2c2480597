// The list report forms on a fresh installation, each chosen from its menu
// item as the menus open it: the appointment status list (5, 3), the
// member handling detail list (5, 5), the latest ten states (5, 6) and the
// product cycle list (5, 8).  Criteria are typed with keys where the case
// needs them, "印表列印" prints to a PDF file, and the file's text is read
// back with pdftotext.
#include <QApplication>
#include <QProcess>
#include <QPushButton>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

#include "app/app_util.h"
#include "engine/big5.h"
#include "engine/date.h"
#include "engine/decimal.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/pchoice.h"
#include "framework/prtseter.h"
#include "reportkit/painter.h"
#include "reports/list_report_form.h"
#include "reports/reports.h"
#include "shell/menus.h"
#include "shell/report_output.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

Value text(const char* s) { return Value::text(big5::fromUtf8(s)); }
Value day(const char* dtos) { return Value::date(Date::fromDtos(dtos)); }
Value num(const char* digits) { return Value::decimal(*Decimal::parse(digits)); }

QString pdfText(const std::string& pdf) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QString::fromStdString(pdf), QStringLiteral("-")});
  EXPECT_TRUE(p.waitForFinished(30000));
  return QString::fromUtf8(p.readAllStandardOutput());
}

struct Case {
  const char* form;
  int pad, bar;
  const char* caption;
  // Keys typed into the form's criteria before printing.
  std::function<void(QWidget*)> type;
  std::vector<const char*> printed, notPrinted;
};

TEST(ListReportForms, EachPrintsFromItsMenuItemToPdf) {
  apptest::app("app_list_report_forms_test");
  const std::vector<Case> cases = {
      {"ppmark", 5, 3, "預約客服處理狀況表", {},
       {"預約客服處理狀況表", "預約日期: 2026/12/01 至 2026/12/20", "T0001", "王小明", "張處理", "未完服",
        "合計筆數: 1", "共 1 頁"},
       {"T0002"}},
      // A goods code that no item has shows no name; the whole code shows
      // the item's name and keeps only its lines (T0002 has none of them).
      {"pdctmc", 5, 5, "期間會員狀況處理明細表",
       [](QWidget* f) {
         auto* goods = f->findChild<framework::fgetkey*>(QStringLiteral("Fgetkey1"));
         auto* name = f->findChild<framework::stextbox*>(QStringLiteral("Stextbox5"));
         ASSERT_TRUE(goods && name);
         goods->text()->setFocus();
         apptest::typeKeys(goods->text(), QStringLiteral("G10"));
         apptest::leave(goods->text());
         EXPECT_EQ(name->text(), QString());
         goods->text()->setFocus();
         apptest::typeKeys(goods->text(), QStringLiteral("0"));
         apptest::leave(goods->text());
         EXPECT_EQ(name->text(), QStringLiteral("乳液"));
       },
       {"期間會員狀況處理明細表", "通話期間: 2026/12/01 至 2026/12/20", "T0001", "王小明", "問題: 肌膚乾燥", "G100",
        "數量 2.00", "單價 350.00", "金額 700", "合計筆數: 1", "貨品筆數: 1"},
       {"T0002", "H200"}},
      {"pwkcond10", 5, 6, "期間最近10通處理狀況明細表", {},
       {"期間最近10通處理狀況明細表", "C001", "王小明", "已回覆", "待追蹤", "合計客戶數: 1"},
       {}},
      // The calculation date typed as the 20th: T0001's line (the 1st) is
      // 19 days old, T0002's (the 20th) 0; a least age of 1 leaves it out.
      {"pdctmg", 5, 8, "期間客戶產品狀況週期明細表",
       [](QWidget* f) {
         auto* least = f->findChild<framework::getkey*>(QStringLiteral("Getkey1"));
         auto* date = f->findChild<framework::getkey*>(QStringLiteral("Getkey3"));
         ASSERT_TRUE(least && date);
         least->text()->setFocus();
         least->text()->selectAll();
         apptest::typeKeys(least->text(), QStringLiteral("1"));
         date->text()->setFocus();
         apptest::settle();  // a date box selects its date as it is entered
         date->text()->selectAll();
         apptest::typeKeys(date->text(), QStringLiteral("2026.12.20"));
       },
       {"期間客戶產品狀況週期明細表", "計算日期: 2026/12/20", "週期天數: 1 至 365", "T0001", "G100", "19", "王小明",
        "02-1111", "合計筆數: 1"},
       {"H200"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.form);
    apptest::FreshRun run(std::string("list_") + k.form);
    run.append("QZCTM", {{"ctmno", Value::text("C001")}, {"ctmname", text("王小明")}, {"tel1", Value::text("02-1111")}});
    apptest::appendRow(run.inventoryTable("SALES"), {{"salesno", Value::text("S01")}, {"salesname", text("張處理")}});
    run.append("QZCRM", {{"tradeno", Value::text("T0001")}, {"tradedate", day("20261201")}, {"ctmno", Value::text("C001")},
                         {"salesno", Value::text("S01")}, {"pmark", num("1")}, {"closemk", num("2")},
                         {"wkname", text("待追蹤")}, {"askmemo", text("肌膚乾燥")}, {"tamount", num("700")}});
    run.append("QZCRM", {{"tradeno", Value::text("T0002")}, {"tradedate", day("20261220")}, {"ctmno", Value::text("C001")},
                         {"salesno", Value::text("S01")}, {"wkname", text("已回覆")}});
    run.append("QZCITEM", {{"tradeno", Value::text("T0001")}, {"ctmno", Value::text("C001")}, {"line_no", num("1")},
                           {"tradedate", day("20261201")}, {"goodno", Value::text("G100")}, {"tradeqty", num("2")},
                           {"saleprice", num("350")}});
    run.append("QZCITEM", {{"tradeno", Value::text("T0002")}, {"ctmno", Value::text("C001")}, {"line_no", num("1")},
                           {"tradedate", day("20261220")}, {"goodno", Value::text("H200")}, {"tradeqty", num("1")},
                           {"saleprice", num("80")}});
    apptest::appendRow(run.inventoryTable("GOODS"), {{"goodno", Value::text("G100")}, {"goodname", text("乳液")}});
    apptest::appendRow(run.inventoryTable("GOODS"), {{"goodno", Value::text("H200")}, {"goodname", text("面膜")}});
    // The shipped layouts, as the program lays them into the installation.
    fs::create_directories(run.start() + "/rpt");
    const std::string layout = std::string("r") + k.form + ".rpt";
    fs::copy_file(std::string(KV_SOURCE_DIR) + "/rpt/" + layout, run.start() + "/rpt/" + layout);

    shell::ReportOutput output(run.ctx);
    const std::string pdf = run.start() + "/" + k.form + ".pdf";
    int printed = 0;
    output.hooks.print = [&](const QString&, const report::Document& doc, report::PageRange range) {
      ++printed;
      return report::printToPdf(QString::fromStdString(pdf), doc, range);
    };
    reports::registerReportForms(run.forms, output, &run.env);

    const shell::MenuItem* item = shell::menuItemAt(k.pad, k.bar);
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(shell::itemEnabled(run.ctx, run.forms, *item)) << "the menu item is greyed";
    ASSERT_TRUE(shell::chooseItem(run.ctx, run.forms, *item));
    apptest::settle();
    auto* form = dynamic_cast<reports::ListReportForm*>(run.forms.reference(k.form));
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8(k.caption));
    EXPECT_TRUE(form->lastStatus().ok()) << form->lastStatus().message();
    EXPECT_EQ(run.messages.lines(), std::vector<std::string>{}) << "opens without a message";
    if (k.type) k.type(form);
    // Decimals as the settings form sets them after the form opened: the
    // member details read them at the run (quantities and prices 2, amounts 0).
    run.ctx.setmark(241, "2");
    run.ctx.setmark(242, "2");
    run.ctx.setmark(243, "0");
    form->printBar()->findChild<QPushButton*>(QStringLiteral("prtbtn"))->click();
    apptest::settle();
    EXPECT_TRUE(form->lastStatus().ok()) << form->lastStatus().message();
    EXPECT_EQ(run.messages.lines(), std::vector<std::string>{});
    ASSERT_EQ(printed, 1);
    const QString got = pdfText(pdf);
    for (const char* s : k.printed) EXPECT_TRUE(got.contains(QString::fromUtf8(s))) << s << "\n" << got.toStdString();
    for (const char* s : k.notPrinted) EXPECT_FALSE(got.contains(QString::fromUtf8(s))) << s;
    form->findChild<QPushButton*>(QStringLiteral("exitbtn"))->click();
    apptest::settle();
  }
}

}  // namespace
}  // namespace kv
