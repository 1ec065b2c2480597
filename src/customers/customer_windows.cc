/*
 * Builds the customer dialogs and the functions that open them: the address composer, the pick
 * list of found customers, the two query windows and the new-customer form. The widgets gather
 * text and hand it to rule functions such as enabledCriteria, queryAndPick and saveNewCustomer,
 * then show the message or close. Stored text is Big5 and widget text is Unicode, so values cross
 * through q() and b(). The query and new-customer windows answer through ctx.cCtmno, which their
 * open functions reset first, whereas the composer and the pick list answer through result(). The
 * openers here call create() before exec().
 */
#include "customers/customer_windows.h"

#include "customers/customer_master_form.h"

#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <QTableWidget>

#include "engine/big5.h"
#include "engine/text.h"
#include "framework/controls.h"
#include "framework/dialog_parts.h"
#include "framework/fgetkey.h"
#include "framework/form_state.h"
#include "framework/showgrid.h"
#include "shell/format_helpers.h"
#include "shell/temp_files.h"
#include "shell/lookups.h"

namespace kv::customers {

namespace {

// Trailing blanks of the fixed-width field are cut here, so a box does not show the padding.
QString q(std::string_view stored) { return QString::fromStdString(kv::big5::toUtf8(kv::text::rtrim(stored))); }
// The way back adds no padding and cuts nothing; code that needs the full field width has to pad
// the result itself.
std::string b(const QString& s) { return kv::big5::fromUtf8(s.toStdString()); }

void focusAtEnd(QLineEdit* box) {
  box->setFocus();
  box->setCursorPosition(box->text().size());
}



}  // namespace

// ---- getaddr ----------------------------------------------------------------

AddressComposer::Picker seekcity1OverLevelTable(shell::RuntimeContext& ctx, kv::Workspace& ws,
                                                std::function<std::string()> seekcity1) {
  // The returned picker keeps references to `ctx` and `ws`, so both must outlive it. The nodes are
  // written to a temporary table first, because seekcity1 runs while that table is open.
  return [&ctx, &ws, seekcity1 = std::move(seekcity1)](const std::vector<AddrNode>& nodes) -> std::string {
    kv::Result<std::string> got = shell::withTempTable(
        ctx, ws, [&nodes](const std::string& path) { return writeLevelTable(nodes, path); },
        [&seekcity1](kv::Cursor&) { return seekcity1(); });
    if (got.ok()) return *got;
    ctx.msgbox("S" + got.status().message());
    // A failure is reported here and answered with the text "NOSHOW", because the picker's return
    // type has no room for an error.
    return std::string("NOSHOW");
  };
}

AddressPicker addressComposer(shell::RuntimeContext& ctx, kv::Workspace& ws, const AddressTree& tree, QWidget* parent) {
  // Each call builds a fresh composer window, so no text is carried over from the previous call.
  // `ctx`, `ws` and `tree` are held by reference and must live as long as the returned function.
  return [&ctx, &ws, &tree, parent]() -> std::string {
    auto seekcity1 = [&ctx, &ws, parent] { return framework::openLookupWindow(ctx, ws, "seekcity1", "", 0, 0, parent); };
    getaddr g(ctx, tree, seekcity1OverLevelTable(ctx, ws, seekcity1), parent);
    g.setWorkspace(&ws);
    g.create();
    g.exec();
    return g.result();
  };
}

getaddr::getaddr(shell::RuntimeContext& ctx, const AddressTree& tree, AddressComposer::Picker picker, QWidget* parent)
    : stdforms(ctx, QStringLiteral("stdforms"), parent), composer_(tree, std::move(picker)) {
  setWindowTitle(QStringLiteral("地址輸入法"));
  state().pcondflag = framework::kEditing;
}

void showPostalCode(framework::combo* list, const std::string& code) {
  int found = -1;
  // The loop does not stop at a match, so with duplicate codes the last entry is chosen.
  for (int i = 0; i < list->count(); ++i)
    if (kv::text::equal(list->itemData(i).toByteArray().toStdString(), code)) found = i;
  if (found < 0) {
    // A code that the list lacks is added with itself as caption and data. For "100" the new entry
    // shows "100" and carries "100", so newctm::entry() reads it just like a code that came from
    // the table.
    list->addEntry(q(code), code);
    found = list->count() - 1;
  }
  list->setCurrentIndex(found);
}

void getaddr::createControls() {
  auto* grid = new QGridLayout(this);
  text_ = new framework::stextbox(this, QStringLiteral("Stextbox1"));
  grid->addWidget(text_, 0, 0, 1, 9);
  // textEdited fires for the user's typing but not for setText(), so showText() can refresh the
  // box without feeding the text back into the composer.
  connect(text_, &QLineEdit::textEdited, this, [this](const QString& s) { composer_.setText(b(s)); });
  const std::pair<const char*, AddressComposer::Level> levels[] = {
      {"縣   市", AddressComposer::Level::kCounty},
      {"鄉鎮市區", AddressComposer::Level::kDistrict},
      {"路 村 街", AddressComposer::Level::kRoad}};
  int col = 0;
  for (const auto& [caption, level] : levels) {
    auto* btn = new framework::scmdbtn(this, QStringLiteral("Scmdbtn%1").arg(col + 1));
    btn->setCaption(QString::fromUtf8(caption));
    // A plain copy is needed because a C++17 lambda cannot capture a structured binding.
    const AddressComposer::Level l = level;
    connect(btn, &QPushButton::clicked, this, [this, l] { pickLevel(l); });
    // Three buttons of three columns each fill the nine columns that the text box above and the
    // keypad below also use.
    grid->addWidget(btn, 1, col * 3, 1, 3);
    ++col;
  }
  int k = 0;
  for (const std::string& key : keypadCharacters()) {
    auto* btn = new framework::scmdbtn(this, QStringLiteral("Key%1").arg(k + 1));
    btn->setText(QString::fromStdString(key));
    // The key is captured by value, since the click comes long after the loop has ended.
    connect(btn, &QPushButton::clicked, this, [this, key] {
      composer_.key(key);
      showText();
    });
    // Nine keys to a row, starting at grid row 2: k = 10 lands in row 3, column 1. Rows 2 to 7
    // hold 54 keys before the buttons in row 8 are reached.
    grid->addWidget(btn, 2 + k / 9, k % 9);
    ++k;
  }
  framework::okQuitButtons(
      this, grid, 8, 7,
      [this] {
        result_ = composer_.text();
        accept();
      },
      [this] {
        // Quitting leaves an empty result, which is what addressComposer's caller then receives.
        result_.clear();
        QDialog::reject();
      });
}

void getaddr::pickLevel(AddressComposer::Level level) {
  composer_.pick(level);
  showText();
}

void getaddr::showText() {
  // Converts directly instead of through q(), which would cut a trailing blank the composer still
  // holds and make box and composer differ.
  text_->setText(QString::fromStdString(kv::big5::toUtf8(composer_.text())));
  focusAtEnd(text_);
}

// ---- lookqzctm ----------------------------------------------------------------

lookqzctm::lookqzctm(shell::RuntimeContext& ctx, kv::Workspace& ws, kv::Cursor& result, kv::Cursor& customers,
                     QWidget* parent)
    : stdforms(ctx, QStringLiteral("lookctm"), parent), result_cursor_(result), customers_(customers) {
  setWindowTitle(QStringLiteral("客戶資料瀏覽視窗"));
  setWorkspace(&ws);
}

void lookqzctm::createControls() {
  auto* grid = new QGridLayout(this);
  grid_ = new QTableWidget(this);
  grid_->setObjectName(QStringLiteral("Showgrid1"));
  // The column count, the header labels and the `cells` array in fillRow() must keep the same
  // length and order.
  grid_->setColumnCount(7);
  grid_->setHorizontalHeaderLabels({QStringLiteral("客戶代號"), QStringLiteral("客  戶  名  稱"), QStringLiteral("電話"),
                                    QStringLiteral("行動"), QStringLiteral("地址"), QStringLiteral("群組"),
                                    QStringLiteral("處理人員")});
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The grid holds a window of the result's rows, read as the current row moves.
  window_ = framework::resultGrid(
      grid_, result_cursor_.handle().table.get(), [this](int gridRow, uint32_t row) { fillRow(gridRow, row); },
      [this](const kv::Status& st) { ctx().msgbox("S" + st.message()); });
  grid_->installEventFilter(this);
  connect(grid_, &QTableWidget::cellDoubleClicked, this, [this](int r, int c) {
    // A double click picks in the number and name columns alone; elsewhere it does nothing.
    if (c <= 1) pickRow(r);
  });
  grid->addWidget(grid_, 0, 0, 1, 3);
  framework::okQuitButtons(
      this, grid, 1, 1, [this] { pickRow(grid_->currentRow()); },
      [this] {
        result_.clear();
        QDialog::reject();
      });
}

void lookqzctm::fillRow(int gridRow, uint32_t row) {
  kv::Table& t = *result_cursor_.handle().table;
  // A field that is missing, unreadable or not text gives an empty cell, so one bad value does not
  // keep the row from being shown.
  auto text = [&t, row](const char* f) {
    kv::Result<kv::Value> v = t.get(row, f);
    return v.ok() && v->kind() == kv::Value::Kind::kText ? v->asText() : std::string();
  };
  std::string salesname;
  // The handler's name needs the `sales` table open in the workspace; without it, or when the
  // lookup fails, the cell stays blank.
  if (workspace() && workspace()->cursor("sales")) {
    kv::Result<kv::Value> s = shell::getfldname(*workspace(), kv::Value::text(text("salesno")), "sales", "salesno", "salesname");
    if (s.ok() && s->kind() == kv::Value::Kind::kText) salesname = s->asText();
  }
  const std::string cells[] = {text("ctmno"),    text("ctmname"), text("tel1"), text("motel2"),
                               text("addressc"), text("dtgno"),   salesname};
  // The table widget takes ownership of the items and deletes the one it replaces, so refilling a
  // grid row does not leak.
  for (int c = 0; c < 7; ++c) grid_->setItem(gridRow, c, new QTableWidgetItem(q(cells[c])));
}

bool lookqzctm::eventFilter(QObject* o, QEvent* e) {
  if (o == grid_ && e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    // Enter picks while the current cell is in the number column; in other columns the key goes on
    // to the base class. Returning true stops further handling, so the dialog does not act on the
    // same key press.
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && grid_->currentColumn() == 0) {
      pickRow(grid_->currentRow());
      return true;
    }
    // Ctrl+Home and Ctrl+End reach the first and the last row found.
    if (window_ && window_->handleKey(k)) return true;
  }
  return stdforms::eventFilter(o, e);
}

