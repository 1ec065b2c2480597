// The ticket form's side buttons offscreen on a fresh linked installation
// (the inventory tables are the sibling product's own), the form opened from
// the registry of forms at its menu position (1, 2) as its menu item opens
// it: the four history viewers over the customer's tickets, sales, orders
// and payments, the memo window of a history row; an appointment booked from
// the shown ticket through the date dialog and then seen in the form after
// the navigator reads the tickets again; the appointment refused without the
// add right; the knowledge-base button doing nothing while browsing; and the
// print button opening the one-ticket print, whose preview shows the ticket.
// Then the one-ticket print's gathering and refusals over the same kind of
// installation.
#include <QLineEdit>
#include <filesystem>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

#include "app/app_util.h"
#include "engine/big5.h"
#include "engine/cursor.h"
#include "engine/table.h"
#include "engine/table_copy.h"
#include "engine/text.h"
#include "framework/cmdmenu.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/fpointer.h"
#include "framework/prtseter.h"
#include "reports/pqzcrm.h"
#include "reports/pqzcrm_form.h"
#include "reports/reports.h"
#include "reportkit/report.h"
#include "shell/form_registry.h"
#include "shell/format_helpers.h"
#include "shell/report_output.h"
#include "shell/table_access.h"
#include "tickets/side_windows.h"
#include "tickets/ticket_form.h"
#include "tickets/tickets.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using framework::BarButton;

Value text(const char* s) { return Value::text(big5::fromUtf8(s)); }
Value day(const char* dtos) { return Value::date(Date::fromDtos(dtos)); }
Value num(const char* digits) { return Value::decimal(*Decimal::parse(digits)); }

// A linked installation holding customer C001 with one saved ticket T0001
// (two goods lines), an earlier ticket, and the customer's inventory record
// in the sibling product's tables.
class SideWindows : public ::testing::Test {
 protected:
  SideWindows() : run("ticket_side_windows", true) {
    apptest::app("app_ticket_side_windows_test");
    run.append("QZCTM", {{"ctmno", Value::text("C001")}, {"ctmname", text("王小明")}, {"tel1", Value::text("02-1111")},
                         {"motel2", Value::text("0911-222333")}, {"addressc", text("台北市中山路1號")},
                         {"dtgno", Value::text("G1")}});
    run.append("QZCRM", {{"tradeno", Value::text("T0001")}, {"tradedate", day("20261220")}, {"ctmno", Value::text("C001")},
                         {"gradeno", Value::text("VIP")}, {"csno", Value::text("CS1")}, {"skno", Value::text("SK1")},
                         {"supkindno", Value::text("SUP1")}, {"salesno", Value::text("S01")}, {"closemk", num("1")},
                         {"askmemo", text("臉部乾燥脫皮,問題很長很長的說明文字")}, {"ansmemo", text("加強保濕")}});
    run.append("QZCRM", {{"tradeno", Value::text("T0000")}, {"tradedate", day("20261101")}, {"ctmno", Value::text("C001")},
                         {"wkname", text("已回覆")}});
    // The lines stored out of their line order.
    run.append("QZCITEM", {{"tradeno", Value::text("T0001")}, {"ctmno", Value::text("C001")}, {"line_no", num("2")},
                           {"goodno", Value::text("H200")}, {"tradeqty", num("1")}, {"saleprice", num("80")}});
    run.append("QZCITEM", {{"tradeno", Value::text("T0001")}, {"ctmno", Value::text("C001")}, {"line_no", num("1")},
                           {"goodno", Value::text("G100")}, {"tradeqty", num("2")}, {"saleprice", num("350")}});
    inventory("GOODS", {{"goodno", Value::text("G100")}, {"goodname", text("乳液")}});
    inventory("GOODS", {{"goodno", Value::text("H200")}, {"goodname", text("面膜")}});
    inventory("SALES", {{"salesno", Value::text("S01")}, {"salesname", text("張處理")}});
    inventory("OPITEM", {{"tradeno", Value::text("D0001")}, {"ctmno", Value::text("C001")}, {"tradedate", day("20261201")},
                         {"goodno", Value::text("G100")}, {"tradeqty", num("2")}, {"saleprice", num("350")}});
    inventory("OBITEM", {{"tradeno", Value::text("B0001")}, {"ctmno", Value::text("C001")}, {"tradedate", day("20261202")},
                         {"goodno", Value::text("G100")}, {"tradeqty", num("1")}, {"saleprice", num("350")}});
    inventory("OUTP", {{"tradeno", Value::text("D0001")}, {"ctmno", Value::text("C001")}, {"tradedate", day("20261201")},
                       {"tamount", num("700")}, {"moneypay", num("500")}});
    inventory("CASHTRA", {{"cashino", Value::text("R0001")}, {"tradeno", Value::text("D0001")}, {"tpay", num("500")}});
    fs::create_directories(run.start() + "/rpt");
    fs::copy_file(std::string(KV_SOURCE_DIR) + "/rpt/rpqzcrm.rpt", run.start() + "/rpt/rpqzcrm.rpt");
    output = std::make_unique<shell::ReportOutput>(run.ctx);
    apptest::recordPreviews(*output, previewed);
    tickets::registerTicketForms(run.forms, &run.env);
    reports::registerReportForms(run.forms, *output, &run.env);
  }
  void inventory(const char* table, const std::vector<std::pair<const char*, Value>>& fields) {
    apptest::appendRow(run.inventoryTable(table), fields);
  }
  tickets::TicketForm* openForm() {
    EXPECT_TRUE(run.forms.open("qzcrm", run.ctx, {"1", "2"}));
    auto* form = dynamic_cast<tickets::TicketForm*>(run.forms.reference("qzcrm"));
    if (form) form->show();
    apptest::settle();
    return form;
  }
  // A side button of the form (the goods grid has buttons of the same
  // names): looked up beside "客服歷史記錄".
  QPushButton* button(QWidget* form, const char* name) {
    QWidget* side = form->findChild<QPushButton*>(QStringLiteral("Scmdbtn10"))->parentWidget();
    auto* b = side->findChild<QPushButton*>(QString::fromLatin1(name));
    EXPECT_NE(b, nullptr) << name;
    return b;
  }
  std::string shownNumber(tickets::TicketForm* form) { return text::trim(form->controller()->numberShown()); }
  // The rows of a viewer's grid as shown.
  static std::vector<QStringList> gridRows(QTableWidget* g) {
    std::vector<QStringList> out;
    for (int r = 0; r < g->rowCount(); ++r) {
      QStringList row;
      for (int c = 0; c < g->columnCount(); ++c) row << g->item(r, c)->text();
      out.push_back(row);
    }
    return out;
  }

