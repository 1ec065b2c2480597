/*
 * Builds the editing window for data groups and controls its save and search. createControls opens
 * the table with row buffering in a private workspace and binds the boxes, the command bar and the
 * navigator to that one cursor. The bar's save button leads to saveGroup, which checks the code,
 * rebuilds the member list in the current row and then runs the bar's default save. The search
 * moves the same cursor, and refreshForm then brings the boxes in line with it.
 */
#include "admin/dtg_form.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include "admin/data_groups.h"
#include "admin/dtgsfmt.h"
#include "engine/dbc.h"
#include "engine/os_file.h"
#include "engine/workspace.h"
#include "framework/cmdmenu.h"
#include "framework/cmdmenu_logic.h"
#include "framework/form_state.h"
#include "framework/controls.h"
#include "framework/fhelp.h"
#include "framework/fgetkey.h"
#include "framework/fpointer.h"

namespace kv::admin {
namespace {

constexpr const char* kGroups = "dtg";

// Used for the key box and the member boxes alike, so a member code is looked up in the same
// table, order and key field as the group's own code.
framework::fgetkey* groupBox(QWidget* parent, const QString& name, const QString& caption, const std::string& field) {
  auto* k = new framework::fgetkey(parent, name);
  k->setCaption(caption);
  k->bind(kGroups, field);
  k->props().pshowform = "seekdtg";
  k->props().pshowselect = "dtg";
  k->props().pshoworder = "dtgn";
  k->props().pshowkey = "dtgno";
  return k;
}

}  // namespace

dtgform::dtgform(shell::RuntimeContext& ctx, kv::Environment* env, QWidget* parent)
    : stdforms(ctx, QStringLiteral("dtg"), parent), env_(env) {
  setWindowTitle(QStringLiteral("資料群組建立系統"));
}

dtgform::~dtgform() = default;

void dtgform::createControls() {
  // The environment comes first because the private workspace is made on it; env_ then holds the
  // one actually used.
  env_ = &useRunEnvironment(env_, {"QZ"});
  kv::Workspace& ws = usePrivateWorkspace(env_);
  kv::OpenOptions o;
  o.order = "dtgn";
  o.buffering = kv::Buffering::kOptimisticRow;
  auto groups = ws.useTable("qz!dtg", o);
  // A failed open is reported but the window is still built; goTop below is then skipped, and
  // saveGroup does nothing when it finds no cursor.
  if (!groups.ok()) ctx().msgbox("W" + groups.status().message());
  (void)ws.select(kGroups);

  auto* grid = new QGridLayout;
  auto* key = groupBox(this, QStringLiteral("Fgetkey1"), QStringLiteral("資料群組代號"), "dtgno");
  key->props().pmainkey = true;
  grid->addWidget(key, 0, 0, 1, 3);
  auto* name = new framework::getkey(this, QStringLiteral("Getkey1"));
  name->setCaption(QStringLiteral("群組名稱"));
  name->bind(kGroups, "dtgname");
  grid->addWidget(name, 1, 0, 1, 3);
  auto* date = new framework::getkey(this, QStringLiteral("Getkey2"));
  date->setCaption(QStringLiteral("建檔日期"));
  date->bind(kGroups, "datadate");
  grid->addWidget(date, 2, 0, 1, 3);
  auto* heading = new framework::slabel(this, QStringLiteral("Label1"));
  heading->setText(QStringLiteral("◎子群組明細◎"));
  grid->addWidget(heading, 3, 0, 1, 3);
  for (int i = 1; i <= kDtgMembers; ++i) {
    // The number is padded to match the field names: i = 3 gives field "dtgno03" and caption
    // "[03]". The object name is one ahead, "Fgetkey4", because "Fgetkey1" is the key box.
    const QString n = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
    auto* m = groupBox(this, QStringLiteral("Fgetkey%1").arg(i + 1), QStringLiteral("[%1]").arg(n),
                       "dtgno" + n.toStdString());
    // Three boxes to a row below the heading: i = 5 lands in row 5, column 1, and i = 15 in row 8,
    // column 2.
    grid->addWidget(m, 4 + (i - 1) / 3, (i - 1) % 3);
  }

  auto* bar = new framework::cmdmenu(this, QStringLiteral("Cmdmenu1"));
  bar->config().ptablename = kGroups;
  bar->config().pmainfield = "dtgno";
  // A refused save (another workstation changed the group meanwhile) shows
  // the group as stored now, rather than keeping entries that would be
  // refused at every further save.
  bar->config().revertFailedSave = true;
  bar->button(framework::BarButton::kPrint)->hide();
  bar->button(framework::BarButton::kShow)->hide();
  bar->setAction(framework::BarButton::kSave, [this] { saveGroup(); });
  // The form's own search: the query window dtgsfmt, then the group found.
  bar->seekprg = [this] {
    // The window writes into cDtgno by reference, and exec returns only once it is closed, so
    // dtgSearch finds the answer in place when this call returns.
    auto found = dtgSearch(*workspace(), [this](std::string& cDtgno) {
      dtgsfmt query(ctx(), *workspace(), cDtgno, this);
      query.create();
      query.exec();
    });
    if (!found.ok()) ctx().msgbox("W" + found.status().message());
    // Needed also when no group was found, since the cursor has then moved to the first row.
    refreshForm();
  };
  auto* nav = new framework::fpointer(this, QStringLiteral("Fpointer1"));
  nav->config().ptablename = kGroups;
  nav->config().pmainkey = "dtgno";
  nav->button(framework::NavButton::kBrow)->hide();

  // The help bar: calculator, help and calendar, as on every data form.
  auto* help = new framework::fhelp(this, QStringLiteral("Fhelp1"));

  auto* box = new QVBoxLayout(this);
  box->addLayout(grid);
  box->addWidget(bar);
  box->addWidget(nav);
  box->addWidget(help);
  if (groups.ok()) (void)groups.value()->goTop();
}

void dtgform::saveGroup() {
  kv::Cursor* c = workspace()->cursor(kGroups);
  if (!c) return;
  auto code = c->get("dtgno");
  // Tested before the row is touched, so a refused code leaves the stored member list as it was.
  if (code.ok() && code.value().kind() == kv::Value::Kind::kText && !groupCodeFits(code.value().asText())) {
    ctx().msgbox(std::string(kGroupCodeTooLong));
    focusKeyBox();
    return;
  }
  // Must come before the save so that the list is written together with the member fields it is
  // made from.
  if (kv::Status st = rebuildDtglist(*c); !st.ok()) {
    ctx().msgbox("W" + st.message());
    return;
  }
  auto* bar = findChild<framework::cmdmenu*>(QStringLiteral("Cmdmenu1"));
  // Calls the default action directly: the button's own action is saveGroup, and going through it
  // would come back here.
  auto save = [bar] { bar->defaultAction(framework::BarButton::kSave); };
  // Only a row being added needs the check for a duplicate key; any other save goes straight to
  // the bar.
  if (pcondflag() != framework::kAdding || !c->handle().table) {
    save();
    return;
  }
  // A new code is checked again under the table's lock, held through the
  // commit only: a code stored meanwhile is refused with nothing stored.
  const std::string typed = code.ok() && code.value().kind() == kv::Value::Kind::kText ? code.value().asText() : "";
  kv::Result<std::string> refused =
      framework::saveNewKey(&bar->config(), *c->handle().table, workspace()->lockWait(), "dtgno", typed, save);
  // Two kinds of failure: an error status is only shown, while a non-empty text is a refusal of
  // the code and also returns the user to the key box. An empty text means no refusal.
  if (!refused.ok()) {
    ctx().msgbox("W" + refused.status().message());
  } else if (!refused->empty()) {
    ctx().msgbox(*refused);
    focusKeyBox();
  }
}

}  // namespace kv::admin