bool lookqzctm::pickRow(int row) {
  // OK on an empty list: a blank number, which callers take as no choice.
  std::string number(kCtmnoWidth, ' ');
  // The grid row is not a record number: the grid shows a moving window of the result, and rowAt()
  // translates, with 0 for no record.
  if (const uint32_t r = window_ ? window_->rowAt(row) : 0; r != 0) {
    kv::Result<kv::Value> v = result_cursor_.handle().table->get(r, "ctmno");
    if (v.ok() && v->kind() == kv::Value::Kind::kText) number = v->asText();
  }
  if (!kv::text::trim(number).empty()) {
    // The test reads the customer table by number, not the result table being shown, so the group
    // is the one stored now and not the one copied when the query ran.
    kv::Result<std::string> refusal = pickRefusal(ctx(), customers_, number);
    const std::string msg = refusal.ok() ? *refusal : std::string("S") + refusal.status().message();
    if (!msg.empty()) {
      ctx().msgbox(msg);
      // A refusal, or a failure to read the group, leaves the list open so that another row can be
      // picked.
      return false;
    }
  }
  result_ = number;
  accept();
  return true;
}

// ---- outpcsfmt / qzctmsfmt ---------------------------------------------------

CustomerQueryWindow::CustomerQueryWindow(shell::RuntimeContext& ctx, kv::Workspace& ws, kv::Cursor& customers,
                                         QueryWindow which, QWidget* parent)
    : stdforms(ctx, which == QueryWindow::kOutpcsfmt ? QStringLiteral("outpcsfmt") : QStringLiteral("stdforms"), parent),
      customers_(customers),
      which_(which) {
  // The search window passes the generic name "stdforms" to its base, so its own object name is
  // set here.
  setObjectName(which == QueryWindow::kOutpcsfmt ? QStringLiteral("outpcsfmt") : QStringLiteral("qzctmsfmt"));
  setWindowTitle(QStringLiteral("客戶資料查詢視窗"));
  setWorkspace(&ws);
  state().pcondflag = framework::kEditing;
}

