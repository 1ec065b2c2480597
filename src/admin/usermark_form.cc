#include "admin/usermark_form.h"

#include <QAbstractItemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include <optional>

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
#include "engine/field_values.h"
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
      if (kv::Cursor* c = users())
        if (kv::Status st = c->set(field_, kv::Value::integer(on ? 1 : 0)); !st.ok()) form_->ctx().msgbox("W" + st.message());
    });
  }
  void refreshControl() override {
    updating_ = true;
    if (kv::Cursor* c = users(); c && !c->eof() && !c->bof()) {
      kv::Result<int64_t> v = kv::readWhole(*c, field_);
      if (!v.ok()) form_->ctx().msgbox("W" + v.status().message());
      setChecked(v.ok() && *v == 1);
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

// A text field of the cursor's row: empty when there is no row; a read
// that fails is shown, and gives nothing.
std::optional<std::string> rowText(const shell::RuntimeContext& ctx, kv::Cursor* c, const char* field) {
  if (!c || c->eof() || c->bof()) return std::string();
  kv::Result<std::string> v = kv::readText(*c, field);
  if (!v.ok()) {
    ctx.msgbox("W" + v.status().message());
    return std::nullopt;
  }
  return std::move(*v);
}

}  // namespace

usermark::usermark(shell::RuntimeContext& ctx, kv::Environment* env, QWidget* parent)
    : stdforms(ctx, QStringLiteral("usermark"), parent), passwordIterations(shell::kPasswordIterations), env_(env) {
  setWindowTitle(QStringLiteral("系統權限設定"));
}

usermark::~usermark() = default;

namespace {

// The kinds of control in the form's upper part.
enum class Kind {
  kCodeBox,      // a code box with its lookup window and list
  kTextBox,      // a text box bound to a user field
  kPasswordBox,  // a text box shown as dots, never bound (see saveUser)
  kMarkBox,      // a tick of a user's integer switch
  kShownText,    // a caption and a read-only line, outside the tab order
  kMemo,         // a caption and a memo box bound to a user field
};

struct Control {
  Kind kind;
  const char* name;     // the object name, which adjustment scripts address
  int row;              // the row of the upper grid
  const char* field;    // of usermark_v; null: not bound
  const char* caption;
  const char* captionName = nullptr;  // the caption label of kShownText, kMemo
  // The lookup of a code box: its window, list and order.
  const char* lookupForm = nullptr;
  const char* lookupSelect = nullptr;
  const char* lookupOrder = nullptr;
  bool mainKey = false;  // the box of the record's key
};

// The upper part of the form, in creation order (which is also the order of
// the Tab key).  "子群組明細" is the member list of the user's group, shown
// only.
const Control kControls[] = {
    {Kind::kCodeBox, "Fgetkey1", 0, "logno", "使用識別碼", nullptr, "seekuser", "usermark", "", true},
    {Kind::kTextBox, "Getkey1", 1, "logname", "名    稱"},
    {Kind::kPasswordBox, "Getkey2", 2, nullptr, "使用者密碼"},
    {Kind::kTextBox, "Getkey3", 3, "address", "地      址"},
    {Kind::kTextBox, "Getkey4", 4, "tel", "連絡電話"},
    {Kind::kTextBox, "Getkey5", 5, "deptno", "部    門"},
    {Kind::kCodeBox, "Fgetkey2", 6, "salesno", "處理人員", nullptr, "seeksales", "sales", "salesn"},
    {Kind::kCodeBox, "Fgetkey3", 7, "dtgno", "群組代號", nullptr, "seekdtg", "dtg", "dtgn"},
    {Kind::kMarkBox, "Chkbox1", 8, "dtgmark", "更改群組"},
    {Kind::kMarkBox, "Chkbox2", 9, "costmark", "可看成本"},
    {Kind::kShownText, "Text1", 10, nullptr, "子群組明細", "Label1"},
    {Kind::kMemo, "Textget1", 11, "rem", "備    註", "Label2"},
};

// One row of the grid: a caption label, then the box `makeBox` makes, the
// label naming it for its access key.
template <class MakeBox>
void addCaptionedRow(QWidget* form, QGridLayout* grid, const Control& c, Qt::Alignment alignment, MakeBox makeBox) {
  auto* row = new QHBoxLayout;
  auto* caption = new framework::slabel(form, QString::fromUtf8(c.captionName));
  caption->setText(QString::fromUtf8(c.caption));
  if (alignment) caption->setAlignment(alignment);
  QWidget* box = makeBox();
  caption->setBuddy(box);
  row->addWidget(caption);
  row->addWidget(box, 1);
  grid->addLayout(row, c.row, 0);
}

// Makes the control `c` on `form` and places it in `grid`.
void addControl(framework::stdforms* form, QGridLayout* grid, const Control& c) {
  const QString name = QString::fromUtf8(c.name);
  switch (c.kind) {
    case Kind::kCodeBox: {
      auto* k = codeBox(form, c.name, c.caption, c.field, c.lookupForm, c.lookupSelect, c.lookupOrder);
      if (c.mainKey) k->props().pmainkey = true;
      grid->addWidget(k, c.row, 0);
      return;
    }
    case Kind::kTextBox:
    case Kind::kPasswordBox: {
      auto* k = new framework::getkey(form, name);
      k->setCaption(QString::fromUtf8(c.caption));
      if (c.kind == Kind::kTextBox) k->bind(kUsers, c.field);
      else k->text()->setEchoMode(QLineEdit::Password);
      grid->addWidget(k, c.row, 0);
      return;
    }
    case Kind::kMarkBox:
      grid->addWidget(new markbox(form, form, name, QString::fromUtf8(c.caption), c.field), c.row, 0);
      return;
    case Kind::kShownText:
      addCaptionedRow(form, grid, c, {}, [&] {
        auto* shown = new QLineEdit(form);
        shown->setObjectName(name);
        shown->setReadOnly(true);
        shown->setFocusPolicy(Qt::NoFocus);
        return shown;
      });
      return;
    case Kind::kMemo:
      addCaptionedRow(form, grid, c, Qt::AlignLeft | Qt::AlignTop, [&] {
        auto* memo = new framework::textget(form, name);
        memo->bind(kUsers, c.field);
        return memo;
      });
      return;
  }
}

}  // namespace

void usermark::openData() {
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
}

void usermark::createControls() {
  openData();
  kv::Workspace& ws = *workspace();

  auto* grid = new QGridLayout;
  for (const Control& c : kControls) addControl(this, grid, c);
  auto* rights = makeRightsGrid();
  auto* bar = makeBar();
  auto* nav = makeNavigator();
  // The members shown follow the user: each move and each group typed.
  for (framework::NavButton b : {framework::NavButton::kTop, framework::NavButton::kBack, framework::NavButton::kNext,
                                 framework::NavButton::kEnd})
    connect(nav->button(b), &QPushButton::clicked, this, [this] { showGroupMembers(); });
  auto* group = findChild<framework::fgetkey*>(QStringLiteral("Fgetkey3"), Qt::FindDirectChildrenOnly);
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

framework::xbrowse* usermark::makeRightsGrid() {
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
  connect(rights->model(), &QAbstractItemModel::dataChanged, this,
          [this, rights](const QModelIndex& at) { applyUseTick(rights, at); });
  return rights;
}

void usermark::applyUseTick(framework::xbrowse* rights, const QModelIndex& at) {
  // "可用" (column 3): clearing it clears the row's other ticks, setting it
  // on a row without any other tick sets them all.
  if (at.column() != 2 || applyingUseTick_) return;
  kv::Cursor* c = workspace()->cursor(kItems);
  if (!c) return;
  auto rows = cursorRights(*c);  // the cursor ends past its rows; re-find the edited one
  if (!rows.ok()) {
    ctx().msgbox("W" + rows.status().message());
    return;
  }
  if (at.row() >= static_cast<int>(rows.value().size())) return;
  RightsRow row = rows.value()[static_cast<size_t>(at.row())];
  setUseTick(row, row.ok[0]);
  applyingUseTick_ = true;
  for (int i = 1; i < kRights; ++i)
    rights->model()->setData(rights->model()->index(at.row(), 2 + i), row.ok[i], Qt::EditRole);
  applyingUseTick_ = false;
}

framework::cmdmenu* usermark::makeBar() {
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
  bar->printprg = [this] { printRights(); };
  return bar;
}

void usermark::printRights() {
  // The user rights print, modal over this form's cursors.
  if (!workspace()) return;
  shell::ReportOutput output(ctx());
  pusermarkForm print(ctx(), *workspace(), output, this);
  print.create();
  print.exec();
  (void)workspace()->select(kUsers);
}

framework::fpointer* usermark::makeNavigator() {
  auto* nav = new framework::fpointer(this, QStringLiteral("Fpointer1"));
  nav->config().ptablename = kUsers;
  nav->config().pitemtables[0] = kItems;
  nav->config().potom = true;
  nav->config().pviewdbf = true;
  nav->config().pmainkey = "logno";
  nav->button(framework::NavButton::kBrow)->hide();
  return nav;
}

void usermark::showGroupMembers() {
  kv::Workspace* ws = workspace();
  auto* members = findChild<QLineEdit*>(QStringLiteral("Text1"), Qt::FindDirectChildrenOnly);
  if (!ws || !members) return;
  const std::optional<std::string> group = rowText(ctx(), ws->cursor(kUsers), "dtgno");
  const std::string code = kv::text::trim(group.value_or(std::string()));
  std::string list;
  if (kv::Cursor* g = ws->cursor("dtg"); g && !code.empty()) {
    auto found = g->seek({kv::Value::text(kv::text::pad(code, 20))}, true);
    if (found.ok() && found.value()) list = rowText(ctx(), g, "dtglist").value_or(std::string());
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
  const std::optional<std::string> logno = rowText(ctx(), workspace()->cursor(kUsers), "logno");
  if (!logno) return;
  auto r = resyncUserRights(ctx(), *workspace()->cursor(kItems), *logno);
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
  // A user whose identity cannot be read, or whose new password cannot be
  // set, is not saved: the message says why and the form stays as it is.
  const std::optional<std::string> logno = rowText(ctx(), users, "logno");
  if (!logno) return;
  if (auto hash = passwordToStore(kv::big5::fromUtf8(pwdBox->text().toStdString()), passwordIterations)) {
    if (kv::Status st = users->set("logid", kv::Value::text(*hash)); !st.ok()) {
      ctx().msgbox("W" + st.message());
      return;
    }
  }
  if (kv::Status st = prepareRightsForSave(*items, *logno); !st.ok()) ctx().msgbox("W" + st.message());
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
                                                          workspace()->lockWait(), "logno", *logno, save);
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
