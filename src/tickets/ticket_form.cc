#include "tickets/ticket_form.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QTableWidget>
#include <QTimer>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include "customers/customer_record.h"
#include "customers/customer_windows.h"
#include "engine/big5.h"
#include "engine/cursor.h"
#include "engine/dbc.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/cmdmenu.h"
#include "framework/controls.h"
#include "framework/dialog_parts.h"
#include "framework/fgetkey.h"
#include "framework/fhelp.h"
#include "framework/fpointer.h"
#include "framework/grid_logic.h"
#include "framework/xbrowse.h"
#include "tickets/kb_picker.h"
#include "tickets/side_windows.h"
#include "tickets/ticket_query_windows.h"
#include "shell/form_registry.h"
#include "shell/window_registry.h"
#include "tickets/tickets.h"

namespace kv::tickets {

using namespace kv::framework;

namespace {

QString q(const std::string& stored) { return QString::fromStdString(big5::toUtf8(text::rtrim(stored))); }

std::string textOf(kv::Cursor* c, const char* field) {
  auto v = c ? c->get(field) : Result<Value>(Code::kInvalid, "");
  return v.ok() && v.value().kind() == Value::Kind::kText ? v.value().asText() : std::string();
}

// A read-only box that shows a field of the current ticket's customer (or
// of the coded row of a list), looked up at every refresh of the form.  It
// takes the focus (the jump buttons and F5 move there) but never input.
class EchoBox : public QLineEdit, public BoundControl {
 public:
  // Shows `field` of the row of table `alias` (order by its code) whose code
  // equals the ticket field `codeField`.
  EchoBox(QWidget* parent, const QString& name, std::string alias, std::string codeField, std::string field)
      : QLineEdit(parent), alias_(std::move(alias)), code_(std::move(codeField)), field_(std::move(field)) {
    setObjectName(name);
    setReadOnly(true);
  }
  void refreshControl() override {
    stdforms* f = formOf(this);
    kv::Workspace* ws = f ? f->workspace() : nullptr;
    kv::Cursor* h = ws ? ws->cursor(kHeaderAlias) : nullptr;
    kv::Cursor* t = ws ? ws->cursor(alias_) : nullptr;
    QString shown;
    if (h && t && !h->eof()) {
      const std::string code = textOf(h, code_.c_str());
      if (!text::trim(code).empty()) {
        auto found = t->seek({Value::text(code)}, false);
        if (found.ok() && found.value()) {
          auto v = t->get(field_);
          if (v.ok() && v.value().kind() == Value::Kind::kDate) {
            const Date d = v.value().asDate();
            shown = d.isEmpty() ? QString()
                                : QString::fromStdString(shell::dateText(d, shell::dateOrderOf(f->ctx().getmark(31, 1))));
          } else if (v.ok()) {
            shown = v.value().kind() == Value::Kind::kText ? q(v.value().asText())
                                                           : QString::fromStdString(v.value().toString());
          }
        }
      }
    }
    setText(shown);
  }

 private:
  std::string alias_, code_, field_;
};

// `lookmki` / `lookski`: the level-2 or level-3 categories in a grid headed
// "中分類" or "細分類"; a double-click, Enter or OK returns the value, the
// quit button 10 blanks.  Both form sets are named `lookctm`.
class lookkind : public stdforms {
 public:
  lookkind(shell::RuntimeContext& ctx, int level, std::vector<std::string> values, QWidget* parent)
      : stdforms(ctx, QStringLiteral("lookctm"), parent), level_(level), values_(std::move(values)) {
    setWindowTitle(QString::fromUtf8(level == 2 ? "中分類瀏覽視窗" : "細分類瀏覽視窗"));
    setModal(true);
    state().pcondflag = kEditing;
  }
  std::string result = std::string(10, ' ');

 protected:
  void createControls() override {
    auto* l = new QGridLayout(this);
    auto* grid = new QTableWidget(static_cast<int>(values_.size()), 2, this);
    grid->setObjectName(QStringLiteral("Grid1"));
    grid->setHorizontalHeaderLabels({QString::fromUtf8(level_ == 2 ? "中分類" : "細分類"), QString::fromUtf8("客戶名稱")});
    grid->setColumnHidden(1, true);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->horizontalHeader()->setStretchLastSection(true);
    for (size_t i = 0; i < values_.size(); ++i) grid->setItem(static_cast<int>(i), 0, new QTableWidgetItem(q(values_[i])));
    l->addWidget(grid, 0, 0, 1, 2);
    auto pick = [this, grid] {
      const int r = grid->currentRow();
      if (r >= 0 && r < static_cast<int>(values_.size())) result = values_[static_cast<size_t>(r)];
      accept();
    };
    connect(grid, &QTableWidget::cellDoubleClicked, this, pick);
    connect(grid, &QTableWidget::cellActivated, this, pick);
    okQuitButtons(this, l, 1, 0, pick, [this] { reject(); });
  }

 private:
  int level_;
  std::vector<std::string> values_;
};

// Runs `action` on a key press of `key`; the key is consumed when the action
// says it acted.
class KeyFilter : public QObject {
 public:
  KeyFilter(QObject* parent, int key, std::function<bool()> action)
      : QObject(parent), key_(key), action_(std::move(action)) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == key_ && action_()) return true;
    return QObject::eventFilter(o, e);
  }

 private:
  int key_;
  std::function<bool()> action_;
};