void CustomerQueryWindow::createControls() {
  auto* grid = new QGridLayout(this);
  const auto& cs = criteria(which_);
  // The five code lists of the search window and the tables that fill them.
  const std::map<int, std::pair<const char*, const char*>> listSources = {
      {1, {"ctmgrade", "gradeno"}}, {2, {"job", "jobname"}}, {3, {"supkind", "supkindno"}},
      {4, {"sktype", "skno"}},      {5, {"ctmsource", "csno"}}};
  // Both vectors run parallel to criteria(): an index has either a box or a list, and the other
  // pointer stays null. entries() and applyOneAtATime() depend on this.
  boxes_.assign(cs.size(), nullptr);
  lists_.assign(cs.size(), nullptr);
  for (size_t i = 0; i < cs.size(); ++i) {
    auto* label = new framework::slabel(this, QStringLiteral("Slabel%1").arg(i + 1));
    label->setText(QString::fromUtf8(cs[i].caption));
    grid->addWidget(label, static_cast<int>(i), 0);
    const bool isList = which_ == QueryWindow::kQzctmsfmt && listSources.count(static_cast<int>(i));
    if (isList) {
      auto* c = new framework::combo(this, QStringLiteral("Combo%1").arg(i));
      c->setEditable(true);
      // The blank first entry lets the criterion hold no value, which is also the starting state.
      c->addEntry(QString(), std::string());
      const auto& [alias, field] = listSources.at(static_cast<int>(i));
      if (kv::Cursor* src = workspace()->cursor(alias)) {
        // The loop moves the source cursor and leaves it at the end of its table; a failed move
        // ends the list early.
        for (kv::Status st = src->goTop(); st.ok() && !src->eof(); st = src->skip()) {
          kv::Result<kv::Value> v = src->get(field);
          if (v.ok() && v->kind() == kv::Value::Kind::kText) c->addEntry(q(v->asText()), kv::text::trim(v->asText()));
        }
      }
      c->setCurrentIndex(0);
      // Connected after the entries and the starting index are set, so filling the list does not
      // trigger the one-at-a-time rule on a half-built window.
      connect(c, &QComboBox::currentTextChanged, this, [this] { applyOneAtATime(); });
      lists_[i] = c;
      grid->addWidget(c, static_cast<int>(i), 1);
      continue;
    }
    QLineEdit* box = nullptr;
    if (i == 0) {
      // The number: checked against the stored customers, seekqzctm on F2.
      auto* key = framework::lookupField(this, QStringLiteral("Fgetkey1"), "seekqzctm", "qzctm", "qzctmn", "ctmno", 20);
      box = key->text();
      grid->addWidget(key, static_cast<int>(i), 1);
    } else {
      auto* text = new framework::stextbox(this, QStringLiteral("Stextbox%1").arg(i));
      // A birthday is typed in the installation's date order (a date box).
      text->setDateEntry(cs[i].match == Match::kDate);
      box = text;
      grid->addWidget(box, static_cast<int>(i), 1);
    }
    connect(box, &QLineEdit::textEdited, this, [this] { applyOneAtATime(); });
    boxes_[i] = box;
    // The address is criterion 5 in one window and 11 in the other, so it is recognised by its
    // order field and not by its index.
    if (std::string(cs[i].orderField) == "addressc") {
      addressButton_ = new framework::scmdbtn(this, QStringLiteral("Scmdbtn1"));
      addressButton_->setText(QStringLiteral("..."));
      addressButton_->setToolTip(QStringLiteral("按此鈕將出現地址輸入法"));
      connect(addressButton_, &QPushButton::clicked, this, [this, box] {
        if (!composeAddress) return;
        const std::string got = composeAddress();
        box->setText(q(appendComposed(b(box->text()), got)));
        focusAtEnd(box);
      });
      grid->addWidget(addressButton_, static_cast<int>(i), 2);
    }
  }
  // The rows after the criteria differ by window: with 6 criteria the check box takes row 6 and
  // the buttons row 7; with 12 and no check box the buttons take row 12.
  int row = static_cast<int>(cs.size());
  if (which_ == QueryWindow::kOutpcsfmt) {
    exclude_ = new framework::chkbox(this, QStringLiteral("Chkbox1"));
    exclude_->setText(QStringLiteral("排除無效客戶"));
    exclude_->setChecked(true);
    grid->addWidget(exclude_, row++, 1);
  }
  framework::okQuitButtons(this, grid, row, 1, [this] { runOk(); }, [this] { QDialog::reject(); });
}