  apptest::FreshRun run;
  std::unique_ptr<shell::ReportOutput> output;
  std::vector<QStringList> previewed;
};

TEST_F(SideWindows, TheHistoryButtonsShowTheCustomersRecordFromTheSiblingsTables) {
  tickets::TicketForm* form = openForm();
  ASSERT_NE(form, nullptr);
  ASSERT_EQ(shownNumber(form), "T0000") << "the first ticket in number order";
  form->findChild<framework::fpointer*>(QStringLiteral("Fpointer1"))->button(framework::NavButton::kNext)->click();
  apptest::settle();
  ASSERT_EQ(shownNumber(form), "T0001");
  for (const char* name : {"Scmdbtn3", "Scmdbtn10", "Scmdbtn11", "Scmdbtn12", "Scmdbtn13", "Scmdbtn14", "Scmdbtn15"})
    EXPECT_TRUE(button(form, name)->isEnabled()) << name;

  // "銷貨記錄": the delivery, then the return marked; closed by its button.
  bool seen = false;
  apptest::onNextModal<tickets::HistoryViewer>([&](tickets::HistoryViewer* v) {
    seen = true;
    EXPECT_EQ(v->objectName(), QStringLiteral("lookoutp"));
    EXPECT_EQ(v->windowTitle(), QStringLiteral("銷貨記錄"));
    const auto rows = gridRows(v->grid());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], QStringLiteral("D0001"));
    EXPECT_EQ(rows[0][5], QStringLiteral("乳液"));
    EXPECT_EQ(rows[0][8], QString());
    EXPECT_EQ(rows[1][0], QStringLiteral("B0001"));
    EXPECT_EQ(rows[1][8], QStringLiteral("退"));
    v->closeButton()->click();
  });
  button(form, "Scmdbtn11")->click();
  EXPECT_TRUE(seen);

  // "帳款記錄": the receipt of the delivery; a double-click on its number
  // closes the viewer.
  seen = false;
  apptest::onNextModal<tickets::HistoryViewer>([&](tickets::HistoryViewer* v) {
    seen = true;
    EXPECT_EQ(v->windowTitle(), QStringLiteral("帳款記錄"));
    const auto rows = gridRows(v->grid());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], QStringLiteral("R0001"));
    EXPECT_EQ(rows[0][3], QStringLiteral("200")) << "700 less 500 paid, amount decimals 0";
    emit v->grid()->cellDoubleClicked(0, 0);
  });
  button(form, "Scmdbtn13")->click();
  EXPECT_TRUE(seen);

  // "客服歷史記錄": both tickets by date; the problem's memo window shows
  // the whole text.
  seen = false;
  QString memo;
  apptest::onNextModal<tickets::HistoryViewer>([&](tickets::HistoryViewer* v) {
    seen = true;
    const auto rows = gridRows(v->grid());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], QStringLiteral("T0000"));
    EXPECT_EQ(rows[1][0], QStringLiteral("T0001"));
    EXPECT_EQ(rows[1][8], QStringLiteral("張處理"));
    apptest::onNextModal<tickets::MemoWindow>([&](tickets::MemoWindow* m) {
      EXPECT_EQ(m->windowTitle(), QStringLiteral("問題說明"));
      EXPECT_TRUE(m->box()->isReadOnly());
      memo = m->box()->toPlainText();
      m->accept();
    });
    emit v->grid()->cellDoubleClicked(1, 2);
    v->closeButton()->click();
  });
  button(form, "Scmdbtn10")->click();
  EXPECT_TRUE(seen);
  EXPECT_EQ(memo, QStringLiteral("臉部乾燥脫皮,問題很長很長的說明文字"));

  // "訂購記錄": no order line, its message and no viewer.
  button(form, "Scmdbtn12")->click();
  EXPECT_EQ(run.messages.lines(), std::vector<std::string>{"S無訂購記錄"});
  // The form stays on its ticket, browsing; the knowledge-base button does
  // nothing while browsing.
  button(form, "Scmdbtn15")->click();
  EXPECT_EQ(run.messages.lines().size(), 1u);
  EXPECT_EQ(shownNumber(form), "T0001");
  EXPECT_EQ(form->pcondflag(), framework::kBrowsing);
}

