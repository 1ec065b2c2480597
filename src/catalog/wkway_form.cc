#include "catalog/wkway_form.h"

#include <QEvent>
#include <optional>
#include <QGridLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "catalog/form_parts.h"
#include "catalog/goods_logic.h"
#include "catalog/wkway_logic.h"
#include "catalog/wkway_query.h"
#include "engine/big5.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/cmdmenu.h"
#include "framework/controls.h"
#include "framework/fgetkey.h"
#include "framework/fhelp.h"
#include "framework/form_state.h"
#include "framework/fpointer.h"
#include "framework/showgrid.h"
#include "shell/form_registry.h"

namespace kv::catalog {
namespace {

using framework::BarButton;

QString q(std::string_view stored) { return QString::fromStdString(kv::big5::toUtf8(kv::text::rtrim(stored))); }

// A drop-down over a list of texts whose entry text the user may also type:
// the bound character field takes the chosen entry or the typed text (at
// most the field's bytes), and shows a stored text that is no entry as it
// stands.  Typing is possible only while the form takes input.
class typedcombo : public framework::combo {
 public:
  typedcombo(QWidget* parent, const QString& name, int bytes) : combo(parent, name) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    lineEdit()->setValidator(new framework::Big5WidthValidator(bytes, this));
    connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString& text) {
      if (!updating_) writeField(this, kv::Value::text(kv::big5::fromUtf8(text.toStdString())));
    });
  }
  void refreshControl() override {
    combo::refreshControl();
    updating_ = true;
    if (auto v = readField(this); v && v->kind() == kv::Value::Kind::kText) setEditText(q(v->asText()));
    lineEdit()->setReadOnly(!inputAllowed(this));
    updating_ = false;
  }
};

// The read-only name box beside the supplier-category list: the name of the
// category whose code equals the case's code (empty when none has it),
// shown anew with every refresh of the form.
class supplierecho : public framework::slabel, public framework::BoundControl {
 public:
  supplierecho(QWidget* parent, const QString& name) : slabel(parent, name) {
    setFrameShape(QFrame::StyledPanel);
    setMinimumWidth(160);
    clear();
  }
  void refreshControl() override {
    framework::stdforms* form = framework::formOf(this);
    std::optional<kv::Value> code = readField(this);
    const bool known = form && form->workspace() && code && code->kind() == kv::Value::Kind::kText;
    setText(known ? q(supplierCategoryName(*form->workspace(), code->asText())) : QString());
  }
};

// A caption `Slabel<n>` with its control, as one cell of the form's grid.
QWidget* captioned(QWidget* parent, int n, const QString& caption, QWidget* box) {
  return catalog::captioned(parent, caption, box, {}, QStringLiteral("Slabel%1").arg(n));
}

}  // namespace

wkwayform::wkwayform(shell::RuntimeContext& ctx, kv::Environment* env, QWidget* parent)
    : stdforms(ctx, QStringLiteral("wkway"), parent), env_(env) {
  setWindowTitle(QStringLiteral("參考客服資料建立系統"));
}

wkwayform::~wkwayform() = default;

framework::cmdmenu* wkwayform::bar() const { return findChild<framework::cmdmenu*>(QStringLiteral("Cmdmenu1")); }

QString wkwayform::supplierName() const { return supplierName_->text(); }