QueryEntries CustomerQueryWindow::entries() const {
  QueryEntries e;
  const auto& cs = criteria(which_);
  e.values.resize(cs.size());
  for (size_t i = 0; i < cs.size(); ++i) {
    // For a list the visible text is read, not the entry's data, so a typed value that is not in
    // the list still counts.
    QString s = boxes_[i] ? boxes_[i]->text() : lists_[i] ? lists_[i]->currentText() : QString();
    if (cs[i].match == Match::kDate) e.values[i].date = shell::parseDateText(s.toStdString(), framework::runDateOrder(this));
    else e.values[i].text = b(s);
  }
  // Without the check box the flag is set to false explicitly, because QueryEntries starts with
  // true and the search window would otherwise drop invalid customers.
  e.excludeInvalid = exclude_ ? exclude_->isChecked() : false;
  return e;
}

void CustomerQueryWindow::applyOneAtATime() {
  const auto& cs = criteria(which_);
  const QueryEntries e = entries();
  // The flags are worked out afresh from the current contents at each change, so no earlier
  // enabled state has to be remembered.
  std::vector<bool> filled(cs.size());
  for (size_t i = 0; i < cs.size(); ++i) filled[i] = e.values[i].holdsValue(cs[i].match);
  const std::vector<bool> on = enabledCriteria(which_, filled);
  for (size_t i = 0; i < cs.size(); ++i) {
    // The cast gives both arms of the conditional a common type, as a line edit and a combo are
    // otherwise unrelated pointer types.
    QWidget* w = boxes_[i] ? static_cast<QWidget*>(boxes_[i]) : lists_[i];
    if (w) w->setEnabled(on[i]);
  }
}