TEST_F(SideWindows, AnAppointmentBookedFromTheShownTicketIsSeenAfterTheNextRead) {
  run.ctx.setmark(283, "7  ");
  tickets::TicketForm* form = openForm();
  ASSERT_NE(form, nullptr);
  auto* nav = form->findChild<framework::fpointer*>(QStringLiteral("Fpointer1"));
  nav->button(framework::NavButton::kNext)->click();
  apptest::settle();
  ASSERT_EQ(shownNumber(form), "T0001");

  // The dialog offers today plus seven days; quit books nothing.
  const Date offered = Date::fromJulian(Date::today().julian() + 7);
  apptest::onNextModal<tickets::getcrmdate>([&](tickets::getcrmdate* d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("預約客服輸入視窗"));
    EXPECT_EQ(d->numberBox(), nullptr) << "serial numbers: no number to type";
    EXPECT_EQ(d->dateBox()->text().toStdString(),
              shell::dateText(offered, shell::dateOrderOf(run.ctx.getmark(31, 1))));
    d->pressQuit();
  });
  button(form, "Scmdbtn3")->click();
  EXPECT_EQ(run.messages.lines(), std::vector<std::string>{"S請輸入預約日期"});

  apptest::onNextModal<tickets::getcrmdate>([](tickets::getcrmdate* d) { d->pressOk(); });
  button(form, "Scmdbtn3")->click();
  EXPECT_EQ(run.messages.lines().back(), "S預約成功!");
  const auto stored = apptest::storedRows(run.table("QZCRM"), {"tradeno", "ctmno", "gradeno", "salesno", "tradedate",
                                                               "pmark", "closemk"});
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[2], (std::vector<std::string>{"A00001", "C001", "VIP", "S01", offered.dtos(), "1", "2"}));
  // The form's own view is not read again until the navigator moves.
  EXPECT_EQ(shownNumber(form), "T0001");
  // The navigator reads the tickets anew: A00001 comes first in number
  // order.
  nav->button(framework::NavButton::kTop)->click();
  apptest::settle();
  EXPECT_EQ(shownNumber(form), "A00001");
  EXPECT_EQ(form->pcondflag(), framework::kBrowsing);
}

