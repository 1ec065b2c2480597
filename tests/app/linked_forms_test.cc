// Forms of an installation linked to the sibling inventory product, opened
// offscreen as the menus open them (by name through a form registry, with no
// environment handed in, so each form opens the run's databases itself).
// The installation's own data folder holds the service database only; the
// inventory database (goods, the staff list `sales`) is the sibling's own, in
// the folder the settings name.  The ticket form lists the sibling's staff,
// its goods lookup lists the sibling's goods and a ticket line takes them;
// the users form's handler box lists and accepts the sibling's staff; the
// period ticket list names a ticket's handler from the sibling's staff list.
#include <unistd.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>

#include "app/app_util.h"
#include <stdexcept>

#include "admin/admin_forms.h"
#include "engine/big5.h"
#include "engine/date.h"
#include "engine/decimal.h"
#include "engine/os_file.h"
#include "engine/table.h"
#include "engine/text.h"
#include "framework/cmdmenu.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/form_state.h"
#include "framework/lookup_windows.h"
#include "framework/prtseter.h"
#include "framework/showgrid.h"
#include "framework/stdforms.h"
#include "framework/xbrowse.h"
#include "reportkit/page_model.h"
#include "reports/pdayqzcrm_form.h"
#include "reports/reports.h"
#include "schema/builder.h"
#include "schema/catalog.h"
#include "schema/install.h"
#include "shell/form_registry.h"
#include "shell/msgbox.h"
#include "shell/report_output.h"
#include "shell/runtime_context.h"
#include "shell/search_path.h"
#include "tickets/ticket_form.h"
#include "tickets/tickets.h"

// Texts of the widgets as readable text in a failure.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace kv {
namespace {

namespace fs = std::filesystem;
using apptest::keyPress;
using apptest::LookupSeen;
using apptest::readNextLookup;
using apptest::settle;
using framework::BarButton;




// The sibling's one staff member and one goods item.
constexpr const char* kStaffNo = "S07";
constexpr const char* kStaffName = "林小華";
constexpr const char* kGoodsNo = "ERP-77";
constexpr const char* kGoodsName = "保濕乳液";

// How the link is spelled in the settings and how the sibling names its files.
struct Layout {
  const char* linkSetting;  // positions 247.. as stored
  bool lowerCaseFiles;      // as a product on another system may write them
};
const Layout kLayouts[] = {{"..\\erp", false}, {"..\\ERP\\", true}};

std::string describe(const Layout& l) {
  return std::string(l.linkSetting) + (l.lowerCaseFiles ? ", lower-case files" : "");
}

// <root>/crm: the installation, laid out without an inventory database;
// <root>/erp: the sibling product's folder with its own YQ, holding the staff
// member and the goods item.  The settings link the two by a folder relative
// to the start folder, stored with "\".
class LinkedRun {
 public:
  LinkedRun(const char* name, const Layout& layout) {
    static int serial = 0;
    const char* tmp = std::getenv("KV_TEST_TMP");
    root_ = std::string(tmp ? tmp : "/tmp") + "/app/linked_forms_" + name + "_" + std::to_string(::getpid()) + "_" +
            std::to_string(++serial);
    fs::remove_all(root_);
    fs::create_directories(sibling());
    schema::BuildOptions build;
    build.updFolder = root_ + "/upd";
    fs::create_directories(build.updFolder);
    if (Status st = schema::_indexyq(sibling(), build); !st.ok()) throw std::runtime_error("sibling: " + st.message());
    schema::InstallOptions install;
    install.buildInventory = false;
    if (Status st = schema::layOutInstallation(start(), install); !st.ok())
      throw std::runtime_error("layout: " + st.message());
    // The period list's layout, in the installation's own report folder.
    fs::create_directories(start() + "/rpt");
    fs::copy_file(std::string(KV_SOURCE_DIR) + "/rpt/rpdayqzcrm.rpt", start() + "/rpt/rpdayqzcrm.rpt");

    apptest::appendRow(siblingTable("SALES"), {{"salesno", Value::text(kStaffNo)},
                                   {"salesname", Value::text(big5::fromUtf8(kStaffName))}});
    apptest::appendRow(siblingTable("GOODS"), {{"goodno", Value::text(kGoodsNo)},
                                   {"goodname", Value::text(big5::fromUtf8(kGoodsName))},
                                   {"listprice", Value::decimal(*Decimal::parse("450"))}});
    if (layout.lowerCaseFiles)
      for (const fs::directory_entry& e : fs::directory_iterator(sibling()))
        fs::rename(e.path(), e.path().parent_path() / text::lower(e.path().filename().string()));

    ctx.normaliseMarks();
    ctx.setmark(244, "0");  // serial ticket numbers
    ctx.setmark(245, "A");
    ctx.setDecimalGlobals();
    apptest::useInstallation(ctx, messages, start());
    ctx.setmark(246, "1");
    ctx.setmark(247, text::pad(layout.linkSetting, 30));
    ctx.searchPath = shell::searchPathFor(ctx, "");
    // The lookup windows read their views from the catalogue, as the
    // program hands it to them at start.
    framework::setLookupViews(schema::findRunView);
    expectNoLocalInventory();
  }
  // The folders stay for a look when the test failed.
  ~LinkedRun() {
    forms.releaseAll();
    if (!::testing::Test::HasFailure()) fs::remove_all(root_);
  }