// Runs `action` when the watched box is clicked.
class ClickFilter : public QObject {
 public:
  ClickFilter(QObject* parent, std::function<void()> action) : QObject(parent), action_(std::move(action)) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) action_();
    return QObject::eventFilter(o, e);
  }

 private:
  std::function<void()> action_;
};

}  // namespace

// What the controller asks of the window: the command bar's buttons, the
// navigator, the refresh and the next new ticket.
class TicketForm::Host : public BarHost {
 public:
  explicit Host(TicketForm& f) : f_(f) {}
  void refreshForm() override { f_.refreshForm(); }
  void setButtons(const std::vector<std::string>& codes) override { f_.bar_->onoffcmd(codes); }
  void navigator(const std::vector<std::string>& codes) override { f_.bar_->onoffpor(codes); }
  void navigatorOff() override {
    if (f_.nav_) f_.nav_->setAllEnabled(false);
  }
  void focusKeyBox() override { f_.focusKeyBox(); }
  void pressNew() override { f_.bar_->press(BarButton::kNew); }
  void pressEdit() override { f_.bar_->press(BarButton::kEdit); }
  void hideDenied(BarButton) override {}

 private:
  TicketForm& f_;
};

TicketForm::TicketForm(shell::RuntimeContext& ctx, kv::Environment* env, QWidget* parent)
    : stdforms(ctx, QStringLiteral("qzcrm"), parent), env_(env) {
  setWindowTitle(QString::fromUtf8(kTicketCaption));
  setModal(false);
}

TicketForm::~TicketForm() {
  controller_.reset();
  if (workspace()) workspace()->closeAll();
}

// The lists and code tables the form's workspace holds, each in its order.
void TicketForm::openLists() {
  kv::Workspace& ws = *workspace();
  const std::pair<const char*, const char*> tables[] = {
      {"qz!supkind", "supkinds"},   {"qz!ctmsource", "ctmsourcen"}, {"qz!ctmgrade", "ctmgraden"},
      {"qz!sktype", "sktypen"},     {"qz!payment", "paymentn"},     {"qz!sectype", "sectypen"},
      {"qz!wkcond", "wkcondn"},     {"qz!gtype", "gtypen"},         {"qz!sendtype", "sendtypen"},
      {"qz!crbkind", "crbkindn"},   {"qz!crmkind", "crmkindn"},     {"qz!crskind", "crskindn"},
      {"qz!ctmarea", "ctmarean"},   {"yq!sales", "salesn"}};
  for (const auto& [table, tag] : tables) {
    kv::OpenOptions o;
    o.order = tag;
    auto c = ws.useTable(table, o);
    if (!c.ok()) refuseOpening(c.status());
  }
  (void)ws.select(kHeaderAlias);
}

// The combos' entries from the open lists: a coded list shows code and name
// and stores the code; a text list stores its text cut to the ticket
// field's width (the delivery method keeps 12 of its 40 characters) and
// shows what is stored.
void TicketForm::buildLists() {
  kv::Workspace& ws = *workspace();
  kv::Cursor* header = ws.cursor(kHeaderAlias);
  struct List {
    const char* combo;
    const char* alias;
    const char* code;  // null: the list's texts are stored
    const char* name;
  };
  const List lists[] = {
      {"Combo5", "supkind", "supkindno", "skindname"}, {"Combo4", "ctmsource", "csno", "csname"},
      {"Combo1", "sales", "salesno", "salesname"},     {"Combo2", "ctmgrade", "gradeno", "gradename"},
      {"Combo3", "payment", nullptr, "payment"},       {"Combo6", "sktype", "skno", "skname"},
      {"Combo7", "sectype", nullptr, "secname"},       {"Combo8", "gtype", nullptr, "gtypename"},
      {"Combo9", "sales", "salesno", "salesname"},     {"Combo10", "wkcond", nullptr, "wkname"},
      {"Combo11", "sendtype", nullptr, "sendtype"},    {"Combo12", "crbkind", nullptr, "bkindno"},
  };
  for (const List& l : lists) {
    auto* box = findChild<combo*>(QString::fromLatin1(l.combo));
    kv::Cursor* c = ws.cursor(l.alias);
    if (!box || !c) continue;
    box->addEntry(QString(), std::string());
    size_t width = 0;
    if (header) {
      const int i = header->fieldIndex(box->boundField());
      if (i >= 0) width = static_cast<size_t>(header->fields()[static_cast<size_t>(i)].width);
    }
    for (Status st = c->goTop(); st.ok() && !c->eof(); st = c->skip(1)) {
      const std::string name = textOf(c, l.name);
      if (l.code) {
        const std::string code = textOf(c, l.code);
        box->addEntry(q(code) + "  " + q(name), code);
      } else {
        const std::string stored = width > 0 ? text::cut(name, width) : name;
        box->addEntry(q(stored), stored);
      }
    }
  }
}

