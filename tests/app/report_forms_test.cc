// The report forms on a fresh installation, registered as the program
// registers them and opened through the registry as the menus open them:
// the period ticket list's customer lookup (F2 and a double-click in
// 客戶代號) lists the stored customer and picks it; the goods print's cost
// report prints each stock value rounded half away from zero on its decimal
// digits, and a total that is the sum of the printed lines.
#include <unistd.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>

#include "app/app_util.h"
#include "engine/big5.h"
#include "engine/dbc.h"
#include "engine/decimal.h"
#include "engine/table.h"
#include "engine/text.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/lookup_windows.h"
#include "framework/prtseter.h"
#include "reportkit/page_model.h"
#include "reports/pdayqzcrm_form.h"
#include "reports/pgoods.h"
#include "reports/report_form.h"
#include "reports/report_frame.h"
#include "reports/reports.h"
#include "schema/catalog.h"
#include "schema/install.h"
#include "shell/form_registry.h"
#include "shell/msgbox.h"
#include "shell/report_output.h"
#include "shell/runtime_context.h"
#include "shell/search_path.h"
#include "shell/settings_positions.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using apptest::keyPress;
using apptest::LookupSeen;
using apptest::readNextLookup;
using apptest::settle;

// A freshly laid-out installation with the shipped layouts the program lays
// beside it, the report forms registered with the run's environment (as the
// program does; null: without one), and the preview captured.
class FreshReports {
 public:
  FreshReports(const char* name, Environment* runEnv) {
    static int serial = 0;
    const char* tmp = std::getenv("KV_TEST_TMP");
    root_ = std::string(tmp ? tmp : "/tmp") + "/app/report_forms_" + name + "_" + std::to_string(::getpid()) + "_" +
            std::to_string(++serial);
    fs::remove_all(root_);
    if (Status st = schema::layOutInstallation(start()); !st.ok()) throw std::runtime_error(st.message());
    fs::create_directories(start() + "/rpt");
    for (const char* layout : {"rpdayqzcrm.rpt", "rpgood5.rpt"})
      fs::copy_file(std::string(KV_SOURCE_DIR) + "/rpt/" + layout, start() + "/rpt/" + layout);
    ctx.normaliseMarks();
    ctx.setDecimalGlobals();
    apptest::useInstallation(ctx, messages, start());
    ctx.searchPath = shell::searchPathFor(ctx, "");
    framework::setLookupViews(schema::findRunView);
    output = std::make_unique<shell::ReportOutput>(ctx);
    output->hooks.preview = [this](const report::Document& doc, const QString&) {
      QStringList all;
      for (const report::Page& p : doc.pages) all << doc.texts(p);
      previewed.push_back(all);
    };
    reports::registerReportForms(forms, *output, runEnv);
  }
  // The folders stay for a look when the test failed.
  ~FreshReports() {
    forms.releaseAll();
    if (!::testing::Test::HasFailure()) fs::remove_all(root_);
  }

  std::string start() const { return root_ + "/inst"; }

  // Appends one row to a table of the data folder, as a form would store it.
  void append(const char* table, const std::vector<std::pair<const char*, Value>>& fields) {
    apptest::appendRow(start() + "/data/" + table + ".DBF", fields);
  }

  shell::RuntimeContext ctx;
  shell::ScriptedMessages messages;
  shell::FormRegistry forms;
  std::unique_ptr<shell::ReportOutput> output;
  std::vector<QStringList> previewed;

 private:
  std::string root_;
};

