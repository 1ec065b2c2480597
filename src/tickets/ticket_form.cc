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
#include "engine/field_values.h"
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
#include "tickets/ticket_rows.h"
#include "tickets/side_windows.h"
#include "tickets/ticket_query_windows.h"
#include "shell/form_registry.h"
#include "shell/window_registry.h"
#include "tickets/tickets.h"

namespace kv::tickets {

using namespace kv::framework;

namespace {

QString q(const std::string& stored) { return QString::fromStdString(big5::toUtf8(text::rtrim(stored))); }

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
      // A code or a field that cannot be read shows the engine's message in
      // place of the value.
      Result<std::string> read = readText(*h, code_);
      const std::string code = read.ok() ? read.value() : std::string();
      if (!read.ok()) shown = QString::fromStdString(read.status().message());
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
          } else {
            shown = QString::fromStdString(v.status().message());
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
      Result<CodedRow> row = readCodedRow(*c, l.code ? l.code : "", l.name);
      if (!row.ok()) {
        // The list stops at a row that cannot be read, and says why.
        ctx().msgbox("W" + row.status().message());
        break;
      }
      if (l.code) {
        box->addEntry(q(row->code) + "  " + q(row->name), row->code);
      } else {
        const std::string stored = width > 0 ? text::cut(row->name, width) : row->name;
        box->addEntry(q(stored), stored);
      }
    }
  }
}

// One control of the ticket area, in the order the controls are made (the
// order Tab walks them).  `name` is the object name adjustment scripts
// address; `caption` is UTF-8.
struct TicketControl {
  // How the control is made.
  enum class Kind {
    kLookup,    // fgetkey over a header field with its lookup window
    kField,     // getkey over a header field, under its own caption
    kEcho,      // a caption and an EchoBox of a coded row's field
    kList,      // a caption and a combo over a header field
    kLabel,     // a caption alone
    kButton,    // scmdbtn with caption and tip
    kCalendar,  // the "..." button beside the service time
    kCheck,     // chkbox over a header field
    kChoice,    // opkey over a header field, its options ("|" between) side by side
    kCategory,  // getkey of a level-2/3 category, its named caption beside it
    kMemo,      // textget over a header memo, its named caption above it
    kTotal,     // a shown-only amount box, its named caption beside it
  };
  // What else the control does besides showing its field.
  enum Extra : unsigned {
    kNone = 0,
    kDisabled = 1u << 0,             // never takes input (the order number)
    kPhrase = 1u << 1,               // takes phrases
    kRefreshOnPick = 1u << 2,        // a pick shows the chosen code's name beside the list
    kHiddenWithoutAdding = 1u << 3,  // hidden when setting 286 is "1"
    kCostShown = 1u << 4,            // shown only when setting 288 is "1"
  };
  // The lookup window of a kLookup box.
  struct Lookup {
    const char* form;
    const char* select;
    const char* order;
    const char* key;
    int row;
    int col;  // 0: the box's default
    bool mainKey;
  };

  int row, col, span;
  Kind kind;
  const char* name;
  const char* caption;
  const char* field = nullptr;      // the header field; an echo's field of its table
  const char* source = nullptr;     // an echo's table; a captioned box's label name; a button's tip
  const char* codeField = nullptr;  // an echo's code field in the ticket
  unsigned extra = kNone;
  const Lookup* lookup = nullptr;
  int level = 0;  // a category's level
};

