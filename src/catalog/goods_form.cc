/*
 * Builds the goods form and its side windows over one shared cursor, kGoodsAlias. goodsform opens
 * its workspace and tables before it makes controls, which are then bound to fields of that
 * cursor. The picture and MORE windows receive the same workspace and data-entry state, run
 * modally, and the form refreshes itself afterwards to show what they changed. Search, browse and
 * copy each obtain a goods number, from a window or from a function set in its place. New, save
 * and abort do their own work around the command bar's default actions.
 */
#include "catalog/goods_form.h"

#include <QEvent>
#include <QGridLayout>
#include <QStyle>
#include <QVBoxLayout>

#include "catalog/form_parts.h"
#include "catalog/goods_logic.h"
#include "catalog/goods_query.h"
#include "engine/big5.h"
#include "engine/dbc.h"
#include "engine/os_file.h"
#include "engine/text.h"
#include "engine/workspace.h"
#include "framework/cmdmenu.h"
#include "framework/controls.h"
#include "framework/dialog_parts.h"
#include "framework/fgetkey.h"
#include "framework/fhelp.h"
#include "framework/fpointer.h"
#include "framework/showgrid.h"
#include "shell/form_registry.h"
#include "shell/settings_positions.h"

namespace kv::catalog {
namespace {

using framework::BarButton;

// A labelled text box `Getkey<n>` over a goods field; its entry box is
// named after the field.
framework::getkey* goodsTextBox(QWidget* parent, int n, const QString& caption, const char* field, bool phrase) {
  auto* g = new framework::getkey(parent, QStringLiteral("Getkey%1").arg(n));
  g->setCaption(caption);
  g->bind(kGoodsAlias, field);
  g->setPenablephrase(phrase);
  g->text()->setObjectName(QString::fromLatin1(field));
  return g;
}

// A captioned number box over a goods field, named after the field.
QWidget* goodsNumberBox(QWidget* parent, const QString& caption, const char* field, const std::string& mask,
                        bool readOnly, const QString& after) {
  auto* box = new framework::snumbox(parent, QString::fromLatin1(field), mask, readOnly);
  box->bind(kGoodsAlias, field);
  return captioned(parent, caption, box, after);
}

// The boxes of one window over the goods cursor, numbered in the order they
// are made.  A number box given no mask takes its field's.
struct GoodsBoxes {
  framework::stdforms* parent;
  // Counts text boxes only: a text, a number and another text box give Getkey1 and Getkey2. A text
  // box inserted between others therefore renames those after it.
  int made = 0;
  framework::getkey* text(const QString& caption, const char* field, bool phrase) {
    return goodsTextBox(parent, ++made, caption, field, phrase);
  }
  QWidget* number(const QString& caption, const char* field, const std::string& mask, bool readOnly,
                  const QString& after) {
    // The parent's workspace must be set and its goods table open by now; otherwise a box without
    // a mask stays without one.
    const kv::Cursor* goods = parent->workspace() ? parent->workspace()->cursor(kGoodsAlias) : nullptr;
    const std::string m = mask.empty() && goods ? fieldMask(*goods, field) : mask;
    return goodsNumberBox(parent, caption, field, m, readOnly, after);
  }
};

// A side window of the goods form: modal, in the form's workspace, in the
// data-entry state it is handed.
void asSideWindow(framework::stdforms& w, const QString& caption, kv::Workspace& ws, int pcondflag) {
  w.setWindowTitle(caption);
  w.setModal(true);
  w.setWorkspace(&ws);
  // Set before the window's controls are made, since createControls may read it, as goodsn does
  // for its calendar button.
  w.state().pcondflag = pcondflag;
}

// The close button (a close picture) of a side window at (row, col).
void addCloseButton(QDialog* w, QGridLayout* grid, int row, int col) {
  auto* close = framework::pictureButton(w, QStringLiteral("Closebtn"), QStyle::SP_DialogCloseButton, QStringLiteral("關閉"));
  QObject::connect(close, &QPushButton::clicked, w, &QDialog::accept);
  // The close box and Escape press it too.
  if (auto* form = qobject_cast<framework::stdforms*>(w)) form->setCloseButton(close);
  grid->addWidget(close, row, col, Qt::AlignRight);
}

framework::fgetkey* goodsKeyBox(QWidget* parent, const QString& name, const QString& caption, const char* field) {
  auto* k = new framework::fgetkey(parent, name);
  k->setCaption(caption);
  k->bind(kGoodsAlias, field);
  framework::LookupProps& p = k->props();
  // The lookup shows the goods themselves and takes over `goodno`, whatever `field` the box is
  // bound to. The `rgoodno` box is thus filled with the number of another item.
  p.pshowform = "seekgood";
  p.pshowselect = kGoodsAlias;
  p.pshoworder = kGoodsOrder;
  p.pshowkey = "goodno";
  return k;
}

}  // namespace

goodsform::goodsform(shell::RuntimeContext& ctx, kv::Environment* env, QWidget* parent)
    : stdforms(ctx, QStringLiteral("goods"), parent), env_(env) {
  setWindowTitle(QStringLiteral("貨品基本資料管理系統"));
  setModal(true);
}

goodsform::~goodsform() = default;

// Found by object name, so the name given in createControls must stay the same; before the
// controls exist this is null.
framework::cmdmenu* goodsform::bar() const { return findChild<framework::cmdmenu*>(QStringLiteral("Cmdmenu1")); }

void goodsform::createControls() {
  // The run's environment opens the inventory database at the first goods
  // form (the linked product's own when linked).
  // A database or table that does not open keeps the form from opening.
  env_ = &useRunEnvironment(env_, {"YQ"});
  // Needs the environment settled on the line above. Everything below is bound to cursors of this
  // workspace, so it comes before the first control.
  kv::Workspace& ws = usePrivateWorkspace(env_);
  refuseOpening(openGoodsTables(ws));
  const GoodsMasks masks = loadGoodsMasks(ctx());
  framework::usePhraseWindow(*this);

  // Both lambdas use this one object, so the numbering of the text boxes runs on through the whole
  // form. They also supply the defaults for `readOnly` and `after`.
  GoodsBoxes boxes{this};
  auto text = [&](const QString& caption, const char* field, bool phrase) { return boxes.text(caption, field, phrase); };
  auto number = [&](const QString& caption, const char* field, const std::string& mask, bool readOnly = false,
                    const QString& after = {}) { return boxes.number(caption, field, mask, readOnly, after); };

  auto* grid = new QGridLayout;
  auto* key = goodsKeyBox(this, QStringLiteral("Fgetkey1"), QStringLiteral("貨品代號"), "goodno");
  // Set on this key box only; the second one, made below over `rgoodno`, is an ordinary field with
  // a lookup.
  key->props().pmainkey = true;
  grid->addWidget(key, 0, 0);
  grid->addWidget(text(QStringLiteral("貨品名稱"), "goodname", true), 1, 0);
  grid->addWidget(text(QStringLiteral("貨品規格"), "spec", true), 2, 0);
  grid->addWidget(text(QStringLiteral("計量單位"), "unit", false), 3, 0);
  grid->addWidget(text(QStringLiteral("大  單  位"), "punit1", false), 4, 0);
  grid->addWidget(number(QStringLiteral("換  算  值"), "pquan1", std::string(kFactorMask)), 4, 1);
  grid->addWidget(text(QStringLiteral("中  單  位"), "punit2", false), 5, 0);
  grid->addWidget(number(QStringLiteral("換  算  值"), "pquan2", std::string(kFactorMask)), 5, 1);
  // An empty mask makes the box take the mask of its field, unlike the quantity and price boxes,
  // which take theirs from the settings.
  grid->addWidget(number(QStringLiteral("單位重量"), "gw", ""), 6, 0);
  auto* gwunit = text(QString(), "gwunit", false);
  // The unit stands right beside the weight and has no caption of its own; the tooltip tells what
  // to enter.
  gwunit->label()->hide();
  gwunit->text()->setToolTip(QStringLiteral("重量單位,如KG"));
  grid->addWidget(gwunit, 6, 1);
  // Read-only: the stock on hand is shown here but cannot be typed over.
  grid->addWidget(number(QStringLiteral("目前庫存"), "quantity", masks.quantity, true), 7, 0);
  grid->addWidget(number(QStringLiteral("安全庫存"), "safeqty", masks.quantity), 7, 1);
  grid->addWidget(text(QStringLiteral("存放位置"), "stocks", false), 8, 0);
  grid->addWidget(text(QStringLiteral("最近入庫"), "lastin", false), 9, 0);
  grid->addWidget(text(QStringLiteral("最近出庫"), "lastout", false), 9, 1);
  grid->addWidget(number(QStringLiteral("標準售價"), "listprice", masks.price), 10, 0);
  QWidget* cost = number(QStringLiteral("平均成本"), "cost", masks.price);
  QWidget* scost = number(QStringLiteral("標準成本"), "scost", masks.price);
  grid->addWidget(cost, 11, 0);
  grid->addWidget(scost, 11, 1);
  // The cost boxes are made and bound in either case and only hidden by the setting, so code that
  // looks them up by name still finds them.
  cost->setVisible(shell::costBoxesShown(ctx()));
  scost->setVisible(shell::costBoxesShown(ctx()));
  grid->addWidget(number(QStringLiteral("折數"), "discrate", "", false, QStringLiteral("％")), 10, 1);
  grid->addWidget(text(QStringLiteral("條碼編號"), "gbarcode", true), 12, 0);
  grid->addWidget(text(QStringLiteral("原廠貨號"), "sgoodno", true), 12, 1);
  grid->addWidget(text(QStringLiteral("廠牌"), "model", true), 13, 0);
  grid->addWidget(text(QStringLiteral("型別"), "size1", true), 13, 1);

  auto* kind = new framework::combo(this, QStringLiteral("Combo1"));
  kind->bind(kGoodsAlias, "kindno");
  // Each entry is shown in UTF-8 but keeps the Big5 bytes as its value, the form in which the
  // field stores them.
  for (const std::string& k : goodsCategories(ws)) kind->addEntry(QString::fromStdString(kv::big5::toUtf8(k)), k);
  grid->addWidget(captioned(this, QStringLiteral("類別"), kind), 14, 0);
  grid->addWidget(goodsKeyBox(this, QStringLiteral("Fgetkey2"), QStringLiteral("發票貨號"), "rgoodno"), 14, 1);
  grid->addWidget(text(QStringLiteral("包裝方式"), "packing", true), 15, 0);
  auto* stop = new framework::chkbox(this, QStringLiteral("Check1"));
  stop->setText(QStringLiteral("停產"));
  stop->bind(kGoodsAlias, "stopmark");
  grid->addWidget(stop, 15, 1);
  auto* source = new framework::snumbox(this, QStringLiteral("dts"), "", true);
  source->bind(kGoodsAlias, "dts");
  grid->addWidget(captioned(this, QStringLiteral("來源"), source), 16, 0);
  auto* desc = new framework::textget(this, QStringLiteral("Textget1"));
  desc->bind(kGoodsAlias, "desc2");
  desc->penablephrase = true;
  grid->addWidget(captioned(this, QStringLiteral("產品描述"), desc), 17, 0, 1, 2);
  auto* photo = new framework::getimage(this, QStringLiteral("Getimage1"));
  photo->bind(kGoodsAlias, "photopath");
  photo->pathBox()->setCaption(QStringLiteral("照片檔名"));
  grid->addWidget(photo, 0, 2, 8, 1);
  // Double-clicks on the picture go to the label, not to the form; the filter lets
  // goodsform::eventFilter see them.
  photo->image()->installEventFilter(this);

  copy_ = new framework::scmdbtn(this, QStringLiteral("Copybtn"));
  copy_->setCaption(QStringLiteral("複製"), QChar('Q'));
  copy_->setToolTip(QStringLiteral("按此鈕可拷貝已存在資料"));
  connect(copy_, &QPushButton::clicked, this, &goodsform::copyItem);
  grid->addWidget(copy_, 16, 1);

  auto* more = new framework::scmdbtn(this, QStringLiteral("Morebtn"));
  more->setText(QStringLiteral("MORE"));
  connect(more, &QPushButton::clicked, this, &goodsform::openMore);
  grid->addWidget(more, 17, 2);

  auto* cmd = new framework::cmdmenu(this, QStringLiteral("Cmdmenu1"));
  cmd->config().ptablename = kGoodsAlias;
  cmd->config().pmainfield = "goodno";
  // An action set here takes the place of the default, so it has to call defaultAction itself.
  cmd->setAction(BarButton::kNew, [this, cmd] {
    cmd->defaultAction(BarButton::kNew);
    // The state is read after the default action: the copy button is enabled only if the form
    // really went into adding.
    if (pcondflag() == framework::kAdding) copy_->setEnabled(true);
  });
  cmd->setAction(BarButton::kSave, [this] { saveItem(); });
  cmd->setAction(BarButton::kAbort, [this, cmd] {
    // Copying belongs to a row being added, so the button is switched off before the default
    // action gives the row up.
    copy_->setEnabled(false);
    cmd->defaultAction(BarButton::kAbort);
  });
  cmd->setAction(BarButton::kSearch, [this] {
    // A quit query leaves the blanks the form handed, so the first item shows.
    positionOn(goodsQuery ? goodsQuery() : runGoodsQuery(ctx(), *workspace(), this));
  });
  // openPrint is tested at the press, not here, because registerGoodsForms sets it from outside;
  // while it is unset, the print button does nothing.
  cmd->printprg = [this] {
    if (openPrint) openPrint();
  };
  auto* nav = new framework::fpointer(this, QStringLiteral("Fpointer1"));
  nav->config().ptablename = kGoodsAlias;
  nav->config().pmainkey = "goodno";
  // Browsing and searching end alike in positionOn with the goods number that came back.
  nav->browseAction = [this] {
    positionOn(goodsBrowse ? goodsBrowse() : runGoodsBrowse(ctx(), *workspace(), this));
  };

  // The help bar: no help topic on this form; calculator and calendar.
  auto* help = new framework::fhelp(this, QStringLiteral("Fhelp1"));

  auto* box = new QVBoxLayout(this);
  box->addLayout(grid);
  box->addWidget(cmd);
  box->addWidget(nav);
  box->addWidget(help);
}

void goodsform::positionOn(const std::string& goodno) {
  // The number is compared at the width the query and browse windows use for it.
  positionFormOn(*this, kGoodsAlias, goodno, kQueryGoodnoWidth);
}

void goodsform::copyItem() {
  kv::Cursor* goods = workspace() ? workspace()->cursor(kGoodsAlias) : nullptr;
  // Outside adding and editing no row takes input, so there is nothing to copy into.
  if (!goods || !framework::takesInput(pcondflag())) return;
  const std::string message = copyFromItem(*workspace(), *goods, [this] {
    // A function set in copySource answers in place of the window, so a copy can run without a
    // dialog.
    if (copySource) return copySource();
    goodref source(ctx(), *workspace(), this);
    // create() makes the controls and must come before exec(). After a quit the result is empty.
    source.create();
    source.exec();
    return source.result();
  });
  // An empty message means there is nothing to tell. The refresh below runs in either case, so
  // fields already copied are shown.
  if (!message.empty()) ctx().msgbox(message);
  refreshForm();
}

void goodsform::saveItem() {
  kv::Cursor* goods = workspace() ? workspace()->cursor(kGoodsAlias) : nullptr;
  if (!goods) return;
  copy_->setEnabled(false);
  // The source is stamped on new rows only; an edited row keeps the one it has.
  if (pcondflag() == framework::kAdding) {
    if (kv::Status st = stampSource(*goods); !st.ok()) {
      ctx().msgbox("W" + st.message());
      // Returns before the default save, so a row whose stamp failed is not saved and the form
      // stays in adding.
      return;
    }
  }
  bar()->defaultAction(BarButton::kSave);
}

bool goodsform::eventFilter(QObject* watched, QEvent* e) {
  // Recognised by the label's object name, so any watched object called "Image1" would open the
  // zoom window.
  if (e->type() == QEvent::MouseButtonDblClick && watched->objectName() == QStringLiteral("Image1")) {
    openZoom();
    return true;
  }
  return stdforms::eventFilter(watched, e);
}

void goodsform::openZoom() {
  if (!workspace()) return;
  // The zoom window takes over the form's state, so the picture's path can be changed in it only
  // while the form itself takes input.
  goodspg zoom(ctx(), *workspace(), pcondflag(), this);
  zoom.create();
  zoom.exec();
  refreshForm();
}

goodspg::goodspg(shell::RuntimeContext& ctx, kv::Workspace& ws, int pcondflag, QWidget* parent)
    : stdforms(ctx, QStringLiteral("goodspg"), parent) {
  asSideWindow(*this, QStringLiteral("圖片放大檢視視窗"), ws, pcondflag);
  resize(640, 520);
}

bool goodspg::keepsProportions() {
  const std::string m = ctx().get2mark(153, 1);
  // An empty mark, "0" or a blank keeps the proportions; any other value, such as "1", lets the
  // picture be stretched.
  return m.empty() || m == "0" || m == " ";
}

void goodspg::createControls() {
  auto* grid = new QGridLayout(this);
  picture_ = new framework::getimage(this, QStringLiteral("Getimage1"));
  picture_->bind(kGoodsAlias, "photopath");
  // Either the label stretches its picture or fitPicture scales it. With both at work, the label
  // would distort the fitted picture again.
  picture_->image()->setScaledContents(!keepsProportions());
  picture_->image()->setAlignment(Qt::AlignCenter);
  picture_->image()->installEventFilter(this);
  grid->addWidget(picture_, 0, 0, 1, 2);
  addCloseButton(this, grid, 1, 1);
}

// With proportions kept, the picture is scaled to the largest size that fits
// the label each time the label is laid out or the picture is shown again.
void goodspg::fitPicture() {
  // A resize can reach the window before createControls has made the picture.
  if (!picture_ || !keepsProportions()) return;
  QPixmap pix;
  const QString p = picture_->pictureFile();
  // The file is loaded anew each time, so the scaling starts from the full picture; enlarging an
  // already shrunk copy would blur it.
  if (p.isEmpty() || !pix.load(p)) return;
  QLabel* image = picture_->image();
  // A picture of 800 by 600 in a label of 400 by 400 becomes 400 by 300, and the label centres it.
  image->setPixmap(pix.scaled(image->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void goodspg::resizeEvent(QResizeEvent* e) {
  stdforms::resizeEvent(e);
  fitPicture();
}

bool goodspg::eventFilter(QObject* watched, QEvent* e) {
  // The label can change its size without the window doing so, hence this second way into
  // fitPicture. The event is passed on, so the label still handles it.
  if (watched == picture_->image() && e->type() == QEvent::Resize) fitPicture();
  return stdforms::eventFilter(watched, e);
}

void goodsform::openMore() {
  if (!workspace()) return;
  // The window works on the same goods row as the form; the refresh after exec() brings its
  // changes into the form's own boxes.
  goodsn more(ctx(), *workspace(), pcondflag(), this);
  more.create();
  more.exec();
  refreshForm();
}

goodsn::goodsn(shell::RuntimeContext& ctx, kv::Workspace& ws, int pcondflag, QWidget* parent)
    : stdforms(ctx, QStringLiteral("stdforms"), parent) {
  asSideWindow(*this, QStringLiteral("貨品基本資料"), ws, pcondflag);
}

void goodsn::createControls() {
  framework::usePhraseWindow(*this);
  // Numbering starts again at Getkey1 in this window, independent of the goods form.
  GoodsBoxes boxes{this};
  auto text = [&](const QString& caption, const char* field, bool phrase) { return boxes.text(caption, field, phrase); };
  auto number = [&](const QString& caption, const char* field, const std::string& mask, bool readOnly = false,
                    const QString& after = {}) { return boxes.number(caption, field, mask, readOnly, after); };
  // Memo boxes are named after their field and do not count in the numbering of the text boxes.
  auto memo = [&](const QString& caption, const char* field) {
    auto* m = new framework::textget(this, QString::fromLatin1(field));
    m->bind(kGoodsAlias, field);
    m->penablephrase = true;
    return captioned(this, caption, m);
  };
  auto* grid = new QGridLayout(this);
  grid->addWidget(text(QStringLiteral("包裝方式"), "packing", true), 0, 0, 1, 2);
  grid->addWidget(number(QStringLiteral("包裝數量"), "pquan", ""), 1, 0);
  grid->addWidget(number(QStringLiteral("材積Meas"), "meas", ""), 1, 1);
  grid->addWidget(number(QStringLiteral("淨重(NW)"), "nw", ""), 2, 0);
  grid->addWidget(number(QStringLiteral("毛重(GW)"), "gw", ""), 2, 1);
  grid->addWidget(number(QStringLiteral("單位材積"), "measunit", "", false, QStringLiteral("CBM")), 3, 0);
  grid->addWidget(number(QStringLiteral("關稅率%"), "grate", std::string(kFactorMask)), 3, 1);
  grid->addWidget(text(QStringLiteral("商標"), "mark1", true), 4, 0);
  framework::getkey* date = text(QStringLiteral("建檔日期"), "datadate", false);
  // The inner entry box is kept, not the captioned box around it, because the focus event that
  // fills in today's date goes to the inner one.
  dateBox_ = date->text();
  dateBox_->installEventFilter(this);
  framework::scmdbtn* calendar = calendarButton(this);
  calendar->setEnabled(framework::takesInput(pcondflag()));  // the state is the one handed over
  connect(calendar, &QPushButton::clicked, this, &goodsn::openCalendar);
  auto* dateRow = new QHBoxLayout;
  // The date takes the spare width; the calendar button keeps its own size.
  dateRow->addWidget(date, 1);
  dateRow->addWidget(calendar);
  grid->addLayout(dateRow, 4, 1);
  grid->addWidget(number(QStringLiteral("來源"), "dts", "", true), 5, 0);
  grid->addWidget(text(QStringLiteral("產品類別"), "kindno", true), 5, 1);
  // The empty mask takes the field's own format here, while the goods form shows the same field
  // with the price mask of the settings.
  grid->addWidget(number(QStringLiteral("標準售價"), "listprice", ""), 6, 0);
  QWidget* cost = number(QStringLiteral("平均成本"), "cost", "");
  // Follows the same setting as the goods form, so a cost hidden there does not appear here.
  cost->setVisible(shell::costBoxesShown(ctx()));
  grid->addWidget(cost, 6, 1);
  grid->addWidget(text(QStringLiteral("英文單位"), "unitf", false), 7, 0);
  grid->addWidget(memo(QStringLiteral("備    註"), "rem"), 8, 0, 1, 2);
  grid->addWidget(memo(QStringLiteral("英文描述"), "desc1"), 9, 0, 1, 2);
  addCloseButton(this, grid, 10, 1);
}

// Entering the creation date while adding or editing puts today into it
// when it is empty.
bool goodsn::eventFilter(QObject* watched, QEvent* e) {
  if (watched == dateBox_ && e->type() == QEvent::FocusIn && framework::takesInput(pcondflag())) {
    kv::Cursor* goods = workspace() ? workspace()->cursor(kGoodsAlias) : nullptr;
    // The date is written into the cursor, not into the box, so the box is reloaded, but only if
    // something was filled in. The cast relies on dateBox_ being a stextbox.
    if (goods && fillCreationDate(*goods, ctx()._xToday)) static_cast<framework::stextbox*>(dateBox_)->refreshControl();
  }
  return stdforms::eventFilter(watched, e);
}

void goodsn::openCalendar() {
  // runCalendar is handed on as it is; while it is unset, the calendar runs by exec. pickRowDate
  // itself turns away a form that takes no input.
  if (kv::Cursor* goods = workspace() ? workspace()->cursor(kGoodsAlias) : nullptr) pickRowDate(*this, *goods, runCalendar);
}

goodref::goodref(shell::RuntimeContext& ctx, kv::Workspace& ws, QWidget* parent)
    : stdforms(ctx, QStringLiteral("goodref"), parent) {
  // Always in the editing state, so its key box takes input whatever state the goods form is in.
  asSideWindow(*this, QStringLiteral("貨品基本拷貝資料輸入"), ws, framework::kEditing);
}

void goodref::createControls() {
  auto* grid = new QGridLayout(this);
  auto* key = goodsKeyBox(this, QStringLiteral("Fgetkey1"), QStringLiteral("貨品代號"), "goodno");
  // goodsKeyBox has bound the box to the goods row. The binding is taken off again, or the number
  // typed as the source would be written into the row being filled.
  key->bind({}, {});
  grid->addWidget(key, 0, 0, 1, 3);
  framework::okQuitButtons(this, grid, 1, 1, [this] { ok(); }, [this] { quit(); });
}

void goodref::ok() {
  // The box is fetched by the name createControls gave it, and is used without a null test; the
  // two names must agree.
  framework::lookupbox* box = findChild<framework::fgetkey*>(QStringLiteral("Fgetkey1"))->text();
  // A number that fails the check leaves the window open and the result untouched.
  if (!box->checkOnLeave()) return;
  // Padded to 20 places: "A1" gets 18 blanks after it. The result is set before accept() closes
  // the window, since copyItem reads it afterwards.
  result_ = kv::text::pad(box->value(), 20);
  accept();
}

void goodref::quit() {
  // The empty result is what tells copyItem's source function that no item was chosen.
  result_.clear();
  QDialog::reject();
}

goodsusr::goodsusr(shell::RuntimeContext& ctx, kv::Workspace& ws, int pcondflag, QWidget* parent)
    : stdforms(ctx, QStringLiteral("goodsurs"), parent) {
  asSideWindow(*this, QStringLiteral("貨品自定欄位基本資料"), ws, pcondflag);
}

void goodsusr::createControls() {
  framework::usePhraseWindow(*this);
  GoodsBoxes boxes{this};
  auto* grid = new QGridLayout(this);
  int row = 0;
  for (const GoodsUserField& u : goodsUserFields(ctx())) {
    // A box is made for hidden fields too, so the numbering does not depend on which are shown. Of
    // three fields with the second hidden, the third is Getkey3 but stands in grid row 1.
    framework::getkey* box = boxes.text(QString::fromStdString(u.label), u.field.c_str(), true);
    // A hidden box gets no place in the grid and has to be hidden explicitly, or it would show up
    // unplaced in the window's corner.
    box->setVisible(u.shown);
    if (u.shown) grid->addWidget(box, row++, 0, 1, 2);
  }
  // `row` has counted the shown boxes only, so the button comes right under the last of them, or
  // in row 0 if there are none.
  addCloseButton(this, grid, row, 1);
}

void registerGoodsForms(shell::FormRegistry& forms, kv::Environment* env) {
  // The factory and the print function hold the registry by reference, so it must outlive the
  // forms it opens.
  forms.add("goods", [env, &forms](shell::RuntimeContext& ctx, const std::vector<std::string>& args,
                                   QWidget* parent) -> QWidget* {
    auto* f = new goodsform(ctx, env, parent);
    // "pgoods" is looked up when the print button is pressed, so it may be registered after this
    // form. `ctx` is held by reference and must live as long as the form.
    f->openPrint = [&forms, &ctx] { (void)forms.open("pgoods", ctx); };
    // Makes the controls from the menu's arguments; openPrint is already set by then.
    f->create(args);
    return f;
  });
}

}  // namespace kv::catalog
