#include "admin/usermark_form.h"

#include <QAbstractItemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "admin/pusermark.h"
#include "admin/users_logic.h"
#include "engine/big5.h"
#include "engine/dbc.h"
#include "engine/os_file.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/check_column.h"
#include "framework/cmdmenu.h"
#include "framework/cmdmenu_logic.h"
#include "framework/controls.h"
#include "framework/fhelp.h"
#include "framework/fgetkey.h"
#include "framework/form_state.h"
#include "framework/fpointer.h"
#include "framework/xbrowse.h"
#include "schema/catalog.h"

namespace kv::admin {
namespace {

constexpr const char* kUsers = "usermark_v";
constexpr const char* kItems = "useritem_v";

// A user's integer switch as a tick: "更改群組" `dtgmark`, "可看成本"
// `costmark` (the cost figures of the goods windows, see login.h).
class markbox : public framework::chkbox {
 public:
  markbox(QWidget* parent, framework::stdforms* form, const QString& name, const QString& caption, const char* field)
      : chkbox(parent, name), form_(form), field_(field) {
    setText(caption);
    connect(this, &QCheckBox::toggled, this, [this](bool on) {
      if (updating_) return;
      if (kv::Cursor* c = users()) (void)c->set(field_, kv::Value::integer(on ? 1 : 0));
    });
  }
  void refreshControl() override {
    updating_ = true;
    if (kv::Cursor* c = users(); c && !c->eof() && !c->bof()) {
      auto v = c->get(field_);
      const bool one = v.ok() && ((v.value().kind() == kv::Value::Kind::kInt && v.value().asInt() == 1) ||
                                  (v.value().kind() == kv::Value::Kind::kDecimal && v.value().asDecimal().toInt64() == 1));
      setChecked(one);
    } else {
      setChecked(false);
    }
    applyEntryRule(this, inputAllowed(this));
    updating_ = false;
  }