namespace {

using Kind = TicketControl::Kind;
using enum TicketControl::Extra;

const TicketControl::Lookup kNumberLookup{"seekqzcrm", "qzcrm", "qzcrmn", "tradeno", 4, 0, true};
const TicketControl::Lookup kCustomerLookup{"seekqzctm", "qzctm", "qzctmn", "ctmno", 4, 20, false};

const TicketControl kTicketArea[] = {
    {0, 0, 1, Kind::kLookup, "Fgetkey1", "服務單號", "tradeno", nullptr, nullptr, kNone, &kNumberLookup},
    {0, 1, 1, Kind::kField, "Getkey1", "服務日期", "tradedate"},
    {0, 2, 1, Kind::kField, "Getkey2", "服務時間", "tradetime"},
    {0, 4, 1, Kind::kCalendar, "Scmdbtn1", "..."},
    {0, 3, 1, Kind::kField, "Getkey14", "訂單單號", "salcno", nullptr, nullptr, kDisabled},
    {1, 0, 1, Kind::kLookup, "Fgetkey2", "客戶代號", "ctmno", nullptr, nullptr, kNone, &kCustomerLookup},
    {1, 1, 1, Kind::kEcho, "Getkey3", "客戶名稱", "ctmname", "qzctm", "ctmno"},
    {1, 2, 1, Kind::kEcho, "Getkey8", "電話", "tel1", "qzctm", "ctmno"},
    {1, 3, 1, Kind::kEcho, "Getkey11", "行動", "motel2", "qzctm", "ctmno"},
    {2, 0, 1, Kind::kEcho, "Getkey7", "客戶地址", "addressc", "qzctm", "ctmno"},
    {2, 1, 1, Kind::kEcho, "Getkey4", "E-MAIL", "email", "qzctm", "ctmno"},
    {2, 2, 1, Kind::kEcho, "Getkey9", "傳真", "fax1", "qzctm", "ctmno"},
    {2, 3, 1, Kind::kEcho, "Getkey13", "生        日", "birthdate", "qzctm", "ctmno"},
    {3, 0, 1, Kind::kButton, "Scmdbtn2", "查客戶基本資料", nullptr, "按此鍵可查詢客戶資料"},
    {3, 1, 1, Kind::kButton, "Scmdbtn4", "新增客戶資料", nullptr, "按此鍵可線上新增會員資料", nullptr,
     kHiddenWithoutAdding},
    {3, 2, 1, Kind::kCheck, "Chkbox1", "CALL OUT", "pmark"},
    {3, 3, 1, Kind::kChoice, "Opkey1", "完服|未完服", "closemk"},
    {4, 0, 1, Kind::kList, "Combo5", "廠商類別", "supkindno", nullptr, nullptr, kRefreshOnPick},
    {4, 2, 1, Kind::kList, "Combo4", "客戶來源", "csno", nullptr, nullptr, kRefreshOnPick},
    {4, 1, 1, Kind::kEcho, "Getkey6", "名稱", "skindname", "supkind", "supkindno"},
    {4, 3, 1, Kind::kEcho, "Getkey10", "名稱", "csname", "ctmsource", "csno"},
    {5, 0, 1, Kind::kList, "Combo1", "處理人員", "salesno"},
    {5, 1, 1, Kind::kList, "Combo2", "會員等級", "gradeno"},
    {5, 2, 1, Kind::kList, "Combo3", "付款方式", "payment"},
    {5, 3, 1, Kind::kList, "Combo6", "膚        質", "skno"},
    {6, 0, 1, Kind::kList, "Combo7", "時        段", "secname"},
    {6, 1, 1, Kind::kList, "Combo8", "改善情況", "gtypename"},
    {6, 2, 1, Kind::kList, "Combo9", "轉        交", "tsalesno"},
    {6, 3, 1, Kind::kList, "Combo10", "處理狀況", "wkname"},
    {7, 1, 1, Kind::kLabel, "Slabel16", "問題說明"},
    {8, 0, 1, Kind::kList, "Combo11", "送貨方式", "sendtype"},
    {8, 1, 1, Kind::kList, "Combo12", "大分類", "bkindno"},
    {8, 2, 1, Kind::kCategory, "Getkey16", "中分類", "mkindno", "Slabel14", nullptr, kNone, nullptr, 2},
    {8, 3, 1, Kind::kCategory, "Getkey15", "細分類", "skindno", "Slabel15", nullptr, kNone, nullptr, 3},
    {9, 0, 2, Kind::kMemo, "Textget1", "問題描述", "askmemo", "Slabel1"},
    {9, 2, 2, Kind::kMemo, "Textget2", "解決方式", "ansmemo", "Slabel2"},
    {10, 0, 2, Kind::kField, "Getkey5", "解決補充", "remark", nullptr, nullptr, kPhrase},
    {10, 2, 1, Kind::kField, "Getkey17", "自定備註", "udfkey1", nullptr, nullptr, kPhrase},
    {10, 3, 1, Kind::kField, "Getkey12", "處理時間", "fixtime"},
};
// The memos grow with the window (row 9), the goods lines the more (row 11).
constexpr int kMemoRow = 9, kGoodsRow = 11, kTotalsRow = 12, kSideRow = 13, kHelpRow = 14, kBarRow = 15;

// The totals under the goods lines: shown only, with the amount mask.
const TicketControl kTotals[] = {
    {kTotalsRow, 0, 1, Kind::kTotal, "Stextbox2", "金額總計", "tamount", "Slabel3"},
    {kTotalsRow, 1, 1, Kind::kTotal, "Stextbox1", "成本總計", "costamo", "Slabel4", nullptr, kCostShown},
};

// The buttons of the side functions, each with the form's slot it runs.
struct SideButton {
  const char* name;
  const char* caption;
  void (TicketForm::*pressed)();
};

// Jump buttons: an access letter moves the focus to the target control.
struct JumpButton {
  const char* name;
  char key;
  const char* tip;
  const char* target;
};
const JumpButton kJumps[] = {{"Scmdbtn5", 'T', "移至客戶代號", "Fgetkey2"},
                             {"Scmdbtn6", 'V', "移至帳款月份", "Getkey8"},
                             {"Scmdbtn7", 'H', "移至銷貨日期", "Getkey1"},
                             {"Scmdbtn8", 'G', "移至貨品明細", "Xbrowse1"},
                             {"Scmdbtn9", 'W', "移至稅金", "Stextbox1"}};

// A holder with its caption label in a row, the box to follow.
std::pair<QWidget*, QHBoxLayout*> captionRow(QWidget* parent, const QString& caption) {
  auto* holder = new QWidget(parent);
  auto* l = new QHBoxLayout(holder);
  l->setContentsMargins(0, 0, 0, 0);
  auto* label = new slabel(holder);
  label->setText(caption);
  l->addWidget(label);
  return {holder, l};
}

// A holder of `box` under (or, `beside`, after) its own caption label
// named `labelName`.
QWidget* captionedBox(QWidget* parent, QWidget* box, const char* labelName, const QString& caption, bool beside) {
  auto* holder = new QWidget(parent);
  QBoxLayout* l = beside ? static_cast<QBoxLayout*>(new QHBoxLayout(holder)) : new QVBoxLayout(holder);
  l->setContentsMargins(0, 0, 0, 0);
  auto* label = new slabel(holder, QString::fromLatin1(labelName));
  label->setText(caption);
  box->setParent(holder);
  l->addWidget(label);
  l->addWidget(box, 1);
  return holder;
}

// The goods' text `field` for the goods code of a line; empty when the code
// is blank or not found.
std::string goodsText(kv::Workspace* ws, kv::Cursor& line, const char* field) {
  kv::Cursor* goods = ws->cursor("goods");
  auto code = line.get("goodno");
  if (!goods || !code.ok() || kv::text::trim(code->asText()).empty()) return {};
  auto found = goods->seek({code.value()}, true);
  if (!found.ok() || !found.value()) return {};
  return textOf(goods->get(field));
}

// The shown-only columns of the goods lines: the goods' name followed by the
// line's remark, the goods' unit, and the line total rounded to the amount
// decimals.
Value goodsNameColumn(kv::Workspace* ws, kv::Cursor& line) {
  return Value::text(kv::text::trim(goodsText(ws, line, "goodname")) + textOf(line.get("rem")));
}
Value goodsUnitColumn(kv::Workspace* ws, kv::Cursor& line) { return Value::text(goodsText(ws, line, "unit")); }
Value lineTotalColumn(int amountDecimals, kv::Cursor& line) {
  return Value::decimal((decOf(line.get("saleprice")) * decOf(line.get("tradeqty"))).round(amountDecimals));
}

}  // namespace