void TicketForm::createControls() {
  const TicketMasks masks = loadTicketMasks(ctx());
  // The inventory database is the linked product's own when linked.
  env_ = &useRunEnvironment(env_, {"QZ", "YQ"});
  // The dialog twin works in its opener's workspace.
  kv::Workspace& ws = workspace() ? *workspace() : usePrivateWorkspace(env_);
  refuseOpening(openTicketCursors(ws));
  openLists();

  auto* grid = new QGridLayout;
  int row = 0;
  auto place = [&](QWidget* w, int col, int span = 1) { grid->addWidget(w, row, col, 1, span); };
  auto field = [&](const char* name, const char* caption, const char* f, int col, int span = 1) {
    auto* g = new getkey(this, QString::fromLatin1(name));
    g->setCaption(QString::fromUtf8(caption));
    g->bind(kHeaderAlias, f);
    place(g, col, span);
    return g;
  };
  auto echo = [&](const char* name, const char* caption, const char* alias, const char* code, const char* f, int col) {
    auto* box = new QWidget(this);
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    auto* label = new slabel(box);
    label->setText(QString::fromUtf8(caption));
    l->addWidget(label);
    l->addWidget(new EchoBox(box, QString::fromLatin1(name), alias, code, f));
    place(box, col);
  };
  auto list = [&](const char* name, const char* caption, const char* f, int col) {
    auto* box = new QWidget(this);
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    auto* label = new slabel(box);
    label->setText(QString::fromUtf8(caption));
    auto* c = new combo(box, QString::fromLatin1(name));
    c->bind(kHeaderAlias, f);
    l->addWidget(label);
    l->addWidget(c, 1);
    place(box, col);
    return c;
  };
  // A box under (or, `beside`, after) its own caption label.
  auto captioned = [&](QWidget* w, const char* labelName, const char* caption, int col, int span = 1,
                       bool beside = false) {
    auto* box = new QWidget(this);
    QBoxLayout* l = beside ? static_cast<QBoxLayout*>(new QHBoxLayout(box)) : new QVBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    auto* label = new slabel(box, QString::fromLatin1(labelName));
    label->setText(QString::fromUtf8(caption));
    w->setParent(box);
    l->addWidget(label);
    l->addWidget(w, 1);
    place(box, col, span);
    return label;
  };

  auto* number = new fgetkey(this, QStringLiteral("Fgetkey1"));
  number->setCaption(QString::fromUtf8("服務單號"));
  number->bind(kHeaderAlias, "tradeno");
  number->props().pshowform = "seekqzcrm";
  number->props().pshowselect = "qzcrm";
  number->props().pshoworder = "qzcrmn";
  number->props().pshowkey = "tradeno";
  number->props().pshowrow = 4;
  number->props().pmainkey = true;
  place(number, 0);
  auto* date = field("Getkey1", "服務日期", "tradedate", 1);
  field("Getkey2", "服務時間", "tradetime", 2);
  auto* calendar = new scmdbtn(this, QStringLiteral("Scmdbtn1"));
  calendar->setText(QStringLiteral("..."));
  grid->addWidget(calendar, row, 4);
  auto* order = field("Getkey14", "訂單單號", "salcno", 3);
  order->setEnabled(false);
  ++row;
  auto* customer = new fgetkey(this, QStringLiteral("Fgetkey2"));
  customer->setCaption(QString::fromUtf8("客戶代號"));
  customer->bind(kHeaderAlias, "ctmno");
  customer->props().pshowform = "seekqzctm";
  customer->props().pshowselect = "qzctm";
  customer->props().pshoworder = "qzctmn";
  customer->props().pshowkey = "ctmno";
  customer->props().pshowrow = 4;
  customer->props().pshowcol = 20;
  place(customer, 0);
  echo("Getkey3", "客戶名稱", "qzctm", "ctmno", "ctmname", 1);
  echo("Getkey8", "電話", "qzctm", "ctmno", "tel1", 2);
  echo("Getkey11", "行動", "qzctm", "ctmno", "motel2", 3);
  ++row;
  echo("Getkey7", "客戶地址", "qzctm", "ctmno", "addressc", 0);
  echo("Getkey4", "E-MAIL", "qzctm", "ctmno", "email", 1);
  echo("Getkey9", "傳真", "qzctm", "ctmno", "fax1", 2);
  echo("Getkey13", "生        日", "qzctm", "ctmno", "birthdate", 3);
  ++row;
  auto* find = new scmdbtn(this, QStringLiteral("Scmdbtn2"));
  find->setCaption(QString::fromUtf8("查客戶基本資料"));
  find->setToolTip(QString::fromUtf8("按此鍵可查詢客戶資料"));
  place(find, 0);
  auto* addCustomer = new scmdbtn(this, QStringLiteral("Scmdbtn4"));
  addCustomer->setCaption(QString::fromUtf8("新增客戶資料"));
  addCustomer->setToolTip(QString::fromUtf8("按此鍵可線上新增會員資料"));
  addCustomer->setVisible(ctx().getmark(286, 1) != "1");
  place(addCustomer, 1);
  auto* callout = new chkbox(this, QStringLiteral("Chkbox1"));
  callout->setText(QStringLiteral("CALL OUT"));
  callout->bind(kHeaderAlias, "pmark");
  place(callout, 2);
  auto* closed = new opkey(this, QStringLiteral("Opkey1"), 2);
  closed->option(1)->setText(QString::fromUtf8("完服"));
  closed->option(2)->setText(QString::fromUtf8("未完服"));
  closed->bind(kHeaderAlias, "closemk");
  // The two choices side by side, one line high.
  if (auto* l = qobject_cast<QBoxLayout*>(closed->layout())) {
    l->setDirection(QBoxLayout::LeftToRight);
    l->setContentsMargins(4, 0, 4, 0);
  }
  place(closed, 3);
  ++row;
  // Leaving either code list shows the chosen code's name beside it.
  for (combo* c : {list("Combo5", "廠商類別", "supkindno", 0), list("Combo4", "客戶來源", "csno", 2)})
    connect(c, &QComboBox::activated, this, [this] { refreshForm(); });
  echo("Getkey6", "名稱", "supkind", "supkindno", "skindname", 1);
  echo("Getkey10", "名稱", "ctmsource", "csno", "csname", 3);
  ++row;
  list("Combo1", "處理人員", "salesno", 0);
  list("Combo2", "會員等級", "gradeno", 1);
  list("Combo3", "付款方式", "payment", 2);
  list("Combo6", "膚        質", "skno", 3);
  ++row;
  list("Combo7", "時        段", "secname", 0);
  list("Combo8", "改善情況", "gtypename", 1);
  list("Combo9", "轉        交", "tsalesno", 2);
  list("Combo10", "處理狀況", "wkname", 3);
  ++row;
  auto* problem = new slabel(this, QStringLiteral("Slabel16"));
  problem->setText(QString::fromUtf8("問題說明"));
  place(problem, 1);
  ++row;
  list("Combo11", "送貨方式", "sendtype", 0);
  list("Combo12", "大分類", "bkindno", 1);
  auto* level2 = new getkey(this, QStringLiteral("Getkey16"));
  level2->bind(kHeaderAlias, "mkindno");
  level2->label()->hide();
  captioned(level2, "Slabel14", "中分類", 2, 1, true);
  auto* level3 = new getkey(this, QStringLiteral("Getkey15"));
  level3->bind(kHeaderAlias, "skindno");
  level3->label()->hide();
  captioned(level3, "Slabel15", "細分類", 3, 1, true);
  for (auto [box, level] : {std::pair<getkey*, int>{level2, 2}, std::pair<getkey*, int>{level3, 3}}) {
    QLineEdit* text = box->findChild<QLineEdit*>();
    if (!text) continue;
    const int lv = level;
    text->installEventFilter(new ClickFilter(text, [this, lv] {
      if (!takesInput(pcondflag())) return;
      auto choices = controller_->categoryChoices(lv);
      if (!choices.ok()) return;
      lookkind picker(ctx(), lv, choices.value(), this);
      picker.create();
      picker.exec();
      (void)controller_->setCategory(lv, picker.result);
    }));
  }
  ++row;
  auto* ask = new textget(this, QStringLiteral("Textget1"));
  ask->bind(kHeaderAlias, "askmemo");
  captioned(ask, "Slabel1", "問題描述", 0, 2);
  auto* answer = new textget(this, QStringLiteral("Textget2"));
  answer->bind(kHeaderAlias, "ansmemo");
  captioned(answer, "Slabel2", "解決方式", 2, 2);
  // Four lines at the least; a larger window gives them room (the goods
  // lines take the more of it).
  for (textget* memo : {ask, answer}) {
    memo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    memo->setMinimumHeight(memo->fontMetrics().lineSpacing() * 4 + 2 * memo->frameWidth() + 8);
  }
  grid->setRowStretch(row, 1);
  ++row;
  auto* remark = field("Getkey5", "解決補充", "remark", 0, 2);
  remark->setPenablephrase(true);
  auto* udf = field("Getkey17", "自定備註", "udfkey1", 2);
  udf->setPenablephrase(true);
  field("Getkey12", "處理時間", "fixtime", 3);
  ++row;
  grid_ = new xbrowse(this, QStringLiteral("Xbrowse1"));
  grid_->pbrowselect = kItemsAlias;
  grid_->pbrowmark = ctx().getmark(296, 1) == "1" ? "110110101" : "110110100";
  // Shown-only columns: the goods' name followed by the line's remark, the
  // goods' unit, and the line total rounded to the amount decimals.
  kv::Workspace* items = workspace();
  auto goodsField = [items](kv::Cursor& line, const char* field) -> std::string {
    kv::Cursor* goods = items->cursor("goods");
    auto code = line.get("goodno");
    if (!goods || !code.ok() || kv::text::trim(code->asText()).empty()) return {};
    auto found = goods->seek({code.value()}, true);
    if (!found.ok() || !found.value()) return {};
    auto v = goods->get(field);
    return v.ok() && v->kind() == Value::Kind::kText ? v->asText() : std::string();
  };
  const int amountDecimals = ticketDecimals(ctx()).amount;
  auto decimalOf = [](kv::Cursor& c, const char* field) {
    auto v = c.get(field);
    return v.ok() && v->kind() == Value::Kind::kDecimal ? v->asDecimal() : Decimal();
  };
  GridColumn nameCol{QString::fromUtf8("貨品名稱"), "", [goodsField](kv::Cursor& line) {
                    auto rem = line.get("rem");
                    return Value::text(kv::text::trim(goodsField(line, "goodname")) +
                                       (rem.ok() && rem->kind() == Value::Kind::kText ? rem->asText() : std::string()));
                  }};
  GridColumn unitCol{QString::fromUtf8("單位"), "", [goodsField](kv::Cursor& line) {
                    return Value::text(goodsField(line, "unit"));
                  }};
  GridColumn totalCol{QString::fromUtf8("總價"), "", [decimalOf, amountDecimals](kv::Cursor& line) {
                     return Value::decimal(
                         (decimalOf(line, "saleprice") * decimalOf(line, "tradeqty")).round(amountDecimals));
                   }};
  totalCol.mask = masks.amount;
  std::vector<GridColumn> columns = {{QString::fromUtf8("項次"), "line_no"},
                                     {QString::fromUtf8("貨品代號"), "goodno"},
                                     nameCol,
                                     {QString::fromUtf8("預交日期"), "shipdate"},
                                     {QString::fromUtf8("數量"), "tradeqty", {}, masks.qty},
                                     unitCol,
                                     {QString::fromUtf8("單價"), "saleprice", {}, masks.price},
                                     totalCol};
  if (ctx().getmark(288, 1) != "0") columns.push_back({QString::fromUtf8("標準成本"), "cost", {}, masks.price});
  grid_->setSource(kItemsAlias, columns);
  LookupProps goods;
  goods.pshowform = "seekgood";
  goods.pshowselect = "goods";
  goods.pshoworder = "goodn";
  goods.pshowkey = "goodno";
  grid_->setCodeEditor(2, goods);
  // A right-click on a goods name opens the line remark of that line.
  grid_->grid()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(grid_->grid(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    const QModelIndex cell = grid_->grid()->indexAt(at);
    if (!cell.isValid() || cell.column() != 2) return;
    if (kv::Cursor* line = workspace()->cursor(kItemsAlias)) (void)gotoRowNumber(*line, cell.row() + 1);
    openLineRemark();
  });
  place(grid_, 0, 5);
  {
    // Seven goods lines in view at the least, more in a larger window.
    QTableView* lines = grid_->grid();
    const int header = lines->horizontalHeader()->sizeHint().height();
    lines->setMinimumHeight(header + 7 * lines->verticalHeader()->defaultSectionSize() + 2 * lines->frameWidth() +
                            lines->horizontalScrollBar()->sizeHint().height());
  }
  grid->setRowStretch(row, 2);
  ++row;
  // The totals: shown only, with the amount mask; the cost total and its
  // label only when setting 288 is "1".
  auto* total = new snumbox(this, QStringLiteral("Stextbox2"), masks.amount, true);
  total->bind(kHeaderAlias, "tamount");
  captioned(total, "Slabel3", "金額總計", 0, 1, true);
  auto* cost = new snumbox(this, QStringLiteral("Stextbox1"), masks.amount, true);
  cost->bind(kHeaderAlias, "costamo");
  captioned(cost, "Slabel4", "成本總計", 1, 1, true)->parentWidget()->setVisible(ctx().getmark(288, 1) == "1");
  ++row;
  // The buttons of the side functions.
  const std::pair<const char*, const char*> sideButtons[] = {
      {"Scmdbtn3", "預約客服"}, {"Scmdbtn10", "客服歷史記錄"}, {"Scmdbtn11", "銷貨記錄"}, {"Scmdbtn12", "訂購記錄"},
      {"Scmdbtn13", "帳款記錄"}, {"Scmdbtn14", "轉訂單"},     {"Scmdbtn15", "問題參考客服"}};
  auto* side = new QWidget(this);
  auto* sideLayout = new QHBoxLayout(side);
  sideLayout->setContentsMargins(0, 0, 0, 0);
  for (const auto& [name, caption] : sideButtons) {
    auto* b = new scmdbtn(side, QString::fromLatin1(name));
    b->setCaption(QString::fromUtf8(caption));
    sideLayout->addWidget(b);
  }
  auto sideButton = [side](const char* name) { return side->findChild<scmdbtn*>(QString::fromLatin1(name)); };
  // "預約客服": a new open ticket for the customer on a chosen day.
  connect(sideButton("Scmdbtn3"), &QPushButton::clicked, this, [this] {
    BookingOptions how;
    how.where = {ctx().startFolder + "/data", ctx().startFolder + "/data"};
    how.numbering.lockWait = shell::counterLockWait(ctx());
    (void)bookFromTicketForm(*this, how, Date::today());
  });
  // The customer's history, in any state.
  const std::pair<const char*, HistoryKind> histories[] = {{"Scmdbtn10", HistoryKind::kTickets},
                                                          {"Scmdbtn11", HistoryKind::kSales},
                                                          {"Scmdbtn12", HistoryKind::kOrders},
                                                          {"Scmdbtn13", HistoryKind::kPayments}};
  for (const auto& [name, kind] : histories)
    connect(sideButton(name), &QPushButton::clicked, this, [this, k = kind] { showCustomerHistory(*this, k); });
  // "轉訂單": the conversion into a sales order (the dialog twin saves first).
  connect(sideButton("Scmdbtn14"), &QPushButton::clicked, this, [this] { pressConvert(); });
  // "問題參考客服": the knowledge-base picker fills problem and solution.
  connectKnowledgeButton(*this, sideButton("Scmdbtn15"), [this] { host_->refreshForm(); });
  place(side, 0, 5);
  ++row;

  // The help bar and the jump buttons share one line, and so do the
  // navigator and the command bar, so that the form stays within the
  // screen's width.
  auto* helpRow = new QWidget(this);
  auto* helpLayout = new QHBoxLayout(helpRow);
  helpLayout->setContentsMargins(0, 0, 0, 0);
  auto* help = new fhelp(helpRow, QStringLiteral("Fhelp1"));
  help->ptopic = "CH13";
  helpLayout->addWidget(help);
  helpLayout->addStretch(1);
  // Jump buttons: an access letter moves the focus where it can go.
  auto* jumps = new QWidget(helpRow);
  auto* jumpLayout = new QHBoxLayout(jumps);
  jumpLayout->setContentsMargins(0, 0, 0, 0);
  struct Jump {
    const char* name;
    char key;
    const char* tip;
    const char* target;
  };
  const Jump jumpList[] = {{"Scmdbtn5", 'T', "移至客戶代號", "Fgetkey2"}, {"Scmdbtn6", 'V', "移至帳款月份", "Getkey8"},
                           {"Scmdbtn7", 'H', "移至銷貨日期", "Getkey1"},  {"Scmdbtn8", 'G', "移至貨品明細", "Xbrowse1"},
                           {"Scmdbtn9", 'W', "移至稅金", "Stextbox1"}};
  for (const Jump& j : jumpList) {
    auto* b = new scmdbtn(jumps, QString::fromLatin1(j.name));
    b->setCaption(QString(), QChar(j.key));
    b->setToolTip(QString::fromUtf8(j.tip));
    b->setFocusPolicy(Qt::NoFocus);
    jumpLayout->addWidget(b);
    const QString target = QString::fromLatin1(j.target);
    connect(b, &QPushButton::clicked, this, [this, target] {
      QWidget* w = findChild<QWidget*>(target);
      if (!w) return;
      if (auto* box = w->findChild<QLineEdit*>()) w = box;
      auto* table = w == grid_ ? grid_->grid() : nullptr;
      if (table) w = table;
      if (!w->isEnabled() || !w->isVisible() || w->focusPolicy() == Qt::NoFocus) return;
      w->setFocus(Qt::ShortcutFocusReason);
      // The goods lines: the first column of the current line.
      if (table && table->currentIndex().isValid())
        table->setCurrentIndex(table->model()->index(table->currentIndex().row(), 0));
    });
  }
  helpLayout->addWidget(jumps);
  place(helpRow, 0, 5);
  ++row;
  auto* barRow = new QWidget(this);
  auto* barLayout = new QHBoxLayout(barRow);
  barLayout->setContentsMargins(0, 0, 0, 0);
  nav_ = new fpointer(barRow, QStringLiteral("Fpointer1"));
  nav_->config().ptablename = kHeaderAlias;
  nav_->config().pitemtables[0] = kItemsAlias;
  nav_->config().potom = true;
  nav_->config().pviewdbf = true;
  nav_->config().pmainkey = "tradeno";
  // The navigator's browse: the ticket browse lookqzcrmbrs; a picked ticket
  // is shown, otherwise the form stays where it was.
  nav_->browseAction = [this] {
    ctx().cTradeno = std::string(10, ' ');
    openTicketBrowse(ctx(), *workspace(), this);
    if (kv::text::trim(ctx().cTradeno).empty()) return;
    (void)controller_->showTicket(ctx().cTradeno);
    host_->refreshForm();
  };
  barLayout->addWidget(nav_);
  barLayout->addStretch(1);
  bar_ = new cmdmenu(barRow, QStringLiteral("Cmdmenu1"));
  barLayout->addWidget(bar_);
  place(barRow, 0, 5);
  setLayout(grid);

  host_ = std::make_unique<Host>(*this);
  TicketController::Options o;
  o.where = {ctx().startFolder + "/data", ctx().startFolder + "/data"};
  o.numbering.lockWait = shell::counterLockWait(ctx());
  controller_ = std::make_unique<TicketController>(ctx(), ws, state(), bar_->logic(), *host_, o);
  // "列印": the one-ticket print of the shown ticket (browse state, as the
  // bar's button sets enable it).
  bar_->setAction(BarButton::kPrint, [this] {
    if (pcondflag() != kBrowsing) return;
    if (openPrint) openPrint(controller_->numberShown());
  });
  // A step the files refuse says why (the save tells its own failures).
  auto tell = [this](const Status& st) {
    if (!st.ok()) ctx().msgbox("W" + st.message());
  };
  bar_->setAction(BarButton::kNew, [this, tell] {
    tell(controller_->newTicket());
    afterNewTicket();
  });
  bar_->setAction(BarButton::kEdit, [this, tell] { tell(controller_->editTicket()); });
  bar_->setAction(BarButton::kSave, [this] { (void)controller_->save(); });
  bar_->setAction(BarButton::kAbort, [this, tell] {
    tell(controller_->undo());
    host_->refreshForm();
  });
  bar_->setAction(BarButton::kDelete, [this] { (void)controller_->deleteTicket(); });
  // "調整": the log row, then the bar's own adjust (the adjustment window of
  // the form set).
  bar_->setAction(BarButton::kShow, [this] {
    controller_->adjust([this] { bar_->defaultAction(BarButton::kShow); });
    host_->refreshForm();
  });
  // "查詢": the ticket query window qzcrmsfmt.
  bar_->setAction(BarButton::kSearch, [this] {
    bar_->logic().doSearch([this] {
      (void)controller_->search([this] { openTicketQuery(ctx(), *workspace(), this); });
    });
  });

  if (auto* box = date->findChild<QLineEdit*>()) watchServiceDate(box);
  // The calendar sets the service date while adding or editing.
  connect(calendar, &QPushButton::clicked, this, [this] {
    kv::Cursor* h = controller_->header();
    if (!takesInput(pcondflag()) || !h || h->eof()) return;
    std::unique_ptr<QDialog> window(makeCalendarWindow(this, formColor(ctx())));
    if (auto* cal = window->findChild<QCalendarWidget*>()) {
      auto v = h->get("tradedate");
      if (v.ok() && v.value().kind() == Value::Kind::kDate && !v.value().asDate().isEmpty()) {
        const Date d = v.value().asDate();
        cal->setSelectedDate(QDate(d.year(), d.month(), d.day()));
      }
      connect(cal, &QCalendarWidget::clicked, window.get(), [h](QDate day) {
        if (auto d = Date::fromYmd(day.year(), day.month(), day.day())) (void)h->set("tradedate", Value::date(*d));
      });
    }
    window->exec();
    host_->refreshForm();
  });
  customer->text()->afterCheck = [this, customer] {
    return controller_->chooseCustomer(customer->text()->value(), false);
  };
  // "查客戶基本資料" and "新增客戶資料": the customer windows of the customer
  // records, in this workspace.
  connect(find, &QPushButton::clicked, this, [this, customer] {
    if (!takesInput(pcondflag())) return;
    kv::Cursor* ctm = workspace()->cursor("qzctm");
    const std::string no = customers::openCustomerQuery(ctx(), *workspace(), *ctm, customers::QueryWindow::kOutpcsfmt, {}, this);
    if (!text::trim(no).empty()) controller_->chooseCustomer(no, true);
    (void)workspace()->select(kHeaderAlias);
    host_->refreshForm();
    customer->text()->setFocus();
  });
  connect(addCustomer, &QPushButton::clicked, this, [this, customer] {
    if (pcondflag() != kAdding) return;
    kv::Cursor* ctm = workspace()->cursor("qzctm");
    customers::NewCustomerSave how;
    how.numbering.where = {ctx().startFolder + "/data", ctx().startFolder + "/data"};
    how.numbering.params.lockWait = shell::counterLockWait(ctx());
    how.numbering.params.workspace = workspace();
    how.today = Date::today();
    const std::string no = customers::openNewCustomer(ctx(), *workspace(), *ctm, how, {}, this);
    if (!text::trim(no).empty()) controller_->chooseCustomer(no, true);
    (void)workspace()->select(kHeaderAlias);
    host_->refreshForm();
    customer->text()->setFocus();
  });

  // The grid's own button "整批折數".
  auto* discount = new scmdbtn(grid_, QStringLiteral("Scmdbtn4"));
  discount->setCaption(QString::fromUtf8("整批折數"));
  discount->setToolTip(QString::fromUtf8("整批單價折數"));
  if (auto* l = grid_->layout()) l->addWidget(discount);
  connect(discount, &QPushButton::clicked, this, [this] {
    if (!takesInput(pcondflag())) return;
    getdiscrate dialog(ctx(), this);
    dialog.create();
    dialog.exec();
    (void)controller_->applyBatchDiscount(dialog.result);
  });

  // The goods-code cell left after an edit, changed or not: price and cost
  // from the goods again (the cost follows the goods while it is not
  // editable).
  if (QAbstractItemDelegate* code = grid_->grid()->itemDelegateForColumn(1))
    connect(code, &QAbstractItemDelegate::closeEditor, this, [this](QWidget* editor) {
      // The edited line, where the editor stands (the view may have moved
      // its current cell on already).
      const int row = editor ? grid_->grid()->indexAt(editor->geometry().center()).row() : -1;
      if (row < 0) return;
      QTimer::singleShot(0, this, [this, row] {
        kv::Cursor* line = controller_->items();
        if (!takesInput(pcondflag()) || !line || !gotoRowNumber(*line, row + 1).ok()) return;
        (void)controller_->leaveGoodsCell();
        (void)controller_->refreshTotals();
      });
    });
  // Cells changed in the grid: the goods code brings price and cost, the
  // quantity and price recompute the totals (after the edit has ended).
  connect(grid_->model(), &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& at) {
    const int col = at.column();
    if (col == 2 || col == 5 || col == 7) return;  // the shown-only columns follow the line
    QTimer::singleShot(0, this, [this, col] {
      if (!takesInput(pcondflag())) return;
      if (col == 1) (void)controller_->leaveGoodsCell();
      if (col == 6) controller_->leavePriceCell();
      (void)controller_->refreshTotals();
    });
  });
  // Entering a cell of a line numbered 0 numbers it by its row (any cell,
  // not only the line-number cell, so that a line added by moving down
  // takes its place in the order too); F5 in the first column moves to the
  // telephone.
  connect(grid_->grid()->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& at) {
            if (!at.isValid() || !grid_->model()->editable()) return;
            // Shown at once, so that an editor opening on the cell (Tab
            // arriving there) starts from the number; the current cell stays.
            if (controller_->enterLineNumberCell(at.row() + 1)) grid_->refreshGrid();
          });
  grid_->grid()->installEventFilter(new KeyFilter(grid_->grid(), Qt::Key_F5, [this] {
    if (grid_->grid()->currentIndex().column() != 0) return false;
    if (auto* phone = findChild<QLineEdit*>(QStringLiteral("Getkey8"))) phone->setFocus(Qt::OtherFocusReason);
    return true;
  }));
  buildLists();

  // Data groups: no step buttons, and no ticket of another group at opening.
  if (ctx()._xDtgmark == 1)
    for (NavButton b : {NavButton::kTop, NavButton::kBack, NavButton::kNext, NavButton::kEnd}) nav_->button(b)->hide();
  (void)controller_->openingGroupCheck();
}