  std::string start() const { return root_ + "/crm"; }
  std::string sibling() const { return root_ + "/erp"; }
  std::string siblingTable(const char* table) const { return sibling() + "/" + table + ".DBF"; }
  std::string localTable(const char* table) const { return start() + "/data/" + table + ".DBF"; }

  // The installation's own data folder has neither staff list nor goods:
  // what the forms show of them can only come from the sibling's folder.
  void expectNoLocalInventory() const {
    for (const char* table : {"SALES", "GOODS"}) EXPECT_TRUE(resolveExisting(localTable(table)).empty()) << table;
    EXPECT_TRUE(resolveExisting(start() + "/data/YQ.DBC").empty());
  }


  // The live rows of a table file, each field trimmed as text.
  static std::vector<std::vector<std::string>> rows(const std::string& dbf, const std::vector<const char*>& fields) {
    return apptest::storedRows(dbf, fields);
  }

  // Opens the form `name` from the registry as its menu item does; it must
  // open without a message.  Null when it did not open as an F.
  template <class F>
  F* openFromMenu(const char* name, const std::vector<std::string>& args) {
    EXPECT_TRUE(forms.open(name, ctx, args)) << name;
    EXPECT_EQ(messages.lines(), std::vector<std::string>{}) << name << " opens without a message";
    settle();
    auto* f = dynamic_cast<F*>(forms.reference(name));
    EXPECT_NE(f, nullptr) << name;
    return f;
  }

  shell::RuntimeContext ctx;
  shell::ScriptedMessages messages;
  shell::FormRegistry forms;