QWidget* TicketForm::makeControl(const TicketControl& s, const std::string& amountMask) {
  const QString name = QString::fromLatin1(s.name);
  const QString caption = QString::fromUtf8(s.caption);
  switch (s.kind) {
    case Kind::kLookup: {
      auto* box = new fgetkey(this, name);
      box->setCaption(caption);
      box->bind(kHeaderAlias, s.field);
      LookupProps& p = box->props();
      p.pshowform = s.lookup->form;
      p.pshowselect = s.lookup->select;
      p.pshoworder = s.lookup->order;
      p.pshowkey = s.lookup->key;
      p.pshowrow = s.lookup->row;
      if (s.lookup->col) p.pshowcol = s.lookup->col;
      if (s.lookup->mainKey) p.pmainkey = true;
      return box;
    }
    case Kind::kField: {
      auto* box = new getkey(this, name);
      box->setCaption(caption);
      box->bind(kHeaderAlias, s.field);
      if (s.extra & kPhrase) box->setPenablephrase(true);
      if (s.extra & kDisabled) box->setEnabled(false);
      return box;
    }
    case Kind::kEcho: {
      auto [holder, l] = captionRow(this, caption);
      l->addWidget(new EchoBox(holder, name, s.source, s.codeField, s.field));
      return holder;
    }
    case Kind::kList: {
      auto [holder, l] = captionRow(this, caption);
      auto* list = new combo(holder, name);
      list->bind(kHeaderAlias, s.field);
      l->addWidget(list, 1);
      if (s.extra & kRefreshOnPick) connect(list, &QComboBox::activated, this, &TicketForm::refreshForm);
      return holder;
    }
    case Kind::kLabel: {
      auto* label = new slabel(this, name);
      label->setText(caption);
      return label;
    }
    case Kind::kButton: {
      auto* button = new scmdbtn(this, name);
      button->setCaption(caption);
      button->setToolTip(QString::fromUtf8(s.source));
      if (s.extra & kHiddenWithoutAdding) button->setVisible(ctx().getmark(286, 1) != "1");
      return button;
    }
    case Kind::kCalendar: {
      auto* button = new scmdbtn(this, name);
      button->setText(caption);
      connect(button, &QPushButton::clicked, this, &TicketForm::openCalendar);
      return button;
    }
    case Kind::kCheck: {
      auto* box = new chkbox(this, name);
      box->setText(caption);
      box->bind(kHeaderAlias, s.field);
      return box;
    }
    case Kind::kChoice: {
      const QStringList options = caption.split(QLatin1Char('|'));
      auto* choice = new opkey(this, name, static_cast<int>(options.size()));
      for (int i = 0; i < options.size(); ++i) choice->option(i + 1)->setText(options[i]);
      choice->bind(kHeaderAlias, s.field);
      // The choices side by side, one line high.
      if (auto* l = qobject_cast<QBoxLayout*>(choice->layout())) {
        l->setDirection(QBoxLayout::LeftToRight);
        l->setContentsMargins(4, 0, 4, 0);
      }
      return choice;
    }
    case Kind::kCategory: {
      auto* box = new getkey(this, name);
      box->bind(kHeaderAlias, s.field);
      box->label()->hide();
      QWidget* holder = captionedBox(this, box, s.source, caption, true);
      // A click on the box while adding or editing opens the level's picker.
      if (QLineEdit* text = box->findChild<QLineEdit*>())
        text->installEventFilter(new ClickFilter(text, std::bind_front(&TicketForm::pickCategory, this, s.level)));
      return holder;
    }
    case Kind::kMemo: {
      auto* memo = new textget(this, name);
      memo->bind(kHeaderAlias, s.field);
      QWidget* holder = captionedBox(this, memo, s.source, caption, false);
      // Four lines at the least; a larger window gives them room (the goods
      // lines take the more of it).
      memo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
      memo->setMinimumHeight(memo->fontMetrics().lineSpacing() * 4 + 2 * memo->frameWidth() + 8);
      return holder;
    }
    case Kind::kTotal: {
      auto* total = new snumbox(this, name, amountMask, true);
      total->bind(kHeaderAlias, s.field);
      QWidget* holder = captionedBox(this, total, s.source, caption, true);
      if (s.extra & kCostShown) holder->setVisible(ctx().getmark(288, 1) == "1");
      return holder;
    }
  }
  return nullptr;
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
  for (const TicketControl& s : kTicketArea)
    grid->addWidget(makeControl(s, masks.amount), s.row, s.col, 1, s.span);
  grid->setRowStretch(kMemoRow, 1);
  buildGoodsLines(masks);
  grid->addWidget(grid_, kGoodsRow, 0, 1, 5);
  grid->setRowStretch(kGoodsRow, 2);
  for (const TicketControl& s : kTotals) grid->addWidget(makeControl(s, masks.amount), s.row, s.col, 1, s.span);
  grid->addWidget(buildSideButtons(), kSideRow, 0, 1, 5);
  // The help bar and the jump buttons share one line, and so do the
  // navigator and the command bar, so that the form stays within the
  // screen's width.
  grid->addWidget(buildHelpRow(), kHelpRow, 0, 1, 5);
  grid->addWidget(buildBarRow(), kBarRow, 0, 1, 5);
  setLayout(grid);

  host_ = std::make_unique<Host>(*this);
  TicketController::Options o;
  o.where = {ctx().startFolder + "/data", ctx().startFolder + "/data"};
  o.numbering.lockWait = shell::counterLockWait(ctx());
  controller_ = std::make_unique<TicketController>(ctx(), ws, state(), bar_->logic(), *host_, o);
  connectBar();
  connectTicketArea();
  buildDiscountButton();
  connectGoodsLines();
  buildLists();

  // Data groups: no step buttons, and no ticket of another group at opening.
  if (ctx()._xDtgmark == 1)
    for (NavButton b : {NavButton::kTop, NavButton::kBack, NavButton::kNext, NavButton::kEnd}) nav_->button(b)->hide();
  (void)controller_->openingGroupCheck();
}