getdiscrate::getdiscrate(shell::RuntimeContext& ctx, QWidget* parent)
    : stdforms(ctx, QStringLiteral("getdiscrate"), parent) {
  setWindowTitle(QString::fromUtf8("請輸入折數"));
  setModal(true);
  state().pcondflag = kEditing;
}

void getdiscrate::createControls() {
  auto* grid = new QGridLayout(this);
  auto* label = new slabel(this, QStringLiteral("Slabel1"));
  label->setText(QString::fromUtf8("折數"));
  rate_ = new snumbox(this, QStringLiteral("Stextbox1"), "99999.99", false);
  rate_->setText(QStringLiteral("100.00"));
  auto* pct = new slabel(this, QStringLiteral("Slabel2"));
  pct->setText(QString::fromUtf8("％"));
  grid->addWidget(label, 0, 0);
  grid->addWidget(rate_, 0, 1);
  grid->addWidget(pct, 0, 2);
  okQuitButtons(this, grid, 0, 3, [this] { confirm(); }, [this] { reject(); });
}

void getdiscrate::confirm() {
  const Decimal rate = leadingNumber(rate_->text().trimmed().toStdString());
  auto text = rate.round(2).format(8, 2);
  result = "Y" + (text.ok() ? text.value() : std::string(8, ' '));
  accept();
}