TEST_F(SideWindows, InTheManualModeTheDialogAsksForANumberWithTheKeyCheck) {
  run.ctx.setmark(244, "1");
  tickets::TicketForm* form = openForm();
  ASSERT_NE(form, nullptr);
  bool asked = false;
  apptest::onNextModal<tickets::getcrmdate>([&](tickets::getcrmdate* d) {
    asked = true;
    ASSERT_NE(d->numberBox(), nullptr);
    QLineEdit* box = d->numberBox()->text();
    // A stored number is refused and the dialog stays; a blank one too.
    box->setFocus();
    apptest::typeText(box, QStringLiteral("T0001"));
    d->pressOk();
    EXPECT_TRUE(d->isVisible());
    box->clear();
    d->pressOk();
    EXPECT_TRUE(d->isVisible());
    apptest::typeText(box, QStringLiteral("M001"));
    d->pressOk();
  });
  button(form, "Scmdbtn3")->click();
  ASSERT_TRUE(asked);
  EXPECT_EQ(run.messages.lines(),
            (std::vector<std::string>{"W此編號已存在檔內", "S銷貨單號無法為空白,故不可存檔", "S預約成功!"}));
  const auto stored = apptest::storedRows(run.table("QZCRM"), {"tradeno", "ctmno"});
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[2], (std::vector<std::string>{"M001", "C001"}));
}

TEST_F(SideWindows, WithoutTheAddRightNoAppointmentIsBooked) {
  run.ctx.rightsAtStart = true;
  run.ctx.setUr(1, 2, std::string("1011111111"));
  tickets::TicketForm* form = openForm();
  ASSERT_NE(form, nullptr);
  button(form, "Scmdbtn3")->click();  // no dialog opens
  EXPECT_EQ(run.messages.lines(), std::vector<std::string>{"S使用權限不足,不可使用此功能"});
  EXPECT_EQ(apptest::storedRows(run.table("QZCRM"), {"tradeno"}).size(), 2u);
}

TEST_F(SideWindows, ThePrintButtonPreviewsTheShownTicket) {
  tickets::TicketForm* form = openForm();
  ASSERT_NE(form, nullptr);
  form->findChild<framework::fpointer*>(QStringLiteral("Fpointer1"))->button(framework::NavButton::kNext)->click();
  apptest::settle();
  bool opened = false;
  apptest::onNextModal<reports::PqzcrmForm>([&](reports::PqzcrmForm* p) {
    opened = true;
    EXPECT_EQ(p->windowTitle(), QStringLiteral("客服紀錄單列印"));
    EXPECT_FALSE(p->numberBox()->isEnabled());
    EXPECT_EQ(p->numberBox()->text()->text(), QStringLiteral("T0001"));
    p->printBar()->findChild<QPushButton*>(QStringLiteral("prvbtn"))->click();
    EXPECT_TRUE(p->lastStatus().ok()) << p->lastStatus().message();
    p->printBar()->findChild<QPushButton*>(QStringLiteral("exitbtn"))->click();
  });
  framework::gatedbtn* print = form->bar()->button(BarButton::kPrint);
  ASSERT_TRUE(print->isEnabled());
  print->click();
  ASSERT_TRUE(opened);
  ASSERT_EQ(previewed.size(), 1u);
  const QString page = previewed[0].join(QLatin1Char('\n'));
  for (const char* s : {"客服紀錄單", "T0001", "王小明", "0911-222333", "台北市中山路1號", "乳液", "面膜", "700", "加強保濕"})
    EXPECT_TRUE(page.contains(QString::fromUtf8(s))) << s << "\n" << page.toStdString();
  // The lines in line order.
  EXPECT_LT(page.indexOf(QStringLiteral("G100")), page.indexOf(QStringLiteral("H200")));
  EXPECT_EQ(run.messages.lines(), std::vector<std::string>{});
}

