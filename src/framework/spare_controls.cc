/*
 * Small composite widgets built from the library's labels, boxes and buttons, each laying out its
 * children and wiring their signals in its constructor. Handlers that need the window call
 * formOf(), which climbs the parent chain when the signal arrives and gives null outside a
 * stdforms, so each handler tests for that.
 */
#include "framework/spare_controls.h"

#include <QHBoxLayout>
#include <QPrinter>
#include <QRadioButton>
#include <QVBoxLayout>

#include "engine/text.h"
#include "framework/stdforms.h"
#include "reportkit/printers.h"
#include "shell/desktop.h"

namespace kv::framework {

dbgetkey::dbgetkey(QWidget* parent, const QString& name, int boxes) : QWidget(parent) {
  if (!name.isEmpty()) setObjectName(name);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  // Names count from 1 while the vectors count from 0. Label and box are pushed in the same pass,
  // so box(n) and label(n) belong to one row.
  for (int i = 1; i <= boxes; ++i) {
    auto* row = new QHBoxLayout;
    auto* l = new slabel(this, QStringLiteral("Slabel%1").arg(i));
    l->setText(QStringLiteral("說明"));
    auto* b = new stextbox(this, QStringLiteral("Stextbox%1").arg(i));
    row->addWidget(l);
    // The stretch of 1 gives the spare width to the box and none to the label.
    row->addWidget(b, 1);
    col->addLayout(row);
    labels_.push_back(l);
    boxes_.push_back(b);
  }
}

// A number outside 1 to the box count gives nullptr: with two boxes, box(2) is boxes_[1], and
// box(0) and box(3) are null.
stextbox* dbgetkey::box(int n) const {
  return n >= 1 && static_cast<size_t>(n) <= boxes_.size() ? boxes_[static_cast<size_t>(n - 1)] : nullptr;
}

slabel* dbgetkey::label(int n) const {
  return n >= 1 && static_cast<size_t>(n) <= labels_.size() ? labels_[static_cast<size_t>(n - 1)] : nullptr;
}

getslider::getslider(QWidget* parent, const QString& name) : QWidget(parent) {
  if (!name.isEmpty()) setObjectName(name);
  auto* col = new QVBoxLayout(this);
  slider_ = new QSlider(Qt::Horizontal, this);
  slider_->setObjectName(QStringLiteral("Slider1"));
  box_ = new getkey(this, QStringLiteral("Getkey1"));
  box_->setCaption(QStringLiteral("目前刻度"));
  col->addWidget(slider_);
  col->addWidget(box_);
  // valueChanged also fires when code sets the slider, so the form's state is checked on each
  // change. Outside a form there is no state to check and the value is copied.
  connect(slider_, &QSlider::valueChanged, this, [this](int v) {
    stdforms* f = formOf(this);
    if (f && !takesInput(f->pcondflag())) return;
    box_->text()->setUserText(QString::number(v));
  });
}

pchoice_p::pchoice_p(QWidget* parent, const QString& name) : QWidget(parent) {
  if (!name.isEmpty()) setObjectName(name);
  auto* col = new QVBoxLayout(this);
  choice_ = new opkey(this, QStringLiteral("Opkey1"), 3);
  choice_->setTitle(QStringLiteral("輸出方式"));
  choice_->option(1)->setText(QStringLiteral("印表機"));
  choice_->option(2)->setText(QStringLiteral("螢光幕"));
  choice_->option(3)->setText(QStringLiteral("檔  案"));
  // Options count from 1, so this preselects "螢光幕".
  choice_->setValue(2);
  auto* ok = new scmdbtn(this, QStringLiteral("Scmdbtn1"));
  ok->setText(QStringLiteral("確 定"));
  auto* setup = new scmdbtn(this, QStringLiteral("Scmdbtn2"));
  setup->setText(QStringLiteral("設 定"));
  auto* quit = new scmdbtn(this, QStringLiteral("Scmdbtn3"));
  quit->setText(QStringLiteral("結 束"));
  col->addWidget(choice_);
  for (QWidget* b : std::initializer_list<QWidget*>{ok, setup, quit}) col->addWidget(b);
  connect(setup, &QPushButton::clicked, this, [this] {
    QPrinter printer;
    (void)kv::report::pageSetup(this, printer);
  });
  connect(quit, &QPushButton::clicked, this, [this] {
    if (stdforms* f = formOf(this)) f->release();
  });
}

msmail::msmail(QWidget* parent, const QString& name) : QWidget(parent) {
  if (!name.isEmpty()) setObjectName(name);
  auto* row = new QHBoxLayout(this);
  button_ = new scmdbtn(this, QStringLiteral("Scmdbtn1"));
  button_->setText(QStringLiteral("傳郵件"));
  row->addWidget(button_);
  // The public strings are read at the click, so they may be filled in after construction. An
  // attachment of blanks only is trimmed to an empty string.
  connect(button_, &QPushButton::clicked, this, [this] {
    stdforms* f = formOf(this);
    const std::string attach = text::trim(pmailattach);
    Status st = shell::kvmail(pmailaddr, pmaisub, pmailtext, attach);
    // The message box needs the form's context, so without a form the mail call is still made but
    // its outcome is not shown.
    if (!f) return;
    f->ctx().msgbox(st.ok() ? std::string("S傳送完成!") : "S" + st.message());
  });
}

}  // namespace kv::framework