qzcitemrem::qzcitemrem(shell::RuntimeContext& ctx, kv::Workspace* ws, int callerState, QWidget* parent)
    : stdforms(ctx, QStringLiteral("qzcitemrem"), parent) {
  setWindowTitle(QString::fromUtf8("銷貨明細備註欄位輸入視窗"));
  setModal(true);
  setWorkspace(ws);
  state().pcondflag = callerState;
}

void qzcitemrem::createControls() {
  auto* l = new QHBoxLayout(this);
  auto* remark = new getkey(this, QStringLiteral("Getkey1"));
  remark->setCaption(QString::fromUtf8("備　　註"));
  remark->bind(kItemsAlias, "rem");
  remark->setPenablephrase(true);
  auto* close = new scmdbtn(this, QStringLiteral("Scmdbtn1"));
  close->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
  close->setToolTip(QString::fromUtf8("結束"));
  l->addWidget(remark);
  l->addWidget(close);
  connect(close, &QPushButton::clicked, this, [this] { accept(); });
  refreshForm();
}

void TicketForm::openLineRemark() {
  kv::Cursor* line = workspace()->cursor(kItemsAlias);
  if (!line || line->eof()) return;
  auto at = rowPosition(*line);
  {
    qzcitemrem window(ctx(), workspace(), pcondflag(), this);
    window.create();
    window.exec();
  }
  if (at.ok() && at.value() > 0) (void)gotoRowNumber(*line, at.value());
  host_->refreshForm();
}