// The goods lines of the ticket with their shown-only columns and the goods
// code's lookup.
void TicketForm::buildGoodsLines(const TicketMasks& masks) {
  grid_ = new xbrowse(this, QStringLiteral("Xbrowse1"));
  grid_->pbrowselect = kItemsAlias;
  grid_->pbrowmark = ctx().getmark(296, 1) == "1" ? "110110101" : "110110100";
  kv::Workspace* lineSpace = workspace();
  GridColumn totalColumn{QString::fromUtf8("總價"), "",
                         std::bind_front(lineTotalColumn, ticketDecimals(ctx()).amount)};
  totalColumn.mask = masks.amount;
  std::vector<GridColumn> columns = {{QString::fromUtf8("項次"), "line_no"},
                                     {QString::fromUtf8("貨品代號"), "goodno"},
                                     {QString::fromUtf8("貨品名稱"), "", std::bind_front(goodsNameColumn, lineSpace)},
                                     {QString::fromUtf8("預交日期"), "shipdate"},
                                     {QString::fromUtf8("數量"), "tradeqty", {}, masks.qty},
                                     {QString::fromUtf8("單位"), "", std::bind_front(goodsUnitColumn, lineSpace)},
                                     {QString::fromUtf8("單價"), "saleprice", {}, masks.price},
                                     totalColumn};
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
  connect(grid_->grid(), &QWidget::customContextMenuRequested, this, &TicketForm::lineMenuRequested);
  // Seven goods lines in view at the least, more in a larger window.
  QTableView* lines = grid_->grid();
  const int header = lines->horizontalHeader()->sizeHint().height();
  lines->setMinimumHeight(header + 7 * lines->verticalHeader()->defaultSectionSize() + 2 * lines->frameWidth() +
                          lines->horizontalScrollBar()->sizeHint().height());
}