 private:
  std::string root_;
};

// The entries of a list box as shown.
QStringList entries(const framework::combo* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->itemText(i).simplified();
  return out;
}


const QString kStaffEntry = QString::fromUtf8(kStaffNo) + QStringLiteral(" ") + QString::fromUtf8(kStaffName);

void ticketForm(const Layout& layout) {
  LinkedRun run("ticket", layout);
  tickets::registerTicketForms(run.forms);

  auto* form = run.openFromMenu<tickets::TicketForm>("qzcrm", {"1", "2"});
  ASSERT_NE(form, nullptr);

  // The handler and the forward-to lists: a blank entry, then the sibling's staff.
  for (const char* name : {"Combo1", "Combo9"}) {
    auto* box = form->findChild<framework::combo*>(QString::fromLatin1(name));
    ASSERT_NE(box, nullptr) << name;
    EXPECT_EQ(entries(box), (QStringList{QString(), kStaffEntry})) << name;
  }

  // The sibling's goods code typed whole into the cell's editor; Enter runs
  // the code check against the goods table and commits the cell.
  framework::xbrowse* grid = nullptr;
  framework::bgetkey* editor = apptest::newTicketGoodsCell(form, &grid);
  ASSERT_NE(editor, nullptr);
  QAbstractItemModel* model = grid->model();
  // F2 in the empty cell: the goods lookup window lists the sibling's item
  // (quit: nothing is picked).
  LookupSeen seen;
  readNextLookup(seen, false);
  keyPress(editor, Qt::Key_F2);
  settle();
  ASSERT_TRUE(seen.opened) << "the lookup window did not open";
  EXPECT_EQ(seen.rows, QStringList{QString::fromLatin1(kGoodsNo) + QStringLiteral(" ") + QString::fromUtf8(kGoodsName)});
  ASSERT_EQ(grid->grid()->findChild<framework::bgetkey*>(), editor) << "the editor outlives its lookup window";
  EXPECT_TRUE(editor->text().trimmed().isEmpty());
  for (QChar ch : QString::fromLatin1(kGoodsNo)) {
    QKeyEvent down(QEvent::KeyPress, ch.unicode(), Qt::NoModifier, QString(ch));
    QCoreApplication::sendEvent(editor, &down);
  }
  keyPress(editor, Qt::Key_Return);
  settle();
  EXPECT_EQ(run.messages.lines(), std::vector<std::string>{}) << "the code is accepted";
  auto cell = [&](int col) { return model->data(model->index(0, col), Qt::DisplayRole).toString().trimmed(); };
  EXPECT_EQ(cell(1), QString::fromLatin1(kGoodsNo));
  ASSERT_TRUE(model->setData(model->index(0, 4), QStringLiteral("2"), Qt::EditRole));
  settle();
  EXPECT_EQ(cell(2), QString::fromUtf8(kGoodsName));
  EXPECT_EQ(cell(6).toDouble(), 450.0) << cell(6).toStdString();
  EXPECT_EQ(cell(7).toDouble(), 900.0) << cell(7).toStdString();

  // Saved (No to going on): the ticket and its line go to the installation's
  // own service database.
  run.messages.answer(shell::kNo);
  form->bar()->button(BarButton::kSave)->click();
  settle();
  EXPECT_EQ(form->pcondflag(), framework::kBrowsing);
  EXPECT_EQ(run.messages.pendingAnswers(), 0u);
  const auto tickets = LinkedRun::rows(run.localTable("QZCRM"), {"tradeno", "tamount"});
  ASSERT_EQ(tickets.size(), 1u);
  EXPECT_EQ(tickets[0][1], "900");
  EXPECT_EQ(LinkedRun::rows(run.localTable("QZCITEM"), {"tradeno", "goodno", "tradeqty", "saleprice"}),
            (std::vector<std::vector<std::string>>{{tickets[0][0], kGoodsNo, "2", "450"}}));
  run.expectNoLocalInventory();
}

void usersForm(const Layout& layout) {
  LinkedRun run("users", layout);
  admin::registerAdminForms(run.forms);

  auto* form = run.openFromMenu<framework::stdforms>("usermark", {"8", "3"});
  ASSERT_NE(form, nullptr);
  form->findChild<framework::cmdmenu*>(QStringLiteral("Cmdmenu1"))->press(BarButton::kNew);
  ASSERT_EQ(form->pcondflag(), framework::kAdding);
  auto* handler = form->findChild<framework::fgetkey*>(QStringLiteral("Fgetkey2"));
  ASSERT_NE(handler, nullptr);

  // Its lookup window lists the sibling's staff; OK picks the member.
  LookupSeen seen;
  readNextLookup(seen, true);
  handler->text()->openLookup(true);
  settle();
  ASSERT_TRUE(seen.opened) << "the lookup window did not open";
  EXPECT_EQ(seen.rows, QStringList{kStaffEntry});
  EXPECT_EQ(text::trim(handler->text()->value()), kStaffNo);

  // The code check: the sibling's code is accepted, a code it does not hold
  // is refused.
  struct Case {
    const char* code;
    bool accepted;
  } cases[] = {{kStaffNo, true}, {"S99", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    run.messages.clear();
    handler->text()->setValue(c.code);
    EXPECT_EQ(handler->text()->checkOnLeave(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(run.messages.lines(), std::vector<std::string>{});
    } else {
      ASSERT_EQ(run.messages.lines().size(), 1u);
      EXPECT_NE(run.messages.lines()[0].find("此資料不在檔內"), std::string::npos) << run.messages.lines()[0];
    }
  }
}

void periodList(const Layout& layout) {
  LinkedRun run("period", layout);
  apptest::appendRow(run.localTable("QZCRM"), {{"tradeno", Value::text("A000000001")},
                                              {"tradedate", Value::date(*Date::fromYmd(2026, 12, 20))},
                                              {"salesno", Value::text(kStaffNo)},
                                              {"closemk", Value::decimal(*Decimal::parse("1"))}});
  shell::ReportOutput output(run.ctx);
  std::vector<QStringList> previewed;
  apptest::recordPreviews(output, previewed);
  reports::registerReportForms(run.forms, output);

  auto* form = run.openFromMenu<reports::PdayqzcrmForm>("pdayqzcrm", {"5", "2"});
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->lastStatus().ok()) << form->lastStatus().message();
  auto* handlers = form->findChild<framework::combo*>(QStringLiteral("Combo1"));
  ASSERT_NE(handlers, nullptr);
  EXPECT_EQ(entries(handlers), (QStringList{QString(), kStaffEntry}));

  // Restricted to the sibling's handler, the preview lists the ticket with
  // the handler's name.
  handlers->setCurrentIndex(1);
  ASSERT_EQ(form->readCriteria().handlerCode, kStaffNo);
  form->printBar()->findChild<QPushButton*>(QStringLiteral("prvbtn"))->click();
  settle();
  EXPECT_TRUE(form->lastStatus().ok()) << form->lastStatus().message();
  EXPECT_EQ(run.messages.lines(), std::vector<std::string>{});
  ASSERT_EQ(previewed.size(), 1u);
  EXPECT_TRUE(previewed[0].contains(QStringLiteral("A000000001"))) << previewed[0].join('|').toStdString();
  EXPECT_TRUE(std::any_of(previewed[0].begin(), previewed[0].end(),
                          [](const QString& t) { return t.contains(QString::fromUtf8(kStaffName)); }))
      << previewed[0].join('|').toStdString();
}

TEST(LinkedForms, TheTicketFormListsTheSiblingsStaffAndTakesItsGoodsOnALine) {
  apptest::app("app_linked_forms_test");
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(describe(layout));
    ticketForm(layout);
  }
}

TEST(LinkedForms, TheUsersFormsHandlerBoxListsAndAcceptsTheSiblingsStaff) {
  apptest::app("app_linked_forms_test");
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(describe(layout));
    usersForm(layout);
  }
}

TEST(LinkedForms, ThePeriodTicketListNamesTheHandlerFromTheSiblingsStaff) {
  apptest::app("app_linked_forms_test");
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(describe(layout));
    periodList(layout);
  }
}

}  // namespace
}  // namespace kv