void TicketForm::pressConvert() {
  (void)controller_->convertToOrder();
  host_->refreshForm();
}

void TicketForm::afterNewTicket() {
  if (pcondflag() != kAdding || controller_->mode() == shell::NumberMode::kManual) return;
  if (auto* number = findChild<QWidget*>(QStringLiteral("Fgetkey1"))) number->setEnabled(false);
  if (auto* date = findChild<QWidget*>(QStringLiteral("Getkey1")))
    if (auto* box = date->findChild<QLineEdit*>()) {
      dateRefocus_ = true;  // the date is filled already
      box->setFocus(Qt::OtherFocusReason);
      dateRefocus_ = false;
    }
}

// Watches the date box's focus.  Only a move of the focus inside this window
// counts (not a message box or another window taking the activation), and
// the focus may go to the undo button without the check.  When the empty
// date's question is answered OK the focus comes back to the box, without
// the working date being filled again.
void TicketForm::watchServiceDate(QWidget* box) {
  class Watch : public QObject {
   public:
    Watch(TicketForm& f, QWidget* box) : QObject(box), f_(f), box_(box) {}
    bool eventFilter(QObject* o, QEvent* e) override {
      if (o == box_ && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) {
        const Qt::FocusReason why = static_cast<QFocusEvent*>(e)->reason();
        if (why == Qt::ActiveWindowFocusReason || why == Qt::PopupFocusReason) return false;
        if (e->type() == QEvent::FocusIn) {
          if (!f_.dateRefocus_ && f_.controller_->enterServiceDate().ok()) f_.host_->refreshForm();
        } else if (!lookupbox::exemptFromCheck(QApplication::focusWidget()) && !f_.controller_->leaveServiceDate()) {
          QTimer::singleShot(0, box_, [this] {
            f_.dateRefocus_ = true;
            box_->setFocus(Qt::OtherFocusReason);
            f_.dateRefocus_ = false;
          });
        }
      }
      return false;
    }

   private:
    TicketForm& f_;
    QWidget* box_;
  };
  box->installEventFilter(new Watch(*this, box));
}

void openTicketPrint(shell::FormRegistry& forms, shell::RuntimeContext& ctx, std::string_view tradeno) {
  if (!forms.has("pqzcrm")) {
    ctx.msgbox("S客服紀錄單列印程式 pqzcrm 尚未安裝");
    return;
  }
  (void)forms.open("pqzcrm", ctx, {text::pad(tradeno, 10)});
}

void registerTicketForms(shell::FormRegistry& forms, kv::Environment* env) {
  forms.add("qzcrm", [env, &forms](shell::RuntimeContext& ctx, const std::vector<std::string>& args, QWidget* parent) {
    auto* f = new TicketForm(ctx, env, parent);
    f->openPrint = [&forms, &ctx](const std::string& tradeno) { openTicketPrint(forms, ctx, tradeno); };
    if (!f->create(args)) {
      delete f;
      return static_cast<QWidget*>(nullptr);
    }
    return static_cast<QWidget*>(f);
  });
}

}  // namespace kv::tickets