QWidget* TicketForm::buildSideButtons() {
  const SideButton buttons[] = {{"Scmdbtn3", "預約客服", &TicketForm::bookAppointment},
                                {"Scmdbtn10", "客服歷史記錄", &TicketForm::showTicketHistory},
                                {"Scmdbtn11", "銷貨記錄", &TicketForm::showSalesHistory},
                                {"Scmdbtn12", "訂購記錄", &TicketForm::showOrderHistory},
                                {"Scmdbtn13", "帳款記錄", &TicketForm::showPaymentHistory},
                                {"Scmdbtn14", "轉訂單", &TicketForm::pressConvert},
                                {"Scmdbtn15", "問題參考客服", nullptr}};
  auto* side = new QWidget(this);
  auto* sideLayout = new QHBoxLayout(side);
  sideLayout->setContentsMargins(0, 0, 0, 0);
  for (const SideButton& s : buttons) {
    auto* b = new scmdbtn(side, QString::fromLatin1(s.name));
    b->setCaption(QString::fromUtf8(s.caption));
    sideLayout->addWidget(b);
    if (s.pressed) connect(b, &QPushButton::clicked, this, s.pressed);
  }
  // "問題參考客服": the knowledge-base picker fills problem and solution.
  connectKnowledgeButton(*this, side->findChild<scmdbtn*>(QStringLiteral("Scmdbtn15")),
                         std::bind_front(&TicketForm::refreshShown, this));
  return side;
}

QWidget* TicketForm::buildHelpRow() {
  auto* helpRow = new QWidget(this);
  auto* helpLayout = new QHBoxLayout(helpRow);
  helpLayout->setContentsMargins(0, 0, 0, 0);
  auto* help = new fhelp(helpRow, QStringLiteral("Fhelp1"));
  help->ptopic = "CH13";
  helpLayout->addWidget(help);
  helpLayout->addStretch(1);
  auto* jumps = new QWidget(helpRow);
  auto* jumpLayout = new QHBoxLayout(jumps);
  jumpLayout->setContentsMargins(0, 0, 0, 0);
  for (const JumpButton& j : kJumps) {
    auto* b = new scmdbtn(jumps, QString::fromLatin1(j.name));
    b->setCaption(QString(), QChar(j.key));
    b->setToolTip(QString::fromUtf8(j.tip));
    b->setFocusPolicy(Qt::NoFocus);
    jumpLayout->addWidget(b);
    connect(b, &QPushButton::clicked, this, std::bind_front(&TicketForm::jumpTo, this, QString::fromLatin1(j.target)));
  }
  helpLayout->addWidget(jumps);
  return helpRow;
}