void doubleClick(QWidget* w) {
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QMouseEvent e(QEvent::MouseButtonDblClick, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

TEST(ReportForms, ThePeriodListsCustomerLookupListsAndPicksOnF2AndDoubleClick) {
  apptest::app("app_report_forms_test");
  Environment runEnv;  // the run's, as the program starts it: nothing open yet
  for (Environment* env : {&runEnv, static_cast<Environment*>(nullptr)}) {
    SCOPED_TRACE(env ? "the run's environment" : "no environment");
    FreshReports run("period", env);
    run.append("QZCTM", {{"ctmno", Value::text("C001")}, {"ctmname", Value::text(big5::fromUtf8("王小明"))}});

    ASSERT_TRUE(run.forms.open("pdayqzcrm", run.ctx, {"5", "2"}));
    settle();
    auto* form = dynamic_cast<reports::PdayqzcrmForm*>(run.forms.reference("pdayqzcrm"));
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->lastStatus().ok()) << form->lastStatus().message();
    auto* customer = form->findChild<framework::fgetkey*>(QStringLiteral("Fgetkey2"));
    ASSERT_NE(customer, nullptr);
    framework::lookupbox* box = customer->text();

    struct Way {
      const char* name;
      std::function<void()> open;
    };
    const Way ways[] = {{"F2", [&] { keyPress(box, Qt::Key_F2); }}, {"double-click", [&] { doubleClick(box); }}};
    for (const Way& way : ways) {
      SCOPED_TRACE(way.name);
      box->setValue("");
      LookupSeen seen;
      readNextLookup(seen, true);
      way.open();
      settle();
      EXPECT_EQ(run.messages.lines(), std::vector<std::string>{});
      ASSERT_TRUE(seen.opened) << "the customer lookup did not open";
      EXPECT_EQ(seen.rows, QStringList{QStringLiteral("C001 王小明")});
      EXPECT_EQ(text::trim(box->value()), "C001");
      EXPECT_EQ(form->readCriteria().customerNo, "C001");
    }
    run.forms.releaseAll();
  }
}

// Every report form the program registers opens in the frame of its kind, as
// its menu item or its data form's print button opens it: a menu report
// modeless, a record print modal and waiting for its window; no minimise or
// maximise button; every criterion taking input
// for the window's whole life; its print bar (Prtseter1 on the goods and the
// customer print, else Prtseter2) its own, with nothing failed on a fresh
// installation.
TEST(ReportForms, EachOpensInTheFrameOfItsKind) {
  apptest::app("app_report_forms_test");
  Environment runEnv;
  FreshReports run("frame", &runEnv);
  for (const reports::ReportMember& m : reports::reportMembers()) {
    const std::string name(m.formSet);
    if (name == "pusermark") continue;  // made by the users form's print button (its own tests)
    SCOPED_TRACE(name);
    const bool recordPrint = m.kind == reports::ReportKind::kRecordPrint;
    const std::vector<std::string> args = recordPrint ? (name == "pqzcrm" ? std::vector<std::string>{"T000000001"}
                                                                            : std::vector<std::string>{})
                                                      : std::vector<std::string>{std::to_string(m.pad),
                                                                                 std::to_string(m.bar)};
    bool checked = false;
    auto check = [&](reports::ReportForm* f) {
      ASSERT_NE(f, nullptr) << "not a report form";
      checked = true;
      EXPECT_EQ(f->isModal(), recordPrint);
      EXPECT_EQ(f->formSetName(), QString::fromStdString(name));
      const bool plainTitleBar = !(f->windowFlags() & Qt::WindowMinimizeButtonHint) &&
                                 !(f->windowFlags() & Qt::WindowMaximizeButtonHint);
      EXPECT_TRUE(plainTitleBar);
      EXPECT_EQ(f->pcondflag(), framework::kEditing);
      ASSERT_NE(f->printBar(), nullptr);
      EXPECT_EQ(f->printBar()->window(), f);
      const bool firstBar = name == "pgoods" || name == "pqzctm";
      EXPECT_EQ(f->printBar()->objectName(), firstBar ? QStringLiteral("Prtseter1") : QStringLiteral("Prtseter2"));
      EXPECT_NE(f->workspace(), nullptr);
      EXPECT_TRUE(f->lastStatus().ok()) << f->lastStatus().message();
    };
    if (recordPrint) {
      apptest::onNextModal<reports::ReportForm>([&](reports::ReportForm* f) {
        check(f);
        f->done(0);
      });
      EXPECT_TRUE(run.forms.open(name, run.ctx, args));
    } else {
      ASSERT_TRUE(run.forms.open(name, run.ctx, args));
      settle();
      check(qobject_cast<reports::ReportForm*>(run.forms.reference(name)));
    }
    EXPECT_TRUE(checked);
    EXPECT_EQ(run.messages.lines(), std::vector<std::string>{});
    run.forms.releaseAll();
  }
}

// x / unit rounded half away from zero.
int64_t roundUnits(int64_t x, int64_t unit) {
  const int64_t q = (x < 0 ? -x : x) / unit, r = (x < 0 ? -x : x) % unit;
  const int64_t m = q + (2 * r >= unit ? 1 : 0);
  return x < 0 ? -m : m;
}

std::string cents(int64_t c) {
  const int64_t a = c < 0 ? -c : c;
  std::string frac = std::to_string(a % 100);
  if (frac.size() < 2) frac = "0" + frac;
  return (c < 0 ? "-" : "") + std::to_string(a / 100) + "." + frac;
}

TEST(ReportForms, TheCostReportsTotalIsTheSumOfItsRoundedLines) {
  apptest::app("app_report_forms_test");
  Environment runEnv;
  FreshReports run("cost", &runEnv);
  // Quantities in thousandths and costs in ten-thousandths, as the fields
  // N(13,3) and N(14,4) hold them: stock values up to the hundred millions
  // (where a rounding nudge that grows with the value adds cents), and a few
  // exactly at a half cent, of either sign.
  struct Goods {
    int64_t qty, cost;
  };
  std::vector<Goods> goods = {
      {1000, 500000000000}, {4999999990, 10000}, {1000, 50}, {1000, 150}, {-1000, 250}};
  uint64_t seed = 20261227;
  for (int i = 0; i < 55; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const int64_t qty = 100000 + int64_t((seed >> 33) % 9900000);        // 100.000 .. 9999.999
    const int64_t cost = 10000000 + int64_t((seed >> 11) % 990000000);   // 1000.0000 .. 99999.9999
    goods.push_back({qty, cost});
  }
  std::multiset<std::string> wantLines;
  int64_t wantTotal = 0;
  for (size_t i = 0; i < goods.size(); ++i) {
    const Goods& g = goods[i];
    char code[16];
    std::snprintf(code, sizeof code, "G%03zu", i);
    run.append("GOODS", {{"goodno", Value::text(code)},
                         {"goodname", Value::text(big5::fromUtf8("貨品"))},
                         {"quantity", Value::decimal(Decimal::fromParts(g.qty, 3))},
                         {"cost", Value::decimal(Decimal::fromParts(g.cost, 4))}});
    // qty * cost in units of 10^-7, rounded to cents.
    const int64_t line = roundUnits(g.qty * g.cost, 100000);
    wantLines.insert(cents(line));
    wantTotal += line;
  }
  // The decimals the settings form sets: quantities 3, prices 4, amounts 2,
  // so that only the stock values print with two.
  shell::write(run.ctx, shell::mark::kQtyDecimals, "3");
  shell::write(run.ctx, shell::mark::kPriceDecimals, "4");
  shell::write(run.ctx, shell::mark::kAmountDecimals, "2");

  // The goods print on its own (no goods form open), type 6 成本表, preview.
  bool ran = false;
  QTimer::singleShot(0, [&] {
    auto* f = qobject_cast<reports::PgoodsForm*>(QApplication::activeModalWidget());
    if (!f) return;
    ran = true;
    f->findChild<framework::opkey*>(QStringLiteral("Opkey1"))->setValue(6);
    f->printBar()->findChild<QPushButton*>(QStringLiteral("prvbtn"))->click();
    EXPECT_TRUE(f->lastStatus().ok()) << f->lastStatus().message();
    f->findChild<QPushButton*>(QStringLiteral("exitbtn"))->click();
  });
  EXPECT_TRUE(run.forms.open("pgoods", run.ctx));
  ASSERT_TRUE(ran) << "the goods print did not open";
  ASSERT_EQ(run.previewed.size(), 1u);

  const QRegularExpression amount(QStringLiteral("^-?[0-9]+\\.[0-9]{2}$"));
  const QString totalCaption = QStringLiteral("庫存金額合計: ");
  std::multiset<std::string> printed;
  int64_t printedSum = 0;
  QString total;
  for (const QString& t : run.previewed[0]) {
    if (t.startsWith(totalCaption)) total = t.mid(totalCaption.size());
    if (!amount.match(t).hasMatch()) continue;
    printed.insert(t.toStdString());
    QString digits = t;
    printedSum += digits.remove(QLatin1Char('.')).toLongLong();
  }
  EXPECT_EQ(printed, wantLines);
  EXPECT_EQ(total.toStdString(), cents(printedSum)) << "the total is the sum of the printed lines";
  EXPECT_EQ(total.toStdString(), cents(wantTotal));
}

}  // namespace
}  // namespace kv