// The one-ticket print's own rules over the installation's tables.
TEST_F(SideWindows, ThePrintGathersOneRowPerLineAndRefusesWhatItMayNotShow) {
  run.append("QZCRM", {{"tradeno", Value::text("T0009")}, {"ctmno", Value::text("GONE")}});
  run.append("CTMSOURCE", {{"csno", Value::text("CS1")}, {"csname", text("網路")}});
  Workspace ws(&run.env);
  for (const char* db : {"qz", "yq"}) ASSERT_TRUE(shell::openRunDatabase(run.ctx, run.env, db).ok()) << db;
  reports::PqzcrmTables t;
  auto use = [&](const char* name, const char* order) {
    OpenOptions o;
    o.order = order;
    auto c = ws.useTable(name, o);
    EXPECT_TRUE(c.ok()) << name;
    return c.ok() ? c.value() : nullptr;
  };
  t.qzcrm = use("qz!qzcrm", "qzcrmn");
  t.qzctm = use("qz!qzctm", "qzctmn");
  t.ctmsource = use("qz!ctmsource", "");
  t.supkind = use("qz!supkind", "");
  t.qzcitem = use("qz!qzcitem", "qzcitemn");
  t.goods = use("yq!goods", "goodn");

  struct Case {
    const char* number;
    std::vector<std::string> goods;  // goodno per row ("NULL" for none)
    const char* ctmname;             // of the first row
    const char* csname;
  } cases[] = {
      {"T0001", {"G100", "H200"}, "王小明", "網路"},
      {"T0000", {"NULL"}, "王小明", "NULL"},  // no lines: one row, goods null
      {"T0009", {"NULL"}, "NULL", "NULL"},    // the customer is gone
      {"NOSUCH", {}, "", ""},
      {"", {}, "", ""},
  };
  for (const Case& c : cases) {
    const std::string path = run.ctx.tempFolder + "/pq_" + std::to_string(&c - cases);
    auto rows = reports::gatherPqzcrm(t, c.number, path);
    ASSERT_TRUE(rows.ok()) << rows.status().message();
    ASSERT_EQ(rows.value(), c.goods.size()) << c.number;
    auto table = Table::open(path, Table::Mode::kShared);
    ASSERT_TRUE(table.ok());
    for (uint32_t r = 1; r <= (*table)->recordCount(); ++r) {
      auto shown = [&](const char* f) {
        Value v = getValue(**table, (*table)->readRecord(r).value(), (*table)->fieldIndex(f)).value();
        return v.isNull() ? std::string("NULL") : text::trim(big5::toUtf8(v.asText()));
      };
      EXPECT_EQ(shown("goodno"), c.goods[r - 1]) << c.number;
      EXPECT_EQ(shown("tradeno"), c.number) << "the header on every row";
      EXPECT_EQ(shown("ctmname"), c.ctmname) << c.number;
      EXPECT_EQ(shown("csname"), c.csname) << c.number;
    }
  }

  // The refusals: no stored ticket, a customer outside the user's groups.
  run.ctx._xDtgmark = 1;
  run.ctx._xDtglist = "G2,G3";
  const std::pair<const char*, const char*> refusals[] = {
      {"NOSUCH", "S 查無資料"}, {"", "S 查無資料"}, {"T0001", "S 非群組無權限,故不可異動"}, {"T0009", ""}};
  for (const auto& [number, message] : refusals)
    EXPECT_EQ(reports::pqzcrmRefusal(run.ctx, t, number).value(), message) << number;
  // Refused: the message and no output.
  auto refused = reports::printPqzcrm(run.ctx, *output, ws, t, "T0001", {.mode = 2});
  ASSERT_TRUE(refused.ok());
  EXPECT_FALSE(refused->printed);
  EXPECT_EQ(run.messages.lines(), std::vector<std::string>{"S非群組無權限,故不可異動"});
  EXPECT_TRUE(previewed.empty());
  // Within the groups: previewed twice, the same pages.
  run.ctx._xDtglist = "G1";
  for (int i = 0; i < 2; ++i) {
    auto done = reports::printPqzcrm(run.ctx, *output, ws, t, "T0001", {.mode = 2});
    ASSERT_TRUE(done.ok()) << done.status().message();
    EXPECT_TRUE(done->printed);
    EXPECT_EQ(done->rows, 2u);
  }
  ASSERT_EQ(previewed.size(), 2u);
  EXPECT_EQ(previewed[0], previewed[1]);
}

}  // namespace
}  // namespace kv