void CustomerQueryWindow::runOk() {
  if (!framework::focusedEntryAccepts(this)) return;  // the birthday box holds no date
  // `pickList` replaces the built-in list when it is set. Either one runs inside queryAndPick,
  // while the result table is open, so it must not keep the cursor after returning.
  auto pick = pickList ? pickList : [this](kv::Cursor& result) {
    lookqzctm list(ctx(), *workspace(), result, customers_, this);
    list.create();
    list.exec();
    return list.result();
  };
  kv::Result<std::optional<std::string>> got = queryAndPick(ctx(), *workspace(), customers_, which_, entries(), pick);
  if (!got.ok()) {
    ctx().msgbox("S" + got.status().message());
    return;
  }
  // An error and a missing criterion both keep the window and its entries; any other outcome
  // stores the number and closes the window, even if the pick gave no customer.
  if (!got->has_value()) return;  // no criterion: the window stays open
  ctx().cCtmno = **got;
  accept();
}

// ---- newctm -----------------------------------------------------------------

newctm::newctm(shell::RuntimeContext& ctx, kv::Workspace& ws, kv::Cursor& customers, NewCustomerSave how,
               QWidget* parent)
    : stdforms(ctx, QStringLiteral("stdforms"), parent), customers_(customers), how_(std::move(how)) {
  setObjectName(QStringLiteral("newctm"));
  setWindowTitle(QStringLiteral("新增客戶資料輸入視窗"));
  setWorkspace(&ws);
  state().pcondflag = framework::kEditing;
}

