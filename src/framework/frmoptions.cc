/*
 * Lets the user settle the file name and page scope of an export, working directly on the caller's
 * record. The constructor fills the widgets from the record, and the record is written again only
 * when the dialog closes: produce() stores scope and name, reject() empties the name. The caller
 * gets no return value, so after showFrmoptions() it has to look at the record to learn the
 * outcome.
 */
#include "framework/frmoptions.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kv::framework {

FrmOptions::FrmOptions(CusOptions& rec, const QString& hint, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), rec_(rec) {
  setObjectName(QStringLiteral("frmoptions"));
  setWindowTitle(QStringLiteral("轉檔處理視窗"));
  setModal(true);
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("檔案格式:"), this), 0, 0);
  format_ = new QComboBox(this);
  format_->setObjectName(QStringLiteral("cboFormat"));
  format_->addItems(formatListEntries());
  // The list index is shifted down by one for the combo box: 3 selects entry 2, while 0 and 1 both
  // select the first entry.
  format_->setCurrentIndex(std::max(0, formatListIndex(rec.formatCode) - 1));
  format_->setEnabled(false);  // fixed by the button pressed
  grid->addWidget(format_, 0, 1, 1, 2);

  grid->addWidget(new QLabel(QStringLiteral("檔案名稱:"), this), 1, 0);
  name_ = new QLineEdit(offeredFileName(rec), this);
  name_->setObjectName(QStringLiteral("txtName"));
  grid->addWidget(name_, 1, 1, 1, 2);

  all_ = new QRadioButton(QStringLiteral("全部"), this);
  all_->setObjectName(QStringLiteral("optAll"));
  pages_ = new QRadioButton(QStringLiteral("頁次:"), this);
  pages_->setObjectName(QStringLiteral("optPages"));
  auto* group = new QButtonGroup(this);
  group->addButton(all_);
  group->addButton(pages_);
  range_ = new QLineEdit(this);
  range_->setObjectName(QStringLiteral("txtRange"));
  range_->setInputMask(QStringLiteral("000-000"));  // up to three digits, a dash, up to three digits
  grid->addWidget(all_, 2, 0);
  grid->addWidget(pages_, 3, 0);
  grid->addWidget(range_, 3, 1);
  grid->addWidget(new QLabel(QStringLiteral("請輸入頁次範圍,且以一分開(如 5-9)"), this), 3, 2);
  // A blank scope stands for all pages, the same convention produce() uses when it writes the
  // record, so a record opened again shows the choice made before.
  if (rec.pageScope.trimmed().isEmpty()) {
    all_->setChecked(true);
  } else {
    pages_->setChecked(true);
    range_->setText(rec.pageScope);
  }
  // Switching the choice toggles both buttons, so the slot runs twice; it derives the state from
  // pages_ alone, and the second run changes nothing.
  connect(all_, &QRadioButton::toggled, this, &FrmOptions::optionChosen);
  connect(pages_, &QRadioButton::toggled, this, &FrmOptions::optionChosen);

  hint_ = new QLabel(hint, this);
  hint_->setObjectName(QStringLiteral("lblHint"));
  hint_->setWordWrap(true);

  ok_ = new QPushButton(QStringLiteral("產生檔案"), this);
  ok_->setObjectName(QStringLiteral("cmdOk"));
  ok_->setShortcut(QKeySequence(QStringLiteral("Alt+G")));
  ok_->setDefault(true);
  cancel_ = new QPushButton(QStringLiteral("取   消"), this);
  cancel_->setObjectName(QStringLiteral("cmdCancel"));
  cancel_->setShortcut(QKeySequence(QStringLiteral("Alt+C")));
  connect(ok_, &QPushButton::clicked, this, &FrmOptions::produce);
  connect(cancel_, &QPushButton::clicked, this, &FrmOptions::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* top = new QVBoxLayout(this);
  top->addLayout(grid);
  top->addWidget(hint_);
  top->addLayout(buttons);
  // The initial setChecked() calls ran before the signals were connected, so the range box needs
  // this call to get its first enabled state.
  optionChosen();
}

void FrmOptions::optionChosen() { range_->setEnabled(pages_->isChecked()); }

void FrmOptions::produce() {
  // The record must be filled before accept() ends the modal loop, because the caller goes on to
  // read it. A range left in the box is ignored when all pages are chosen.
  rec_.pageScope = all_->isChecked() ? QString() : range_->text();
  rec_.outputFile = name_->text();
  accept();
}

void FrmOptions::reject() {
  // The empty name is the mark of a cancelled export. The page scope keeps the value it had when
  // the dialog opened. Escape arrives here too, since QDialog routes it to reject().
  rec_.outputFile.clear();
  QDialog::reject();
}

void showFrmoptions(CusOptions& rec, const QString& hint, QWidget* parent) {
  FrmOptions dialog(rec, hint, parent);
  dialog.exec();
}

}  // namespace kv::framework