void wkwayform::createControls() {
  // A database or table that does not open keeps the form from opening.
  env_ = &useRunEnvironment(env_, {"QZ"});
  kv::Workspace& ws = usePrivateWorkspace(env_);
  refuseOpening(openWkwayTables(ws));
  framework::usePhraseWindow(*this);

  auto* grid = new QGridLayout;
  auto* key = new framework::fgetkey(this, QStringLiteral("Fgetkey1"));
  key->setCaption(QStringLiteral("序        號"));
  key->bind(kWkwayAlias, "wayno");
  framework::LookupProps& p = key->props();
  p.pshowform = "seekwkway";
  p.pshowselect = kWkwayAlias;
  p.pshoworder = kWkwayOrder;
  p.pshowkey = "wayno";
  p.pmainkey = true;
  grid->addWidget(key, 0, 0);

  auto* date = new framework::getkey(this, QStringLiteral("Getkey1"));
  date->setCaption(QStringLiteral("日        期"));
  date->bind(kWkwayAlias, "datadate");
  framework::scmdbtn* calendar = calendarButton(this);
  connect(calendar, &QPushButton::clicked, this, &wkwayform::openCalendar);
  auto* dateRow = new QHBoxLayout;
  dateRow->addWidget(date, 1);
  dateRow->addWidget(calendar);
  grid->addLayout(dateRow, 0, 1);

  supplier_ = new framework::combo(this, QStringLiteral("Combo1"));
  supplier_->bind(kWkwayAlias, "supkindno");
  for (const SupplierCategory& c : supplierCategories(ws))
    supplier_->addEntry(q(c.code) + QStringLiteral("  ") + q(c.name), c.code);
  supplier_->installEventFilter(this);
  // A chosen category shows its name at once; leaving the list does too.
  connect(supplier_, &QComboBox::activated, this, [this] { supplierLeft(); });
  grid->addWidget(captioned(this, 2, QStringLiteral("廠商類別"), supplier_), 1, 0);
  auto* echo = new supplierecho(this, QStringLiteral("Skindname"));
  echo->bind(kWkwayAlias, "supkindno");
  supplierName_ = echo;
  grid->addWidget(supplierName_, 1, 1);

  const std::pair<const char*, const char*> levels[] = {
      {"大  分  類", "bkindno"}, {"中  分  類", "mkindno"}, {"細  分  類", "skindno"}};
  for (int level = 1; level <= 3; ++level) {
    const auto& [caption, field] = levels[level - 1];
    auto* list = new typedcombo(this, QStringLiteral("Combo%1").arg(level + 1), 40);
    list->bind(kWkwayAlias, field);
    for (const std::string& text : serviceCategories(ws, level)) list->addEntry(q(text), text);
    grid->addWidget(captioned(this, level + 2, QString::fromUtf8(caption), list), 1 + level, 0, 1, 2);
  }

  auto* title = new framework::getkey(this, QStringLiteral("Getkey2"));
  title->setCaption(QStringLiteral("標        題"));
  title->bind(kWkwayAlias, "wkmain");
  title->setPenablephrase(true);
  grid->addWidget(title, 5, 0, 1, 2);
  auto memo = [this](const char* name, const char* field) {
    auto* m = new framework::textget(this, QString::fromLatin1(name));
    m->bind(kWkwayAlias, field);
    m->penablephrase = true;
    return m;
  };
  grid->addWidget(captioned(this, 6, QStringLiteral("問題描述"), memo("Textget1", "askmemo")), 6, 0, 1, 2);
  grid->addWidget(captioned(this, 7, QStringLiteral("解決描述"), memo("Textget2", "wksos")), 7, 0, 1, 2);

  auto* cmd = new framework::cmdmenu(this, QStringLiteral("Cmdmenu1"));
  cmd->config().ptablename = kWkwayAlias;
  cmd->config().pmainfield = "wayno";
  cmd->button(BarButton::kPrint)->hide();
  cmd->button(BarButton::kPrint)->setEnabled(false);
  cmd->setAction(BarButton::kSave, [this] { saveItem(); });
  cmd->setAction(BarButton::kSearch, [this] { positionOn(caseQuery ? caseQuery() : runCaseQuery(ctx(), *workspace(), this)); });
  auto* nav = new framework::fpointer(this, QStringLiteral("Fpointer1"));
  nav->config().ptablename = kWkwayAlias;
  nav->config().pmainkey = "wayno";
  nav->browseAction = [this] { positionOn(caseBrowse ? caseBrowse() : runCaseBrowse(ctx(), *workspace(), this)); };

  // The help bar: no help topic on this form; calculator and calendar.
  auto* help = new framework::fhelp(this, QStringLiteral("Fhelp1"));

  auto* box = new QVBoxLayout(this);
  box->addLayout(grid);
  box->addWidget(cmd);
  box->addWidget(nav);
  box->addWidget(help);
}

bool wkwayform::eventFilter(QObject* watched, QEvent* e) {
  if (watched == supplier_ && e->type() == QEvent::FocusOut) supplierLeft();
  return stdforms::eventFilter(watched, e);
}

void wkwayform::supplierLeft() { static_cast<supplierecho*>(supplierName_)->refreshControl(); }

void wkwayform::positionOn(const std::string& wayno) { positionFormOn(*this, kWkwayAlias, wayno, kWaynoWidth); }

void wkwayform::saveItem() {
  kv::Cursor* wkway = workspace() ? workspace()->cursor(kWkwayAlias) : nullptr;
  if (!wkway) return;
  // The number's check holds the table's lock through the commit only: the
  // save's question afterwards waits for the user with nothing locked.
  const kv::LockWait wait = workspace()->lockWait();
  kv::Result<std::string> refused = saveCase(
      ctx(), *wkway, pcondflag() == framework::kAdding, [this] { bar()->defaultAction(BarButton::kSave); },
      &bar()->config(), &wait);
  if (!refused.ok()) {
    ctx().msgbox("W" + refused.status().message());
    return;
  }
  if (!refused->empty()) {
    // Still adding: the number can be changed and the case saved again.
    ctx().msgbox(*refused);
    focusKeyBox();
  }
}

// A case without a date takes the working date before the calendar opens
// on it.
void wkwayform::openCalendar() {
  kv::Cursor* wkway = workspace() ? workspace()->cursor(kWkwayAlias) : nullptr;
  if (!wkway || wkway->eof() || !framework::takesInput(pcondflag())) return;
  (void)fillCreationDate(*wkway, ctx()._xToday);
  pickRowDate(*this, *wkway, runCalendar);
}

void registerWkwayForms(shell::FormRegistry& forms, kv::Environment* env) {
  forms.add("wkway", [env](shell::RuntimeContext& ctx, const std::vector<std::string>& args, QWidget* parent) {
    auto* f = new wkwayform(ctx, env, parent);
    f->create(args);
    return static_cast<QWidget*>(f);
  });
}

}  // namespace kv::catalog