framework::stextbox* newctm::box(const char* name) const {
  // A null result is normal here: the `ctmno` box, for one, exists only when asksForNumber() says
  // so.
  auto it = boxes_.find(name);
  return it == boxes_.end() ? nullptr : it->second;
}

framework::combo* newctm::list(const char* name) const {
  auto it = lists_.find(name);
  return it == lists_.end() ? nullptr : it->second;
}

void newctm::fillList(framework::combo* c, const char* alias, const char* code, const char* name) {
  c->addEntry(QString(), std::string());
  kv::Cursor* src = workspace()->cursor(alias);
  // A table that is not open leaves a list with just the blank entry, and the form can still be
  // used.
  if (!src) return;
  for (kv::Status st = src->goTop(); st.ok() && !src->eof(); st = src->skip()) {
    kv::Result<kv::Value> k = src->get(code), n = src->get(name);
    if (!k.ok() || !n.ok()) break;
    // The caption shows code and name, while the data holds the trimmed code that entry() saves:
    // code "A1 " with name "Gold" shows "A1  Gold" and carries "A1".
    c->addEntry(q(k->asText()) + QStringLiteral("  ") + q(n->asText()), kv::text::trim(k->asText()));
  }
}

void newctm::createControls() {
  auto* grid = new QGridLayout(this);
  const NewCustomerEntry d = newCustomerDefaults(ctx());
  int row = 0;
  // The label goes into the current `row` without advancing it; the field placed beside it does
  // the row++. A label without a following field would be overlaid by the next one.
  auto label = [&](const char* caption) {
    auto* l = new framework::slabel(this);
    l->setText(QString::fromUtf8(caption));
    grid->addWidget(l, row, 0);
  };
  auto textBox = [&](const char* field, const char* caption, const std::string& initial) {
    label(caption);
    auto* t = new framework::stextbox(this, QString::fromUtf8(field));
    t->setText(q(initial));
    boxes_[field] = t;
    grid->addWidget(t, row++, 1);
    return t;
  };
  auto listBox = [&](const char* field, const char* caption, const char* alias, const char* code, const char* name,
                     const std::string& initial) {
    label(caption);
    auto* c = new framework::combo(this, QString::fromUtf8(field));
    fillList(c, alias, code, name);
    c->setCurrentIndex(0);
    // The default is matched on the entry's code, not its caption; a default that is not in the
    // table leaves the blank entry selected.
    for (int i = 0; i < c->count(); ++i)
      if (!initial.empty() && kv::text::equal(c->itemData(i).toByteArray().toStdString(), initial)) c->setCurrentIndex(i);
    lists_[field] = c;
    grid->addWidget(c, row++, 1);
  };
  if (asksForNumber(ctx())) textBox("ctmno", "客戶代號", "");
  auto* name = textBox("ctmname", "客戶名稱", "");
  label("性別");
  auto* sex = new framework::opkey(this, QStringLiteral("Opkey1"), 2);
  sex->option(1)->setText(QStringLiteral("男"));
  sex->option(2)->setText(QStringLiteral("女"));
  sex->setValue(d.sex);
  sexGroup_ = sex;
  grid->addWidget(sex, row++, 1);
  listBox("csno", "客戶來源", "ctmsource", "csno", "csname", "");
  listBox("salesno", "處理人員", "sales", "salesno", "salesname", d.salesno);
  listBox("gradeno", "客戶等級", "ctmgrade", "gradeno", "gradename", "");
  listBox("supkindno", "廠商類別", "supkind", "supkindno", "skindname", "");
  textBox("birthdate", "生　　日", "")->setDateEntry(true);
  auto* tel = textBox("tel1", "電　　話", "");
  textBox("fax1", "傳　　真", "");
  auto* mobile = textBox("motel2", "行動電話", "");
  listBox("skno", "膚　　質", "sktype", "skno", "skname", "");
  listBox("areano", "郵遞區號", "ctmarea", "areano", "areaname", "");
  auto* address = textBox("addressc", "客戶地址", "");
  auto* dots = new framework::scmdbtn(this, QStringLiteral("Scmdbtn1"));
  dots->setText(QStringLiteral("..."));
  dots->setToolTip(QStringLiteral("按此鈕將出現地址輸入法"));
  // textBox() has already moved on to the next row, so row - 1 puts the button beside the address
  // box.
  grid->addWidget(dots, row - 1, 2);
  connect(dots, &QPushButton::clicked, this, [this, address] {
    if (!composeAddress) return;
    const std::string got = composeAddress();
    // A postal code at the front of the composed address also sets the postal code list; without
    // one the list keeps its choice.
    const std::string code = leadingPostalCode(got);
    if (!code.empty()) {
      showPostalCode(lists_["areano"], code);
    }
    address->setText(q(appendComposed(b(address->text()), got)));
    focusAtEnd(address);
  });
  textBox("email", "E_MAIL", "");
  cout_ = new framework::chkbox(this, QStringLiteral("Chkbox1"));
  cout_->setText(QStringLiteral("Call out"));
  grid->addWidget(cout_, row++, 1);
  if (groupBoxShown(ctx())) {
    // The group code box: a typed code must stand in `dtg`; seekdtg on F2.
    if (!workspace()->cursor("dtg")) {
      kv::OpenOptions o;
      o.order = "dtgn";
      // The flag records that this dialog opened the table, so the destructor closes it then and
      // leaves alone one that was already open.
      if (workspace()->useTable("dtg", o).ok()) openedDtg_ = true;
      (void)workspace()->select(customers_.alias());
    }
    label("群組代號");
    auto* g = framework::lookupField(this, QStringLiteral("Fgetkey1"), "seekdtg", "dtg", "dtgn", "dtgno", 10);
    g->text()->setText(q(d.dtgno));
    // The box is read-only rather than disabled, so the default group can still be seen and is
    // still read by entry().
    g->text()->setReadOnly(!groupBoxEditable(ctx()));
    group_ = g->text();
    grid->addWidget(g, row++, 1);
  }
  // editingFinished comes on Enter or when the box loses focus, so the search runs once per
  // finished entry and not at each key.
  connect(name, &QLineEdit::editingFinished, this, [this] { checkDuplicate(DuplicateField::kName); });
  connect(tel, &QLineEdit::editingFinished, this, [this] { checkDuplicate(DuplicateField::kTel); });
  connect(mobile, &QLineEdit::editingFinished, this, [this] { checkDuplicate(DuplicateField::kMobile); });
  framework::okQuitButtons(this, grid, row, 1, [this] { runOk(); }, [this] { QDialog::reject(); });
}