QWidget* TicketForm::buildBarRow() {
  auto* barRow = new QWidget(this);
  auto* barLayout = new QHBoxLayout(barRow);
  barLayout->setContentsMargins(0, 0, 0, 0);
  nav_ = new fpointer(barRow, QStringLiteral("Fpointer1"));
  nav_->config().ptablename = kHeaderAlias;
  nav_->config().pitemtables[0] = kItemsAlias;
  nav_->config().potom = true;
  nav_->config().pviewdbf = true;
  nav_->config().pmainkey = "tradeno";
  nav_->browseAction = std::bind_front(&TicketForm::browseTickets, this);
  barLayout->addWidget(nav_);
  barLayout->addStretch(1);
  bar_ = new cmdmenu(barRow, QStringLiteral("Cmdmenu1"));
  barLayout->addWidget(bar_);
  return barRow;
}

// The command bar's buttons run the form's slots.
void TicketForm::connectBar() {
  const std::pair<BarButton, void (TicketForm::*)()> actions[] = {
      {BarButton::kPrint, &TicketForm::onPrint},   {BarButton::kNew, &TicketForm::onNew},
      {BarButton::kEdit, &TicketForm::onEdit},     {BarButton::kSave, &TicketForm::onSave},
      {BarButton::kAbort, &TicketForm::onUndo},    {BarButton::kDelete, &TicketForm::onDelete},
      {BarButton::kShow, &TicketForm::onAdjust},   {BarButton::kSearch, &TicketForm::onSearch}};
  for (const auto& [button, slot] : actions) bar_->setAction(button, std::bind_front(slot, this));
}

// The service date's focus, the customer box's check and the customer
// buttons.
void TicketForm::connectTicketArea() {
  if (auto* date = findChild<QWidget*>(QStringLiteral("Getkey1")))
    if (auto* box = date->findChild<QLineEdit*>()) watchServiceDate(box);
  customer_ = findChild<fgetkey*>(QStringLiteral("Fgetkey2"));
  customer_->text()->afterCheck = std::bind_front(&TicketForm::customerTyped, this);
  connect(findChild<scmdbtn*>(QStringLiteral("Scmdbtn2")), &QPushButton::clicked, this, &TicketForm::findCustomer);
  connect(findChild<scmdbtn*>(QStringLiteral("Scmdbtn4")), &QPushButton::clicked, this, &TicketForm::addCustomer);
}

// The grid's own button "整批折數".
void TicketForm::buildDiscountButton() {
  auto* discount = new scmdbtn(grid_, QStringLiteral("Scmdbtn4"));
  discount->setCaption(QString::fromUtf8("整批折數"));
  discount->setToolTip(QString::fromUtf8("整批單價折數"));
  if (auto* l = grid_->layout()) l->addWidget(discount);
  connect(discount, &QPushButton::clicked, this, &TicketForm::onBatchDiscount);
}

void TicketForm::connectGoodsLines() {
  QTableView* lines = grid_->grid();
  if (QAbstractItemDelegate* code = lines->itemDelegateForColumn(1))
    connect(code, &QAbstractItemDelegate::closeEditor, this, &TicketForm::goodsCodeEditorClosed);
  connect(grid_->model(), &QAbstractItemModel::dataChanged, this, &TicketForm::cellChanged);
  connect(lines->selectionModel(), &QItemSelectionModel::currentChanged, this, &TicketForm::cellEntered);
  lines->installEventFilter(new KeyFilter(lines, Qt::Key_F5, std::bind_front(&TicketForm::phoneFromGoods, this)));
}

// ---- Slots ------------------------------------------------------------------

void TicketForm::refreshShown() { host_->refreshForm(); }

// A step the files refuse says why (the save tells its own failures).
void TicketForm::tellRefusal(const Status& st) {
  if (!st.ok()) ctx().msgbox("W" + st.message());
}

