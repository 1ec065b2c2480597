/*
 * Asks which pages to print and carries the answer as text: "ALL", a typed range or "NOPRT". The
 * chooser stores the answer and then emits answered(), which closes the modal window around it;
 * runGetppage() returns the text once the window is gone from the screen. pageScopeChoice() is the
 * other half, turning such a text into a print flag and first and last page numbers.
 */
#include "framework/getppage.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "framework/controls.h"

namespace kv::framework {

namespace {

// Reads the digits at the start of the trimmed text and stops at the first other character; no
// digits give 0. The limit of nine digits keeps the result within an int.
int leadingNumber(const QString& s) {
  const QString t = s.trimmed();
  int n = 0;
  int i = 0;
  while (i < t.size() && t[i].isDigit() && i < 9) n = n * 10 + t[i++].digitValue();
  return n;
}

}  // namespace

getppage::getppage(QWidget* parent, const QString& name) : QWidget(parent) {
  setObjectName(name);
  auto* box = new QGroupBox(this);
  box->setObjectName(QStringLiteral("Optiongroup1"));
  all_ = new QRadioButton(QStringLiteral("全部"), box);
  all_->setObjectName(QStringLiteral("Option1"));
  pages_ = new QRadioButton(QStringLiteral("頁數"), box);
  pages_->setObjectName(QStringLiteral("Option2"));
  auto* group = new QButtonGroup(this);
  group->addButton(all_);
  group->addButton(pages_);
  auto* boxLayout = new QHBoxLayout(box);
  boxLayout->addWidget(all_);
  boxLayout->addWidget(pages_);
  all_->setChecked(true);

  auto* label = new QLabel(QStringLiteral("請輸入頁數範圍   [例: 1-20]"), this);
  label->setObjectName(QStringLiteral("Label1"));
  text1_ = new QLineEdit(QString(11, QLatin1Char(' ')), this);
  text1_->setObjectName(QStringLiteral("Text1"));
  text1_->setMaxLength(11);
  // Each number may have up to five digits, and with the dash that makes the 11 characters of the
  // length limit. Numbers and dash may all be missing, so a half-typed range is accepted.
  text1_->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("^ *[0-9]{0,5} *-? *[0-9]{0,5} *$")), text1_));
  // Setting all_ checked in code emits no clicked signal, so choose() has not run and the box must
  // be disabled here.
  text1_->setEnabled(false);

  ok_ = new scmdbtn(this, QStringLiteral("Command1"));
  ok_->setCaption(QStringLiteral("確定列印"), QLatin1Char('G'));
  ok_->setDefault(true);
  ok_->setAutoDefault(true);
  cancel_ = new scmdbtn(this, QStringLiteral("Command2"));
  cancel_->setCaption(QStringLiteral("取消列印"), QLatin1Char('C'));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(box);
  layout->addWidget(label);
  layout->addWidget(text1_);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);

  connect(all_, &QRadioButton::clicked, this, [this] { choose(false); });
  connect(pages_, &QRadioButton::clicked, this, [this] { choose(true); });
  connect(ok_, &QPushButton::clicked, this, [this] {
    // The answer must be stored before the signal, because the signal closes the window and the
    // caller then reads it.
    scope_ = all_->isChecked() ? QStringLiteral("ALL") : text1_->text().trimmed();
    emit answered();
  });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    scope_ = QStringLiteral("NOPRT");
    emit answered();
  });
}

void getppage::choose(bool pages) {
  text1_->setEnabled(pages);
  // Choosing pages puts the sample range back each time, replacing what was typed before; choosing
  // all pages only disables the box and leaves its text.
  if (pages) text1_->setText(QStringLiteral("    1-100"));
}

GetppageWindow::GetppageWindow(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("列印頁數選擇視窗"));
  setModal(true);
  setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowMaximizeButtonHint) &
                 ~Qt::WindowMinimizeButtonHint);
  chooser_ = new getppage(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(chooser_);
  setFixedSize(240, 180);
  // Esc presses the cancel button; the close box cancels too (the chooser's
  // answer starts as "NOPRT" and only its confirm button changes it).
  connect(chooser_, &getppage::answered, this, &QDialog::accept);
}

QString runGetppage(QWidget* parent) {
  GetppageWindow w(parent);
  w.exec();
  // The answer is read while the window still exists, as the window and its chooser are destroyed
  // on return.
  return w.pageScope();
}

PageScopeChoice pageScopeChoice(const QString& pageScope) {
  PageScopeChoice c;
  const QString s = pageScope.trimmed();
  // The refusal is tested first, since it has no dash and would otherwise be taken for every page.
  if (s.compare(QStringLiteral("NOPRT"), Qt::CaseInsensitive) == 0) {
    c.print = false;
    return c;
  }
  const int dash = s.indexOf(QLatin1Char('-'));
  if (dash < 0) return c;  // "ALL": every page
  c.first = leadingNumber(s.left(dash));
  c.last = leadingNumber(s.mid(dash + 1));
  // A range typed backwards is turned round: "12-5" gives 12 and 5, then 5 and 12. A side left
  // empty reads as 0 and is not swapped, so "7-" stays 7 and 0.
  if (c.first != 0 && c.last != 0 && c.last < c.first) std::swap(c.first, c.last);
  return c;
}

}  // namespace kv::framework