newctm::~newctm() {
  // Closes `dtg` through the workspace, which therefore has to outlive this dialog.
  if (openedDtg_ && workspace()) (void)workspace()->close("dtg");
}

NewCustomerEntry newctm::entry() {
  // Starting from the defaults matters for what the form does not show: without the group box,
  // `dtgno` keeps its default value.
  NewCustomerEntry e = newCustomerDefaults(ctx());
  auto text = [this](const char* f) {
    framework::stextbox* t = box(f);
    return t ? b(t->text()) : std::string();
  };
  auto code = [this](const char* f) -> std::string {
    // Reads the code stored with the selected entry; the blank entry and a list without a
    // selection both give an empty code.
    framework::combo* c = list(f);
    if (!c || c->currentIndex() < 0) return {};
    return c->itemData(c->currentIndex()).toByteArray().toStdString();
  };
  e.ctmno = text("ctmno");
  e.ctmname = text("ctmname");
  // The cast relies on createControls() having put an opkey into `sexGroup_`; another kind of
  // widget there would make it invalid.
  e.sex = static_cast<framework::opkey*>(sexGroup_)->value();
  e.csno = code("csno");
  e.salesno = code("salesno");
  e.gradeno = code("gradeno");
  e.supkindno = code("supkindno");
  if (framework::stextbox* bd = box("birthdate")) e.birthdate = shell::parseDateText(bd->text().toStdString(), framework::runDateOrder(this));
  e.tel1 = text("tel1");
  e.fax1 = text("fax1");
  e.motel2 = text("motel2");
  e.skno = code("skno");
  e.areano = code("areano");
  e.addressc = text("addressc");
  e.email = text("email");
  e.cout = cout_->isChecked();
  if (group_) e.dtgno = b(group_->text());
  return e;
}