// "列印": the one-ticket print of the shown ticket (browse state, as the
// bar's button sets enable it).
void TicketForm::onPrint() {
  if (pcondflag() != kBrowsing) return;
  if (openPrint) openPrint(controller_->numberShown());
}

void TicketForm::onNew() {
  tellRefusal(controller_->newTicket());
  afterNewTicket();
}

void TicketForm::onEdit() { tellRefusal(controller_->editTicket()); }

void TicketForm::onSave() { (void)controller_->save(); }

void TicketForm::onUndo() {
  tellRefusal(controller_->undo());
  host_->refreshForm();
}

void TicketForm::onDelete() { (void)controller_->deleteTicket(); }

// "調整": the log row, then the bar's own adjust (the adjustment window of
// the form set).
void TicketForm::onAdjust() {
  controller_->adjust([this] { bar_->defaultAction(BarButton::kShow); });
  host_->refreshForm();
}

// "查詢": the ticket query window qzcrmsfmt.
void TicketForm::onSearch() {
  bar_->logic().doSearch([this] {
    (void)controller_->search([this] { openTicketQuery(ctx(), *workspace(), this); });
  });
}

// The navigator's browse: the ticket browse lookqzcrmbrs; a picked ticket is
// shown, otherwise the form stays where it was.
void TicketForm::browseTickets() {
  ctx().cTradeno = std::string(10, ' ');
  openTicketBrowse(ctx(), *workspace(), this);
  if (kv::text::trim(ctx().cTradeno).empty()) return;
  (void)controller_->showTicket(ctx().cTradeno);
  host_->refreshForm();
}

// The calendar sets the service date while adding or editing.
void TicketForm::openCalendar() {
  kv::Cursor* h = controller_->header();
  if (!takesInput(pcondflag()) || !h || h->eof()) return;
  std::unique_ptr<QDialog> window(makeCalendarWindow(this, formColor(ctx())));
  if (auto* cal = window->findChild<QCalendarWidget*>()) {
    auto v = h->get("tradedate");
    if (v.ok() && v.value().kind() == Value::Kind::kDate && !v.value().asDate().isEmpty()) {
      const Date d = v.value().asDate();
      cal->setSelectedDate(QDate(d.year(), d.month(), d.day()));
    }
    connect(cal, &QCalendarWidget::clicked, window.get(), [this, h](QDate day) {
      if (auto d = Date::fromYmd(day.year(), day.month(), day.day())) tellRefusal(h->set("tradedate", Value::date(*d)));
    });
  }
  window->exec();
  host_->refreshForm();
}

bool TicketForm::customerTyped() { return controller_->chooseCustomer(customer_->text()->value(), false); }

// "查客戶基本資料" and "新增客戶資料": the customer windows of the customer
// records, in this workspace; the customer chosen there is taken into the
// ticket.
void TicketForm::findCustomer() {
  if (!takesInput(pcondflag())) return;
  kv::Cursor* ctm = workspace()->cursor("qzctm");
  const std::string no =
      customers::openCustomerQuery(ctx(), *workspace(), *ctm, customers::QueryWindow::kOutpcsfmt, {}, this);
  takeCustomer(no);
}

void TicketForm::addCustomer() {
  if (pcondflag() != kAdding) return;
  kv::Cursor* ctm = workspace()->cursor("qzctm");
  customers::NewCustomerSave how;
  how.numbering.where = {ctx().startFolder + "/data", ctx().startFolder + "/data"};
  how.numbering.params.lockWait = shell::counterLockWait(ctx());
  how.numbering.params.workspace = workspace();
  how.today = Date::today();
  takeCustomer(customers::openNewCustomer(ctx(), *workspace(), *ctm, how, {}, this));
}

void TicketForm::takeCustomer(const std::string& ctmno) {
  if (!text::trim(ctmno).empty()) controller_->chooseCustomer(ctmno, true);
  (void)workspace()->select(kHeaderAlias);
  host_->refreshForm();
  customer_->text()->setFocus();
}

// "預約客服": a new open ticket for the customer on a chosen day.
void TicketForm::bookAppointment() {
  BookingOptions how;
  how.where = {ctx().startFolder + "/data", ctx().startFolder + "/data"};
  how.numbering.lockWait = shell::counterLockWait(ctx());
  (void)bookFromTicketForm(*this, how, Date::today());
}

