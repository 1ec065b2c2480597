/*
 * Builds the advanced-settings, company-title and about dialogs, and registers them by name
 * together with three forms built elsewhere. Each dialog gives its controls fixed object names;
 * the two that edit settings find their boxes again by those names, so the controls must exist
 * before initFormSet or ok runs. Those two load the stored settings when the form set starts, and
 * on OK they pass the boxes' contents to a save function and close only if it succeeds.
 * Registration hands over factories, not windows, so a form comes into being when its factory is
 * called.
 */
#include "admin/admin_forms.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include "admin/dtg_form.h"
#include "admin/form_layout.h"
#include "admin/setmark_form.h"
#include "admin/settings_forms.h"
#include "admin/usermark_form.h"
#include "framework/controls.h"
#include "framework/form_state.h"
#include "shell/form_registry.h"

namespace kv::admin {
namespace {

// Serves the forms whose constructor needs no more than the context and the parent; usermark and
// dtgform also take the environment and so get lambdas of their own below.
template <class Form>
shell::FormRegistry::Factory factoryOf() {
  return formFactory([](shell::RuntimeContext& ctx, QWidget* parent) { return new Form(ctx, parent); });
}

}  // namespace

// ---- advmark ------------------------------------------------------------------

advmark::advmark(shell::RuntimeContext& ctx, QWidget* parent) : stdforms(ctx, QStringLiteral("setmark"), parent) {
  setWindowTitle(QStringLiteral("進階系統參數設定"));
}

void advmark::createControls() {
  auto* pages = new framework::stdpage(this, QStringLiteral("Stdpage1"));
  pages->setTabText(0, QStringLiteral("群組精靈"));
  pages->setTabText(1, QStringLiteral("預留精靈"));
  // The name "Opkey1" is the key by which initFormSet and ok find this group again; renaming it
  // here alone would leave them dereferencing a null pointer. Its two options count from 1.
  auto* groups = new framework::opkey(pages->page(1), QStringLiteral("Opkey1"), 2);
  groups->setTitle(QStringLiteral("[01]啟動群組精靈"));
  groups->option(1)->setText(QStringLiteral("不使用"));
  groups->option(2)->setText(QStringLiteral("啟動"));
  (new QVBoxLayout(pages->page(1)))->addWidget(groups);
  auto* okBtn = framework::pictureButton(this, QStringLiteral("Command1"), QStyle::SP_DialogOkButton, QStringLiteral("確定"));
  auto* closeBtn = framework::pictureButton(this, QStringLiteral("Command2"), QStyle::SP_DialogCloseButton, QStringLiteral("離開"));
  connect(okBtn, &QPushButton::clicked, this, &advmark::ok);
  connect(closeBtn, &QPushButton::clicked, this, &advmark::release);
  setCloseButton(closeBtn);
  auto* box = new QVBoxLayout(this);
  box->addWidget(pages);
  box->addLayout(buttonRow({okBtn, closeBtn}));
}

void advmark::initFormSet(const std::vector<std::string>& args) {
  stdforms::initFormSet(args);
  state().pcondflag = framework::kEditing;
  // Shows the stored choice, so that pressing OK without a change saves the same value again.
  findChild<framework::opkey*>(QStringLiteral("Opkey1"))->setValue(advancedOption(ctx()));
}

void advmark::ok() {
  // A failed save leaves the window open with the user's choice still in it.
  if (saveAdvancedSettings(ctx(), findChild<framework::opkey*>(QStringLiteral("Opkey1"))->value()).ok()) release();
}

// ---- settitle -----------------------------------------------------------------

namespace {
// One box of the title form, tied to its setting by a pointer to member, so that creating, loading
// and saving can all run over the same table.
struct TitleBox {
  const char* caption;
  std::string CompanyTitle::*field;
  int width;
};
// The position of a row decides both the place of its box and its name: row 0 is "Getkey1", row 4
// is "Getkey5", the second line of the English address, which has no caption. A new row gets its
// box, its loading and its saving without further code.
const TitleBox kTitleBoxes[] = {
    {"公司名稱", &CompanyTitle::_xTitle, 60},    {"公司地址", &CompanyTitle::_xAddress, 70},
    {"英文名稱", &CompanyTitle::_xEtitle, 70},   {"英文地址", &CompanyTitle::_xEaddress1, 70},
    {"", &CompanyTitle::_xEaddress2, 70},        {"公司電話", &CompanyTitle::_xTel, 30},
    {"傳真", &CompanyTitle::_xFax, 30},          {"電子信箱", &CompanyTitle::_xMail, 70},
    {"公司網址 ", &CompanyTitle::_xIp, 70},
};
// Turns the zero-based table index into the one-based control name, so index 8 gives "Getkey9".
QString boxName(size_t i) { return QStringLiteral("Getkey%1").arg(i + 1); }
}  // namespace

settitle::settitle(shell::RuntimeContext& ctx, QWidget* parent) : stdforms(ctx, QStringLiteral("stdforms"), parent) {
  setWindowTitle(QStringLiteral("公司抬頭設定"));
  setModal(true);
  // Removes just the two size buttons and keeps the other window flags as they were.
  setWindowFlags(windowFlags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
}

void settitle::createControls() {
  auto* box = new QVBoxLayout(this);
  for (size_t i = 0; i < std::size(kTitleBoxes); ++i) {
    auto* k = new framework::getkey(this, boxName(i));
    k->setCaption(QString::fromUtf8(kTitleBoxes[i].caption));
    k->text()->setFieldWidth(kTitleBoxes[i].width);
    box->addWidget(k);
  }
  auto* okBtn = new framework::scmdbtn(this, QStringLiteral("Command1"));
  okBtn->setText(QStringLiteral("確定"));
  auto* quitBtn = new framework::scmdbtn(this, QStringLiteral("Command2"));
  quitBtn->setText(QStringLiteral("放棄"));
  connect(okBtn, &QPushButton::clicked, this, &settitle::ok);
  connect(quitBtn, &QPushButton::clicked, this, &settitle::release);
  setCloseButton(quitBtn);
  box->addLayout(buttonRow({okBtn, quitBtn}));
}

void settitle::initFormSet(const std::vector<std::string>& args) {
  stdforms::initFormSet(args);
  state().pcondflag = framework::kEditing;
  const CompanyTitle t = companyTitleOf(ctx());
  for (size_t i = 0; i < std::size(kTitleBoxes); ++i)
    findChild<framework::getkey*>(boxName(i))->text()->setStoredText(t.*kTitleBoxes[i].field);
}

// The title is built afresh from the boxes, not from the stored one, so a field of CompanyTitle
// without a row in the table would go to the save with its default value.
void settitle::ok() {
  CompanyTitle t;
  for (size_t i = 0; i < std::size(kTitleBoxes); ++i)
    t.*kTitleBoxes[i].field = findChild<framework::getkey*>(boxName(i))->text()->storedText();
  if (saveCompanyTitle(ctx(), t).ok()) release();
}

// ---- versview -----------------------------------------------------------------

versview::versview(shell::RuntimeContext& ctx, QWidget* parent) : stdforms(ctx, QStringLiteral("versview"), parent) {
  setWindowTitle(QStringLiteral("關於澄峰ERP管理系統"));
  setModal(true);
}

void versview::createControls() {
  auto* grid = new QGridLayout(this);
  // Adds one line of caption and value. The caption's name comes from the row, 2 * row + 1, which
  // gives Label1 and Label3; the caller passes the even-numbered name of the value, so the two
  // never clash.
  auto add = [&](int row, const QString& caption, const QString& value, const QString& name) {
    auto* l = new framework::slabel(this, QStringLiteral("Label%1").arg(2 * row + 1));
    l->setText(caption);
    auto* v = new framework::slabel(this, name);
    v->setText(value);
    grid->addWidget(l, row, 1);
    grid->addWidget(v, row, 2);
  };
  auto* picture = new framework::slabel(this, QStringLiteral("Image1"));
  picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(48, 48));
  // The icon takes column 0 across both text rows, which is why the texts start in column 1 and
  // the button goes to row 2.
  grid->addWidget(picture, 0, 0, 2, 1);
  add(0, QStringLiteral("軟體名稱"), QStringLiteral("澄峰電話行銷管理系統"), QStringLiteral("Label2"));
  add(1, QStringLiteral("版        序"), QStringLiteral("Ver ") + QString::fromStdString(ctx()._xVerno),
      QStringLiteral("Label4"));
  auto* exitBtn = framework::pictureButton(this, QStringLiteral("Command1"), QStyle::SP_DialogCloseButton, QStringLiteral("離開"));
  connect(exitBtn, &QPushButton::clicked, this, &versview::release);
  setCloseButton(exitBtn);
  grid->addWidget(exitBtn, 2, 2, Qt::AlignRight);
}

// Replaces the base class's step without calling it.
void versview::initForm1() { runAdjustmentScript(); }

// The two data forms capture the pointer, not the databases, so an environment passed here must
// live as long as these forms can be opened.
void registerAdminForms(shell::FormRegistry& forms, kv::Environment* env) {
  forms.add("usermark", formFactory([env](shell::RuntimeContext& ctx, QWidget* parent) { return new usermark(ctx, env, parent); }));
  forms.add("dtg", formFactory([env](shell::RuntimeContext& ctx, QWidget* parent) { return new dtgform(ctx, env, parent); }));
  forms.add("advmark", factoryOf<advmark>());
  forms.add("setmark", factoryOf<setmark>());
  forms.add("settitle", factoryOf<settitle>());
  forms.add("versview", factoryOf<versview>());
}

}  // namespace kv::admin