void newctm::checkDuplicate(DuplicateField f) {
  const char* field = f == DuplicateField::kName ? "ctmname" : f == DuplicateField::kTel ? "tel1" : "motel2";
  // The three boxes are created unconditionally before their signals are connected, so box()
  // cannot be null here. The message is a warning: it does not clear or refuse the entry.
  kv::Result<std::string> w = duplicateWarning(customers_, f, b(box(field)->text()));
  if (w.ok() && !w->empty()) ctx().msgbox(*w);
}

void newctm::runOk() {
  if (!framework::focusedEntryAccepts(this)) return;  // the birthday box holds no date
  kv::Result<SaveOutcome> s = saveNewCustomer(ctx(), customers_, entry(), how_);
  // Two kinds of failure are kept apart: a failed Result gets a fixed text, while an outcome that
  // was not saved brings its own message below.
  if (!s.ok()) {
    ctx().msgbox("S存檔不成功,請重存!");
    return;
  }
  ctx().msgbox(s->message);
  if (s->saved) accept();  // a failed save keeps the dialog and its entries
}

// ---- For the forms that open these windows ----------------------------------

namespace {

// The address composer over the opener's workspace, for an opener that
// hands none of its own.
AddressPicker composerOfWorkspace(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent) {
  // Holds references to `ctx` and `ws` and the parent pointer; the dialogs that receive this
  // function run and end inside the open functions below, so the references stay valid.
  return [&ctx, &ws, parent] { return runAddressComposer(ctx, ws, parent); };
}

}  // namespace

std::string openCustomerQuery(shell::RuntimeContext& ctx, kv::Workspace& ws, kv::Cursor& customers, QueryWindow which,
                              AddressPicker composeAddress, QWidget* parent) {
  // Preset to ten blanks, so quitting the window returns a blank number and not one left from an
  // earlier query.
  ctx.cCtmno = std::string(kCtmnoWidth, ' ');
  CustomerQueryWindow w(ctx, ws, customers, which, parent);
  // Set before the window runs, because the address button does nothing while `composeAddress` is
  // empty.
  w.composeAddress = composeAddress ? std::move(composeAddress) : composerOfWorkspace(ctx, ws, parent);
  w.create();
  w.exec();
  return ctx.cCtmno;
}

std::string openNewCustomer(shell::RuntimeContext& ctx, kv::Workspace& ws, kv::Cursor& customers, NewCustomerSave how,
                            AddressPicker composeAddress, QWidget* parent) {
  // Cleared to an empty text here, unlike the ten blanks of openCustomerQuery, so a number from an
  // earlier dialog cannot pass for a new customer.
  ctx.cCtmno.clear();
  newctm d(ctx, ws, customers, std::move(how), parent);
  d.composeAddress = composeAddress ? std::move(composeAddress) : composerOfWorkspace(ctx, ws, parent);
  d.create();
  d.exec();
  // What the ticket forms expect back: the item view on its first row and
  // the ticket header view selected.
  if (kv::Cursor* items = ws.cursor("qzcitem_v")) (void)items->goTop();
  // Runs after a save and after a quit alike; a view that is not open is skipped.
  if (ws.cursor("qzcrm_v")) (void)ws.select("qzcrm_v");
  return ctx.cCtmno;
}

}  // namespace kv::customers