// The customer's history, in any state.
void TicketForm::showTicketHistory() { showCustomerHistory(*this, HistoryKind::kTickets); }
void TicketForm::showSalesHistory() { showCustomerHistory(*this, HistoryKind::kSales); }
void TicketForm::showOrderHistory() { showCustomerHistory(*this, HistoryKind::kOrders); }
void TicketForm::showPaymentHistory() { showCustomerHistory(*this, HistoryKind::kPayments); }

// A jump button: the focus to `target` where it can go; in the goods lines
// to the first column of the current line.
void TicketForm::jumpTo(const QString& target) {
  QWidget* w = findChild<QWidget*>(target);
  if (!w) return;
  if (auto* box = w->findChild<QLineEdit*>()) w = box;
  auto* table = w == grid_ ? grid_->grid() : nullptr;
  if (table) w = table;
  if (!w->isEnabled() || !w->isVisible() || w->focusPolicy() == Qt::NoFocus) return;
  w->setFocus(Qt::ShortcutFocusReason);
  if (table && table->currentIndex().isValid())
    table->setCurrentIndex(table->model()->index(table->currentIndex().row(), 0));
}

// The level-2 or level-3 category picked from the categories the higher
// levels allow.
void TicketForm::pickCategory(int level) {
  if (!takesInput(pcondflag())) return;
  auto choices = controller_->categoryChoices(level);
  if (!choices.ok()) return;
  lookkind picker(ctx(), level, choices.value(), this);
  picker.create();
  picker.exec();
  (void)controller_->setCategory(level, picker.result);
}

void TicketForm::onBatchDiscount() {
  if (!takesInput(pcondflag())) return;
  getdiscrate dialog(ctx(), this);
  dialog.create();
  dialog.exec();
  (void)controller_->applyBatchDiscount(dialog.result);
}

void TicketForm::lineMenuRequested(const QPoint& at) {
  const QModelIndex cell = grid_->grid()->indexAt(at);
  if (!cell.isValid() || cell.column() != 2) return;
  if (kv::Cursor* line = workspace()->cursor(kItemsAlias)) (void)gotoRowNumber(*line, cell.row() + 1);
  openLineRemark();
}

// The goods-code cell left after an edit, changed or not: price and cost
// from the goods again (the cost follows the goods while it is not
// editable).  The edited line is where the editor stands (the view may have
// moved its current cell on already); the work runs after the edit ended.
void TicketForm::goodsCodeEditorClosed(QWidget* editor) {
  const int row = editor ? grid_->grid()->indexAt(editor->geometry().center()).row() : -1;
  if (row < 0) return;
  QTimer::singleShot(0, this, std::bind_front(&TicketForm::leftGoodsCode, this, row));
}

void TicketForm::leftGoodsCode(int row) {
  kv::Cursor* line = controller_->items();
  if (!takesInput(pcondflag()) || !line || !gotoRowNumber(*line, row + 1).ok()) return;
  (void)controller_->leaveGoodsCell();
  (void)controller_->refreshTotals();
}

// Cells changed in the grid: the goods code brings price and cost, the
// quantity and price recompute the totals (after the edit has ended).
void TicketForm::cellChanged(const QModelIndex& at) {
  const int col = at.column();
  if (col == 2 || col == 5 || col == 7) return;  // the shown-only columns follow the line
  QTimer::singleShot(0, this, std::bind_front(&TicketForm::afterCellEdit, this, col));
}

void TicketForm::afterCellEdit(int col) {
  if (!takesInput(pcondflag())) return;
  if (col == 1) (void)controller_->leaveGoodsCell();
  if (col == 6) controller_->leavePriceCell();
  (void)controller_->refreshTotals();
}

// Entering a cell of a line numbered 0 numbers it by its row (any cell, not
// only the line-number cell, so that a line added by moving down takes its
// place in the order too).  Shown at once, so that an editor opening on the
// cell (Tab arriving there) starts from the number; the current cell stays.
void TicketForm::cellEntered(const QModelIndex& at) {
  if (!at.isValid() || !grid_->model()->editable()) return;
  if (controller_->enterLineNumberCell(at.row() + 1)) grid_->refreshGrid();
}

// F5 in the first column of the goods lines moves to the telephone.
bool TicketForm::phoneFromGoods() {
  if (grid_->grid()->currentIndex().column() != 0) return false;
  if (auto* phone = findChild<QLineEdit*>(QStringLiteral("Getkey8"))) phone->setFocus(Qt::OtherFocusReason);
  return true;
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