 private:
  kv::Cursor* users() const { return form_->workspace() ? form_->workspace()->cursor(kUsers) : nullptr; }
  framework::stdforms* form_;
  const char* field_;
};

// A code box bound to a user field, with its lookup window and list.
framework::fgetkey* codeBox(QWidget* parent, const char* name, const char* caption, const char* field,
                            const char* form, const char* select, const char* order) {
  auto* k = new framework::fgetkey(parent, QString::fromUtf8(name));
  k->setCaption(QString::fromUtf8(caption));
  k->bind(kUsers, field);
  k->props().pshowform = form;
  k->props().pshowselect = select;
  k->props().pshoworder = order;
  k->props().pshowkey = field;
  return k;
}

std::string textOf(kv::Cursor* c, const char* field) {
  if (!c || c->eof() || c->bof()) return {};
  auto v = c->get(field);
  return v.ok() && v.value().kind() == kv::Value::Kind::kText ? v.value().asText() : std::string();
}

}  // namespace

usermark::usermark(shell::RuntimeContext& ctx, kv::Environment* env, QWidget* parent)
    : stdforms(ctx, QStringLiteral("usermark"), parent), passwordIterations(shell::kPasswordIterations), env_(env) {
  setWindowTitle(QStringLiteral("系統權限設定"));
}

usermark::~usermark() = default;

void usermark::createControls() {
  // YQ holds the staff list of the handler box (the linked product's when linked).
  env_ = &useRunEnvironment(env_, {"QZ", "YQ"});
  kv::Workspace& ws = usePrivateWorkspace(env_);
  const schema::DatabaseDef& qz = schema::qzCatalog();
  kv::OpenOptions row;
  row.buffering = kv::Buffering::kOptimisticRow;
  auto users = ws.useView(*schema::findView(qz, kUsers), row);
  kv::OpenOptions table;
  table.buffering = kv::Buffering::kOptimisticTable;
  auto items = users.ok() ? ws.useView(*schema::findView(qz, kItems), table) : users;
  kv::OpenOptions groups;
  groups.order = "dtgn";
  if (items.ok()) {
    // The lists the code boxes check against.
    (void)ws.useTable("qz!dtg", groups);
    kv::OpenOptions plain;
    plain.alias = "usermark";
    (void)ws.useTable("qz!usermark", plain);
    kv::OpenOptions staff;
    staff.order = "salesn";
    (void)ws.useTable("yq!sales", staff);
  }
  if (!users.ok() || !items.ok()) {
    ctx().msgbox("W" + (users.ok() ? items.status() : users.status()).message());
  }
  (void)ws.select(kUsers);

  auto* grid = new QGridLayout;
  auto* id = codeBox(this, "Fgetkey1", "使用識別碼", "logno", "seekuser", "usermark", "");
  id->props().pmainkey = true;
  grid->addWidget(id, 0, 0);

  struct Box {
    const char* name;
    const char* caption;
    const char* field;
  };
  const Box boxes[] = {{"Getkey1", "名    稱", "logname"}, {"Getkey2", "使用者密碼", nullptr},
                       {"Getkey3", "地      址", "address"}, {"Getkey4", "連絡電話", "tel"},
                       {"Getkey5", "部    門", "deptno"}};
  int r = 1;
  for (const Box& b : boxes) {
    auto* k = new framework::getkey(this, QString::fromUtf8(b.name));
    k->setCaption(QString::fromUtf8(b.caption));
    if (b.field) k->bind(kUsers, b.field);
    else k->text()->setEchoMode(QLineEdit::Password);
    grid->addWidget(k, r++, 0);
  }
  auto* sales = codeBox(this, "Fgetkey2", "處理人員", "salesno", "seeksales", "sales", "salesn");
  grid->addWidget(sales, r++, 0);
  auto* group = codeBox(this, "Fgetkey3", "群組代號", "dtgno", "seekdtg", "dtg", "dtgn");
  grid->addWidget(group, r++, 0);
  grid->addWidget(new markbox(this, this, QStringLiteral("Chkbox1"), QStringLiteral("更改群組"), "dtgmark"), r++, 0);
  grid->addWidget(new markbox(this, this, QStringLiteral("Chkbox2"), QStringLiteral("可看成本"), "costmark"), r++, 0);
  // "子群組明細": the member list of the user's group, shown only.
  auto* membersRow = new QHBoxLayout;
  auto* membersCaption = new framework::slabel(this, QStringLiteral("Label1"));
  membersCaption->setText(QStringLiteral("子群組明細"));
  auto* members = new QLineEdit(this);
  members->setObjectName(QStringLiteral("Text1"));
  members->setReadOnly(true);
  members->setFocusPolicy(Qt::NoFocus);
  membersCaption->setBuddy(members);
  membersRow->addWidget(membersCaption);
  membersRow->addWidget(members, 1);
  grid->addLayout(membersRow, r++, 0);
  auto* remRow = new QHBoxLayout;
  auto* remCaption = new framework::slabel(this, QStringLiteral("Label2"));
  remCaption->setText(QStringLiteral("備    註"));
  remCaption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* rem = new framework::textget(this, QStringLiteral("Textget1"));
  rem->bind(kUsers, "rem");
  remCaption->setBuddy(rem);
  remRow->addWidget(remCaption);
  remRow->addWidget(rem, 1);
  grid->addLayout(remRow, r++, 0);

  auto* rights = new framework::xbrowse(this, QStringLiteral("Xbrowse1"));
  rights->pbrowselect = kItems;
  rights->pbrowmark = "0011111111110";
  std::vector<framework::GridColumn> cols = {{QStringLiteral("代 號"), "funno"}, {QStringLiteral("功 能 名 稱"), "funname"}};
  const char* ticks[] = {"可用", "新增", "查詢", "修改", "刪除", "列印", "調整", "預1", "預2", "預3 "};
  for (int i = 0; i < kRights; ++i) cols.push_back({QString::fromUtf8(ticks[i]), "ok" + std::to_string(i)});
  cols.push_back({QStringLiteral("特  別  說  明"), "rem"});
  rights->setSource(kItems, cols);
  for (int i = 0; i < kRights; ++i) rights->grid()->setItemDelegateForColumn(2 + i, new framework::CheckColumnDelegate(rights->grid()));
  for (int n = 1; n <= 3; ++n) rights->button(n)->hide();  // the grid neither adds nor removes rows
  rights->addsLines = false;
  // "可用" (column 3): clearing it clears the row's other ticks, setting it
  // on a row without any other tick sets them all.
  connect(rights->model(), &QAbstractItemModel::dataChanged, this, [this, rights](const QModelIndex& at) {
    if (at.column() != 2 || applyingUseTick_) return;
    kv::Cursor* c = workspace()->cursor(kItems);
    if (!c) return;
    auto rows = cursorRights(*c);  // the cursor ends past its rows; re-find the edited one
    if (!rows.ok() || at.row() >= static_cast<int>(rows.value().size())) return;
    RightsRow row = rows.value()[static_cast<size_t>(at.row())];
    setUseTick(row, row.ok[0]);
    applyingUseTick_ = true;
    for (int i = 1; i < kRights; ++i)
      rights->model()->setData(rights->model()->index(at.row(), 2 + i), row.ok[i], Qt::EditRole);
    applyingUseTick_ = false;
  });

  auto* bar = new framework::cmdmenu(this, QStringLiteral("Cmdmenu1"));
  bar->config().ptablename = kUsers;
  bar->config().pitemtables[0] = kItems;
  bar->config().potom = true;
  bar->config().pviewdbf = true;
  bar->config().pmainfield = "logno";
  bar->button(framework::BarButton::kSearch)->hide();
  bar->button(framework::BarButton::kShow)->hide();
  bar->setAction(framework::BarButton::kNew, [this] { newUser(); });
  bar->setAction(framework::BarButton::kEdit, [this] { editUser(); });
  bar->setAction(framework::BarButton::kSave, [this] { saveUser(); });
  bar->setAction(framework::BarButton::kDelete, [this] { deleteUser(); });
  // The user rights print, modal over this form's cursors.
  bar->printprg = [this] {
    if (!workspace()) return;
    shell::ReportOutput output(ctx());
    pusermarkForm print(ctx(), *workspace(), output, this);
    print.create();
    print.exec();
    (void)workspace()->select(kUsers);
  };

  auto* nav = new framework::fpointer(this, QStringLiteral("Fpointer1"));
  nav->config().ptablename = kUsers;
  nav->config().pitemtables[0] = kItems;
  nav->config().potom = true;
  nav->config().pviewdbf = true;
  nav->config().pmainkey = "logno";
  nav->button(framework::NavButton::kBrow)->hide();
  for (framework::NavButton b : {framework::NavButton::kTop, framework::NavButton::kBack, framework::NavButton::kNext,
                                 framework::NavButton::kEnd})
    connect(nav->button(b), &QPushButton::clicked, this, [this] { showGroupMembers(); });
  connect(group->text(), &QLineEdit::editingFinished, this, [this] { showGroupMembers(); });

  // The help bar: calculator, help and calendar, as on every data form.
  auto* help = new framework::fhelp(this, QStringLiteral("Fhelp1"));

  auto* box = new QVBoxLayout(this);
  box->addLayout(grid);
  box->addWidget(rights);
  box->addWidget(bar);
  box->addWidget(nav);
  box->addWidget(help);

  if (kv::Cursor* u = ws.cursor(kUsers)) (void)u->goTop();
  if (kv::Cursor* i = ws.cursor(kItems)) (void)i->requery();
  showGroupMembers();
}

void usermark::showGroupMembers() {
  kv::Workspace* ws = workspace();
  auto* members = findChild<QLineEdit*>(QStringLiteral("Text1"), Qt::FindDirectChildrenOnly);
  if (!ws || !members) return;
  const std::string code = kv::text::trim(textOf(ws->cursor(kUsers), "dtgno"));
  std::string list;
  if (kv::Cursor* g = ws->cursor("dtg"); g && !code.empty()) {
    auto found = g->seek({kv::Value::text(kv::text::pad(code, 20))}, true);
    if (found.ok() && found.value()) list = textOf(g, "dtglist");
  }
  members->setText(QString::fromStdString(kv::big5::toUtf8(kv::text::trim(list))));
}

void usermark::newUser() {
  auto* bar = findChild<framework::cmdmenu*>(QStringLiteral("Cmdmenu1"));
  bar->defaultAction(framework::BarButton::kNew);
  if (pcondflag() != framework::kAdding) return;
  if (kv::Status st = newUserRights(ctx(), *workspace()->cursor(kItems)); !st.ok()) ctx().msgbox("W" + st.message());
  findChild<framework::getkey*>(QStringLiteral("Getkey2"))->text()->clear();
  refreshForm();
  if (auto* grid = findChild<framework::xbrowse*>(QStringLiteral("Xbrowse1"))) grid->refreshGrid();
}

void usermark::editUser() {
  auto* bar = findChild<framework::cmdmenu*>(QStringLiteral("Cmdmenu1"));
  bar->defaultAction(framework::BarButton::kEdit);
  if (pcondflag() != framework::kEditing) return;
  const std::string logno = textOf(workspace()->cursor(kUsers), "logno");
  auto r = resyncUserRights(ctx(), *workspace()->cursor(kItems), logno);
  if (!r.ok()) ctx().msgbox("W" + r.status().message());
  findChild<framework::getkey*>(QStringLiteral("Getkey2"))->text()->clear();
  refreshForm();
  if (auto* grid = findChild<framework::xbrowse*>(QStringLiteral("Xbrowse1"))) grid->refreshGrid();
}

void usermark::saveUser() {
  kv::Cursor* users = workspace()->cursor(kUsers);
  kv::Cursor* items = workspace()->cursor(kItems);
  ctx().msgbox(std::string(kSaveCheckMessage));
  auto* pwdBox = findChild<framework::getkey*>(QStringLiteral("Getkey2"))->text();
  if (auto hash = passwordToStore(kv::big5::fromUtf8(pwdBox->text().toStdString()), passwordIterations))
    (void)users->set("logid", kv::Value::text(*hash));
  if (kv::Status st = prepareRightsForSave(*items, textOf(users, "logno")); !st.ok()) ctx().msgbox("W" + st.message());
  ctx().msgbox(std::string(kSavingMessage));
  pwdBox->clear();
  auto* bar = findChild<framework::cmdmenu*>(QStringLiteral("Cmdmenu1"));
  auto save = [bar] { bar->defaultAction(framework::BarButton::kSave); };
  kv::Cursor* stored = workspace()->cursor("usermark");
  if (pcondflag() != framework::kAdding || !stored || !stored->handle().table) {
    save();
    (void)workspace()->select(kUsers);
    return;
  }
  // A new identity is checked again under the table's lock, held through
  // the commit only: an identity stored meanwhile (or passed over at its box)
  // is refused with nothing stored, since a second row of one identity would
  // share its rights rows with the first.
  kv::Result<std::string> refused = framework::saveNewKey(&bar->config(), *stored->handle().table,
                                                          workspace()->lockWait(), "logno", textOf(users, "logno"), save);
  (void)workspace()->select(kUsers);
  if (!refused.ok()) {
    ctx().msgbox("W" + refused.status().message());
  } else if (!refused->empty()) {
    ctx().msgbox(*refused);
    focusKeyBox();
  }
}

void usermark::deleteUser() {
  // The bar's delete asks and removes the header with its detail rows in one
  // transaction; the rights rows are re-read for the user first, so none of
  // them is left behind.
  if (kv::Cursor* items = workspace()->cursor(kItems)) (void)items->requery();
  findChild<framework::cmdmenu*>(QStringLiteral("Cmdmenu1"))->defaultAction(framework::BarButton::kDelete);
  showGroupMembers();
}

}  // namespace kv::admin
